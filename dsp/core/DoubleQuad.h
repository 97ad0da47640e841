// Four doubles processed together, for the pitch trackers' correlation loops. With GCC and Clang
// this is a native vector (one AVX register, or two SSE2 / NEON registers), so a loop that keeps
// a few quads of independent sums runs in vector registers; elsewhere it is a plain array with
// the same arithmetic, lane by lane. Values go in and out through references, which keeps the
// calling convention the same whatever the target's vector width.
#pragma once

#include <cstring>

namespace tdr
{
#if defined(__GNUC__)
typedef double DoubleQuad __attribute__ ((vector_size (32)));
#else
struct DoubleQuad
{
    double lane[4];

    double operator[] (int i) const noexcept { return lane[i]; }
    DoubleQuad& operator+= (DoubleQuad o) noexcept
    {
        for (int i = 0; i < 4; ++i)
            lane[i] += o.lane[i];
        return *this;
    }
};

inline DoubleQuad operator- (DoubleQuad a, DoubleQuad b) noexcept
{
    for (int i = 0; i < 4; ++i)
        a.lane[i] -= b.lane[i];
    return a;
}

inline DoubleQuad operator* (DoubleQuad a, DoubleQuad b) noexcept
{
    for (int i = 0; i < 4; ++i)
        a.lane[i] *= b.lane[i];
    return a;
}
#endif

inline void loadQuad (DoubleQuad& v, const double* p) noexcept { std::memcpy (&v, p, sizeof (v)); }

inline void splatQuad (DoubleQuad& v, double x) noexcept
{
    const double all[4] { x, x, x, x };
    std::memcpy (&v, all, sizeof (v));
}

} // namespace tdr
