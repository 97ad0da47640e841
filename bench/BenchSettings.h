// The settings and input the processor benchmarks play, shared with the sound capture so the
// benchmarked cases are also the ones whose sound is pinned.
#pragma once

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <memory>
#include <utility>

namespace bench
{
constexpr double sampleRate = 48000.0;

// Classic path: a texture, a hit and a synth row. Layer path: a synth following the NOTES
// tracker, a hit and a user one-shot, with the whole output chain on.
inline void configure (TindralProcessor& processor, bool layerMode)
{
    if (layerMode)
    {
        auto oneShot = std::make_unique<tdr::UserSample>();
        for (int i = 0; i < 24000; ++i)
        {
            const float x = 0.3f * std::sin (0.05f * (float) i) * std::exp (-(float) i / 4000.0f);
            oneShot->left.push_back (x);
            oneShot->right.push_back (x);
        }
        processor.installSample (2, std::move (oneShot));
        for (const auto& [id, value] : { std::pair { "l1on", 1.0f }, { "l1tex", 25.0f }, { "l1track", 1.0f }, { "l2on", 1.0f },
                                         { "l2tex", 32.0f }, { "l3on", 1.0f }, { "l3user", 1.0f }, { "pitchMode", 2.0f },
                                         { "satOn", 1.0f }, { "compOn", 1.0f }, { "clipOn", 1.0f }, { "limitOn", 1.0f } })
            processor.setParameterValue (id, value);
    }
    else
    {
        for (const auto& [id, value] : { std::pair { "l1on", 1.0f }, { "l1tex", 0.0f }, { "l2on", 1.0f }, { "l2tex", 32.0f },
                                         { "l3on", 1.0f }, { "l3tex", 25.0f }, { "layerMode", 0.0f } })
            processor.setParameterValue (id, value);
    }
}

// One second of input that hits every 250 ms over a low sine.
inline juce::AudioBuffer<float> hitsEveryQuarterSecond()
{
    juce::AudioBuffer<float> input (2, 48000);
    juce::Random random (3);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float hit = (i % 12000) < 2400 ? std::exp (-(float) (i % 12000) / 500.0f) : 0.0f;
        const float x = 0.6f * hit * (random.nextFloat() * 2.0f - 1.0f) + 0.2f * std::sin (0.03f * (float) i);
        input.setSample (0, i, x);
        input.setSample (1, i, x);
    }
    return input;
}
} // namespace bench
