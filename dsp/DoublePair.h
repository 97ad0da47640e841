// Two doubles processed together, for the pitch trackers' correlation loops. With GCC and Clang
// this is a native 128-bit vector (SSE2 on x86-64, NEON on ARM64), so a loop that keeps a few
// pairs of independent sums runs in vector registers; elsewhere it is a plain pair with the
// same arithmetic, lane by lane.
#pragma once

#include <cstring>

namespace tdr
{
#if defined(__GNUC__)
typedef double DoublePair __attribute__ ((vector_size (16)));
#else
struct DoublePair
{
    double lane[2];

    double operator[] (int i) const noexcept { return lane[i]; }
    DoublePair& operator+= (DoublePair o) noexcept
    {
        lane[0] += o.lane[0];
        lane[1] += o.lane[1];
        return *this;
    }
};

inline DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { { a.lane[0] - b.lane[0], a.lane[1] - b.lane[1] } }; }
inline DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { { a.lane[0] * b.lane[0], a.lane[1] * b.lane[1] } }; }
#endif

inline DoublePair loadPair (const double* p) noexcept
{
    DoublePair v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline DoublePair splatPair (double x) noexcept
{
    DoublePair v;
    const double both[2] { x, x };
    std::memcpy (&v, both, sizeof (v));
    return v;
}

} // namespace tdr
