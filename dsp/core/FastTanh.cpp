/*
 * Replaces each value of an array with its tanh: in eights, then fours, through the version
 * AvxVersions picks under GCC and Clang, one by one elsewhere.
 */
#include "dsp/core/FastTanh.h"
#include "dsp/core/AvxVersions.h"

#include <algorithm>
#include <cstring>

namespace tdr
{
#if defined(__GNUC__)
// Eight lanes are one AVX register, or two SSE registers on processors without AVX; every lane
// rounds alike either way.
namespace
{
TDR_AVX_BODY void fastTanhBlockBody (float* values, int count) noexcept
{
    typedef float EightFloats __attribute__ ((vector_size (32)));
    typedef std::int32_t EightInts __attribute__ ((vector_size (32)));

    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        EightFloats lanes;
        std::memcpy (&lanes, values + i, sizeof (lanes));
        fastTanhOf<EightFloats, EightInts> (lanes);
        std::memcpy (values + i, &lanes, sizeof (lanes));
    }
    // At most seven values remain, and the last group may be partial: count 13 goes as 8, 4 and 1.
    for (; i < count; i += 4)
    {
        const auto length = sizeof (float) * (size_t) std::min (4, count - i);
        // Zeroed because a partial group fills only some lanes; just `length` bytes are copied
        // back, so nothing past the array is written.
        TanhFloats lanes {};
        std::memcpy (&lanes, values + i, length);
        lanes = fastTanhLanes (lanes);
        std::memcpy (values + i, &lanes, length);
    }
}
} // namespace

void fastTanhBlock (float* values, int count) noexcept
{
    AvxVersions<fastTanhBlockBody>::call (values, count);
}
#else
void fastTanhBlock (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = fastTanhScalar (values[i]);
}
#endif
} // namespace tdr
