// The drum loop the golden renders play: one second of kick, snare and hat hits.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace testaudio
{
// Kick, snare and hat hits on a 120 BPM grid: a sine kick sweeping down, a noise snare, ticks.
inline juce::AudioBuffer<float> drumLoop()
{
    juce::AudioBuffer<float> loop (2, 48000);
    loop.clear();
    juce::Random random (2024);
    const auto add = [&loop] (int start, int length, auto&& voice)
    {
        for (int i = 0; i < length && start + i < loop.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                loop.addSample (ch, start + i, voice (i));
    };
    for (int beat = 0; beat < 8; ++beat)
    {
        const int at = beat * 6000 + 300;
        if (beat % 2 == 0)
            add (at, 12000, [] (int i) { return 0.8f * std::exp (-(float) i / 3000.0f) * std::sin (2.0f * 3.14159f * (50.0f + 120.0f * std::exp (-(float) i / 800.0f)) * (float) i / 48000.0f); });
        else
            add (at, 6000, [&random] (int i) { return 0.5f * std::exp (-(float) i / 1500.0f) * (random.nextFloat() * 2.0f - 1.0f) + 0.3f * std::exp (-(float) i / 2000.0f) * std::sin (0.04f * (float) i); });
        add (at + 3000, 800, [&random] (int i) { return 0.2f * std::exp (-(float) i / 150.0f) * (random.nextFloat() * 2.0f - 1.0f); });
    }
    return loop;
}
} // namespace testaudio
