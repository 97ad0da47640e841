// The engine driven through the audio callback by fuzzed parameter values, MIDI, audio, sample
// rates, block sizes and a user one-shot. Every output sample must be finite, and within the
// limiter's ceiling whenever the limiter runs.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace
{
const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 11025.0 };
constexpr int maxBlock = 2048;
constexpr int maxBlocks = 12;

float fuzzedSample (FuzzedDataProvider& input)
{
    // Mostly ordinary audio, sometimes anything a float can hold (NaN, infinities, huge values).
    if (input.ConsumeIntegralInRange (0, 15) == 0)
        return input.ConsumeFloatingPoint<float>();
    return (float) input.ConsumeIntegral<int16_t>() / 16384.0f;
}

void setParameters (TindralProcessor& p, FuzzedDataProvider& input, int count)
{
    const auto& parameters = p.getParameters();
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i)
    {
        auto* parameter = parameters[input.ConsumeIntegralInRange (0, parameters.size() - 1)];
        parameter->setValueNotifyingHost (input.ConsumeProbability<float>());
    }
}

void installOneShot (TindralProcessor& p, FuzzedDataProvider& input)
{
    const int layer = input.ConsumeIntegralInRange (0, numLayers - 1);
    auto sample = std::make_unique<tdr::UserSample>();
    sample->sampleRate = input.PickValueInArray ({ 8000.0, 11025.0, 48000.0, 192000.0 });
    const int frames = input.ConsumeIntegralInRange (2, 3000);
    for (int i = 0; i < frames; ++i)
    {
        // Stored one-shots hold values within +-1.
        const float x = (float) input.ConsumeIntegral<int16_t>() / 32768.0f;
        sample->left.push_back (x);
        sample->right.push_back (-x);
    }
    p.installSample (layer, std::move (sample));
}

// The same start for every input, so a finding replays exactly.
void reset (TindralProcessor& p, double rate, int blockSize)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    for (int layer = 0; layer < numLayers; ++layer)
        p.installSample (layer, nullptr);
    p.collectRetiredSamples();
    p.heldCount = 0;
    p.currentNote = -1;
    p.releaseCountdown = 0;
    p.bend = 0.0f;
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

void writeSeeds (const char* folder)
{
    // Seeds are plain bytes: anything parses, these just start the fuzzer off with long inputs.
    juce::Random random (42);
    for (int seed = 0; seed < 4; ++seed)
    {
        juce::MemoryBlock block ((size_t) 6000 + (size_t) seed * 3000);
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.nextInt (256);
        block[0] = (char) (seed * 2 + 1);
        fuzzsupport::writeSeed (folder, "random-" + juce::String (seed), block.getData(), block.getSize());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    auto& p = fuzzsupport::processor();
    const double rate = input.PickValueInArray (rates);
    const int blockSize = input.ConsumeIntegralInRange (1, maxBlock);
    const int channels = input.ConsumeBool() ? 2 : 1;
    reset (p, rate, blockSize);
    setParameters (p, input, input.ConsumeIntegralInRange (0, 40));
    if (input.ConsumeBool())
        installOneShot (p, input);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const int blocks = input.ConsumeIntegralInRange (1, maxBlocks);
    for (int block = 0; block < blocks; ++block)
    {
        setParameters (p, input, input.ConsumeIntegralInRange (0, 3));

        // A host may call with fewer samples than it prepared for.
        const int n = input.ConsumeBool() ? blockSize : input.ConsumeIntegralInRange (0, blockSize);
        buffer.setSize (channels, n, false, false, true);
        const bool hits = input.ConsumeBool();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, hits && i % 97 < 3 ? 0.9f : fuzzedSample (input));

        midi.clear();
        const int events = input.ConsumeIntegralInRange (0, 6);
        for (int e = 0; e < events; ++e)
        {
            const auto bytes = input.ConsumeBytes<uint8_t> (3);
            if (bytes.empty())
                break;
            midi.addEvent (bytes.data(), (int) bytes.size(), input.ConsumeIntegralInRange (-2, n + 2));
        }

        // From the block that switches it on, the limiter holds its ceiling on every sample.
        const auto params = p.readParams();
        p.processBlock (buffer, midi);

        const float ceiling = juce::Decibels::decibelsToGain (params.limitCeil, -100.0f) * 1.0001f;
        const bool limited = params.limitOn && params.layerMode;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (ch, i);
                FUZZ_CHECK (std::isfinite (y));
                FUZZ_CHECK (! limited || std::abs (y) <= ceiling);
            }
    }
    return 0;
}
