#pragma once

// Reading between samples: of a buffer, and of a power-of-two ring.

namespace tdr
{

// Linear interpolation at a fractional position; data[trunc(pos) + 1] must exist.
inline float interpolate (const float* data, double pos) noexcept
{
    const int i = (int) pos;
    const float frac = (float) (pos - i);
    return data[i] + frac * (data[i + 1] - data[i]);
}

// The same in a power-of-two ring of mask + 1 samples; position may lie up to one ring before 0.
inline float readInterpolated (const float* line, float position, int mask) noexcept
{
    const float wrapped = position < 0.0f ? position + (float) (mask + 1) : position;
    const int i = (int) wrapped;
    const float frac = wrapped - (float) i;
    return line[i & mask] + frac * (line[(i + 1) & mask] - line[i & mask]);
}

} // namespace tdr
