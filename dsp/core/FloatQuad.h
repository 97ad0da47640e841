// Four floats processed together, for the three layers' effect chains run side by side (one layer
// a lane). With GCC and Clang this is a native vector (one SSE or NEON register); elsewhere a
// plain array with the same arithmetic, lane by lane. Either way each lane rounds exactly as the
// same expression on single floats would.
#pragma once

#include <cstring>

namespace tdr
{
#if defined(__GNUC__)
typedef float FloatQuad __attribute__ ((vector_size (16)));

// std::min (a, b) and std::max (a, b) in every lane.
inline FloatQuad lowerOf (FloatQuad a, FloatQuad b) noexcept { return b < a ? b : a; }
inline FloatQuad higherOf (FloatQuad a, FloatQuad b) noexcept { return a < b ? b : a; }
#else
struct FloatQuad
{
    float lane[4];

    float operator[] (int i) const noexcept { return lane[i]; }
};

template <typename Op>
inline FloatQuad lanewise (FloatQuad a, FloatQuad b, Op op) noexcept
{
    for (int i = 0; i < 4; ++i)
        a.lane[i] = op (a.lane[i], b.lane[i]);
    return a;
}

inline FloatQuad broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline FloatQuad operator+ (FloatQuad a, FloatQuad b) noexcept { return lanewise (a, b, [] (float x, float y) { return x + y; }); }
inline FloatQuad operator- (FloatQuad a, FloatQuad b) noexcept { return lanewise (a, b, [] (float x, float y) { return x - y; }); }
inline FloatQuad operator* (FloatQuad a, FloatQuad b) noexcept { return lanewise (a, b, [] (float x, float y) { return x * y; }); }
inline FloatQuad operator+ (FloatQuad a, float b) noexcept { return a + broadcast (b); }
inline FloatQuad operator- (float a, FloatQuad b) noexcept { return broadcast (a) - b; }
inline FloatQuad operator* (float a, FloatQuad b) noexcept { return broadcast (a) * b; }
inline FloatQuad& operator+= (FloatQuad& a, FloatQuad b) noexcept { return a = a + b; }
inline FloatQuad lowerOf (FloatQuad a, FloatQuad b) noexcept { return lanewise (a, b, [] (float x, float y) { return y < x ? y : x; }); }
inline FloatQuad higherOf (FloatQuad a, FloatQuad b) noexcept { return lanewise (a, b, [] (float x, float y) { return x < y ? y : x; }); }
#endif

inline FloatQuad quadOf (float a, float b, float c, float d = 0.0f) noexcept { return FloatQuad { a, b, c, d }; }

inline void loadQuad (FloatQuad& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (v)); }
inline void storeQuad (float* p, const FloatQuad& v) noexcept { std::memcpy (p, &v, sizeof (v)); }

} // namespace tdr
