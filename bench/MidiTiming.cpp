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
    // `sending` is the plug-in as it is; `atOnce` reports each hit at the end of the block it was
    // detected in, with the level reached so far. Reporting never changes what an engine plays,
    // so both detect the same hits.
    TindralProcessor sending ({ juce::File(), juce::File() }), atOnce ({ juce::File(), juce::File() });
    sending.setParameterValue ("midiOut", 1.0f);
    for (auto* processor : { &sending, &atOnce })
    {
        processor->prepareToPlay (rate, blockSize);
        processor->updateLatency();
    }
    const int latency = sending.getLatencySamples();

    std::map<juce::int64, int> sentVelocity, atOnceVelocity;
    std::vector<tdr::ObservedHit> hits;
    juce::AudioBuffer<float> block (2, blockSize), copy (2, blockSize);
    juce::MidiBuffer midi;
    const int total = input.getNumSamples() + latency + (int) rate;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, start + i < input.getNumSamples() ? input.getSample (ch, start + i) : 0.0f);
        copy.makeCopyOf (block, true);
        midi.clear();
        sending.processBlock (block, midi);
        for (const auto event : midi)
            if ((event.data[0] & 0xf0) == 0x90)
                sentVelocity[start + event.samplePosition - latency] = event.data[2];
        sending.observations.hits.drain ([&] (const tdr::ObservedHit& hit) { hits.push_back (hit); });
        sending.observations.pitch.drain ([] (const tdr::PitchReading&) {});

        midi.clear();
        atOnce.processBlock (copy, midi);
        atOnce.reportLastHit();
        atOnce.observations.hits.drain ([&] (const tdr::ObservedHit& hit) { atOnceVelocity[hit.position] = tdr::midi::midiVelocity (hit.velocity); });
        atOnce.observations.pitch.drain ([] (const tdr::PitchReading&) {});
    }

    Figures settled, early;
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
        if (const auto found = atOnceVelocity.find (hit.position); found != atOnceVelocity.end())
        {
            ++early.hits;
            early.worstVelocity = std::max (early.worstVelocity, std::abs (found->second - velocity));
            early.meanVelocity += std::abs (found->second - velocity);
        }
    }
    for (auto* f : { &settled, &early })
        f->meanVelocity /= std::max (1, f->hits);
    std::printf ("%-10s block %5d: %3zu hits | settled: %3d sent, timing within %.3f ms, velocity off by %.2f mean, %d worst"
                 " | at once: %3d sent, velocity off by %.2f mean, %d worst (latency %d samples)\n",
                 name, blockSize, hits.size(), settled.hits, settled.worstTimingMs, settled.meanVelocity, settled.worstVelocity,
                 early.hits, early.meanVelocity, early.worstVelocity, latency);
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
