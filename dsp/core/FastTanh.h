// tanh to within a few float roundings and several times faster than the library's, for the
// per-sample soft limiters and saturators. Stereo stages take both channels in one call: with
// GCC and Clang the two lanes share vector instructions, elsewhere they run one after the other
// with the same arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace tdr
{
namespace tanh_detail
{
// tanh a = m / (m + 2) with m = e^2a - 1 = 2^y - 1, y = 2a log2(e), split as y = n + f with
// |f| <= 0.5: m = 2^n (2^f - 1) + (2^n - 1), and 2^f - 1 from its degree-7 Taylor polynomial
// (error below 2e-8 of its value). No term cancels, so small inputs keep full precision, and no
// branch is taken. From |a| = 10 on tanh is 1 in float.
constexpr float limit = 10.0f;
constexpr float twoLog2e = 2.8853900817779268f;
constexpr float c1 = 0.69314718055994531f, c2 = 0.24022650695910071f, c3 = 0.055504108664821580f,
                c4 = 0.0096181291076284772f, c5 = 0.0013333558146428443f, c6 = 0.00015403530393381609f,
                c7 = 0.000015252733804059841f;
constexpr std::uint32_t signBit = 0x80000000u;
} // namespace tanh_detail

#if defined(__GNUC__)
typedef float TanhFloats __attribute__ ((vector_size (16)));
typedef std::int32_t TanhInts __attribute__ ((vector_size (16)));

// All lanes at once, in place and without branches. `Floats` and `Ints` are native vectors of the
// same width; passing by reference keeps the calling convention the same whatever that width.
template <typename Floats, typename Ints>
inline void fastTanhOf (Floats& x) noexcept
{
    using namespace tanh_detail;
    const Ints bits = (Ints) x;
    const Ints sign = bits & (std::int32_t) signBit;
    const Floats a = (Floats) (bits ^ sign);
    const Floats clamped = a < limit ? a : Floats {} + limit;

    const Floats y = clamped * twoLog2e;
    const Ints n = __builtin_convertvector (y + 0.5f, Ints);  // y >= 0: truncation rounds
    const Floats f = y - __builtin_convertvector (n, Floats);
    const Floats f2 = f * f;
    const Floats q = f * ((c1 + f * c2) + f2 * ((c3 + f * c4) + f2 * ((c5 + f * c6) + f2 * c7)));
    const Floats scale = (Floats) ((n + 127) << 23);
    const Floats m = q * scale + (scale - 1.0f);
    x = (Floats) ((Ints) (m / (m + 2.0f)) | sign);
}

inline TanhFloats fastTanhLanes (TanhFloats x) noexcept
{
    fastTanhOf<TanhFloats, TanhInts> (x);
    return x;
}

inline void fastTanhPair (float& first, float& second) noexcept
{
    const TanhFloats result = fastTanhLanes (TanhFloats { first, second, 0.0f, 0.0f });
    first = result[0];
    second = result[1];
}

// tanh of `count` values in place, eight at a time where the processor has AVX.
void fastTanhBlock (float* values, int count) noexcept;
#else
inline float fastTanhScalar (float x) noexcept
{
    using namespace tanh_detail;
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t sign = bits & signBit;
    bits ^= sign;
    float a;
    std::memcpy (&a, &bits, sizeof (a));

    const float y = (a < limit ? a : limit) * twoLog2e;
    const std::int32_t n = (std::int32_t) (y + 0.5f);
    const float f = y - (float) n;
    const float f2 = f * f;
    const float q = f * ((c1 + f * c2) + f2 * ((c3 + f * c4) + f2 * ((c5 + f * c6) + f2 * c7)));
    const std::uint32_t scaleBits = (std::uint32_t) (n + 127) << 23;
    float scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    const float m = q * scale + (scale - 1.0f);
    float result = m / (m + 2.0f);
    std::memcpy (&bits, &result, sizeof (bits));
    bits |= sign;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

inline void fastTanhPair (float& first, float& second) noexcept
{
    first = fastTanhScalar (first);
    second = fastTanhScalar (second);
}

void fastTanhBlock (float* values, int count) noexcept;
#endif

inline float fastTanh (float x) noexcept
{
    float unused = 0.0f;
    fastTanhPair (x, unused);
    return x;
}

} // namespace tdr
