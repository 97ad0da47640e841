/*
 * Computes smoothing coefficients and gains, and runs a linear glide whose per-sample and block
 * forms share one state, so next() and fill() can be mixed freely.
 */
#include "dsp/core/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tdr
{

float onePole (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}

float dbToGain (float decibels) noexcept
{
    return decibels <= -100.0f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
}

void LinearRamp::setTarget (float newTarget) noexcept
{
    // Compared with the target, not the current value, so repeating a target mid-glide does not
    // restart it.
    if (std::abs (newTarget - target) <= 1.0e-6f * std::max (1.0f, std::abs (newTarget)))
        return;

    target = newTarget;
    if (length <= 0)
    {
        jumpToTarget();
        return;
    }
    countdown = length;
    step = (target - current) / (float) length;
}

void LinearRamp::fill (float* values, int count) noexcept
{
    int s = 0;
    if (countdown > 0)
    {
        float value = current;
        // Stops one step short so the last lands exactly on the target, free of summed rounding:
        // countdown 3 and count 8 give two steps, then six targets.
        const int gliding = std::min (count, countdown - 1);
        for (; s < gliding; ++s)
            values[s] = value += step;
        current = value;
        countdown -= gliding;
        if (s < count)
        {
            values[s++] = current = target;
            countdown = 0;
        }
    }
    std::fill (values + s, values + count, target);
}

void LinearRamp::jumpToTarget() noexcept
{
    current = target;
    countdown = 0;
}

void LinearRamp::jumpTo (float value) noexcept
{
    target = value;
    jumpToTarget();
}

} // namespace tdr
