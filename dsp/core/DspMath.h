#pragma once

// The engine's shared conventions: one-pole followers, decibels and linear ramps.

namespace tdr
{

inline constexpr double twoPi = 6.283185307179586476925286766559;

// A one-pole coefficient for time constant `seconds`: y <- c * y + (1 - c) * x.
float onePole (double seconds, double sampleRate) noexcept;

// 10^(dB / 20), with -100 dB or below meaning silence.
float dbToGain (float decibels) noexcept;

// A linear smoother that reaches its target in a fixed number of samples.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int length = 0;

    void setTarget (float newTarget) noexcept;
    void jumpToTarget() noexcept;
    void jumpTo (float value) noexcept;
    bool settled() const noexcept { return countdown <= 0; }
    bool restsAt (float value) const noexcept { return settled() && target == value; }
    float next() noexcept  // inline: every path calls it several times per sample
    {
        if (countdown <= 0)
            return target;
        if (--countdown == 0)
            current = target;
        else
            current += step;
        return current;
    }
    // The next `count` values, as that many calls of next() would give them.
    void fill (float* values, int count) noexcept;
};

} // namespace tdr
