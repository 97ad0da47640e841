// The MIDI output's hit timing and velocity, as sent, against the hits the renderer writes (not
// part of the test suite): build/bench/tindral_midi_timing. For the built-in demo and the test
// drum loop at several block sizes it prints, per way of sending a hit:
//   settled   - the plug-in's way: one velocity window late, reported as latency, so each note
//               lands on its hit in the compensated timeline with the velocity the layers used;
//   at once   - at detection, with the level the hit has reached by the end of that block.
#include "plugin/PluginProcessor.h"
#include "tests/plugin/DrumLoop.h"
#include "tools/render/Renderer.h"

#include <cstdio>
#include <map>

namespace
{
constexpr double rate = 48000.0;

struct Figures
{
    int hits = 0;
    double worstTimingMs = 0.0;
    int worstVelocity = 0;
    double meanVelocity = 0.0;
};

void measure (const char* name, const juce::AudioBuffer<float>& input, int blockSize)
{
    TindralProcessor processor ({ juce::File(), juce::File() });
    processor.setParameterValue ("midiOut", 1.0f);
    processor.prepareToPlay (rate, blockSize);
    processor.updateLatency();
    const int latency = processor.getLatencySamples();

    std::map<juce::int64, int> sentVelocity, atOnceVelocity;
    std::vector<tdr::ObservedHit> hits;
    tdr::Observations probe;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int total = input.getNumSamples() + latency + (int) rate;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, start + i < input.getNumSamples() ? input.getSample (ch, start + i) : 0.0f);
        midi.clear();
        processor.processBlock (block, midi);
        for (const auto event : midi)
            if ((event.data[0] & 0xf0) == 0x90)
                sentVelocity[start + event.samplePosition - latency] = event.data[2];
        processor.observations.hits.drain ([&] (const tdr::ObservedHit& hit) { hits.push_back (hit); });

        // What sending at once would have sent: the waiting hit with the level it has reached.
        auto copy = std::make_unique<tdr::Engine> (processor.engine);
        copy->observations = &probe;
        copy->reportLastHit();
        probe.hits.drain ([&] (const tdr::ObservedHit& hit)
        {
            if (atOnceVelocity.count (hit.position) == 0)
                atOnceVelocity[hit.position] = tdr::midi::midiVelocity (hit.velocity);
        });
        probe.pitch.drain ([] (const tdr::PitchReading&) {});
    }

    Figures settled, atOnce;
    for (const auto& hit : hits)
    {
        const int velocity = tdr::midi::midiVelocity (hit.velocity);
        const auto sent = sentVelocity.lower_bound (hit.position - 1000);
        if (sent != sentVelocity.end())
        {
            ++settled.hits;
            settled.worstTimingMs = std::max (settled.worstTimingMs, std::abs ((double) (sent->first - hit.position)) * 1000.0 / rate);
            settled.worstVelocity = std::max (settled.worstVelocity, std::abs (sent->second - velocity));
            settled.meanVelocity += std::abs (sent->second - velocity);
        }
        if (const auto early = atOnceVelocity.find (hit.position); early != atOnceVelocity.end())
        {
            ++atOnce.hits;
            atOnce.worstVelocity = std::max (atOnce.worstVelocity, std::abs (early->second - velocity));
            atOnce.meanVelocity += std::abs (early->second - velocity);
        }
    }
    for (auto* f : { &settled, &atOnce })
        f->meanVelocity /= std::max (1, f->hits);
    std::printf ("%-10s block %5d: %3zu hits | settled: %3d sent, timing within %.3f ms, velocity off by %.2f mean, %d worst"
                 " | at once: velocity off by %.2f mean, %d worst (latency %d samples)\n",
                 name, blockSize, hits.size(), settled.hits, settled.worstTimingMs, settled.meanVelocity, settled.worstVelocity,
                 atOnce.meanVelocity, atOnce.worstVelocity, latency);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto demo = tdr::render::makeDemoPattern (rate);
    auto loop = testaudio::drumLoop();
    juce::AudioBuffer<float> loops (2, loop.getNumSamples() * 4);
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 2; ++ch)
            loops.copyFrom (ch, i * loop.getNumSamples(), loop, ch, 0, loop.getNumSamples());
    for (const int blockSize : { 64, 256, 512, 1024, 4096 })
    {
        measure ("demo", demo, blockSize);
        measure ("drum loop", loops, blockSize);
    }
    return 0;
}
