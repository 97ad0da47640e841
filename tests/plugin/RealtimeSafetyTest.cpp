#include "AllocationCounter.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

// The audio callback must never allocate or lock: a page fault or a waiting lock on the host's
// audio thread is an audible drop-out.
TEST (RealtimeSafety, AudioCallbackNeitherAllocatesNorLocks)
{
    // The counter must see the allocations it is meant to find.
    realtime::begin();
    auto* probe = new std::vector<float> (64);
    delete probe;
    ASSERT_GT (realtime::end().allocations, 0);

    TindralProcessor processor;
    constexpr int blockSize = 480;
    processor.prepareToPlay (48000.0, blockSize);

    // Every kind of source: a user one-shot on layer 2, a synth row on layer 3.
    auto oneShot = std::make_unique<tdr::UserSample>();
    oneShot->left.assign (4800, 0.25f);
    oneShot->right.assign (4800, -0.25f);
    processor.installSample (1, std::move (oneShot));
    for (const auto& [id, value] : { std::pair { "l2on", 1.0f }, { "l2user", 1.0f }, { "l3on", 1.0f }, { "l3tex", 31.0f } })
        processor.setParameterValue (id, value);

    // The MIDI output sends hits and the followed line.
    processor.setParameterValue ("midiOut", 3.0f);
    processor.updateLatency();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random random (7);

    // The engine reports its hits and pitch analyses on the way; a reader drains them between
    // callbacks, as the renderer does.
    int hitsSeen = 0, readingsSeen = 0, midiSent = 0;

    realtime::Counts total;
    for (int block = 0; block < 400; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 40, 0.7f), block % blockSize);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), (block * 7) % blockSize);
        if (block % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + block % 40), blockSize - 1);

        // A host or the editor moves parameters between callbacks; both processing paths run.
        auto* param = processor.getParameters()[block % processor.getParameters().size()];
        param->setValueNotifyingHost (random.nextFloat());
        processor.setParameterValue ("layerMode", (block / 50) % 2 == 0 ? 1.0f : 0.0f);
        processor.setParameterValue ("midiOut", 3.0f);

        realtime::begin();
        processor.processBlock (buffer, midi);
        const auto counts = realtime::end();
        total.allocations += counts.allocations;
        total.locks += counts.locks;
        midiSent += midi.getNumEvents();

        hitsSeen += processor.observations.hits.drain ([] (const tdr::ObservedHit&) {});
        readingsSeen += processor.observations.pitch.drain ([] (const tdr::PitchReading&) {});
    }

    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.locks, 0);
    EXPECT_GT (hitsSeen, 0);
    EXPECT_GT (readingsSeen, 400);
    EXPECT_GT (midiSent, 0);
}
