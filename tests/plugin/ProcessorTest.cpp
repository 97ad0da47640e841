/*
 * Drives the plugin processor the way a host would and checks its notes, meters, scopes, bus
 * layouts, latency, parameter snapshot and MIDI output. Tests on the shared fixture send notes
 * straight to the MIDI handler or queue them for a block, run blocks in place through one buffer,
 * then read the processor's fields directly, so those fields form part of what is tested. The
 * remaining tests build their own processors because they need other rates, layouts or block
 * sizes. Preparing comes before processing throughout, and a parameter change reaches the reported
 * latency only through a new prepare, a latency update or the pending-changes tick.
 */
#include "plugin/PluginProcessor.h"
#include "DrumLoop.h"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// GoogleTest builds a new fixture for each test, so held notes, release countdown and meters never
// carry over from one test to another. The constructor has already prepared the processor at 48
// kHz with 512-sample blocks when a test body starts.
struct ProcessorTest : ::testing::Test
{
    TindralProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    ProcessorTest() { processor.prepareToPlay (sampleRate, blockSize); }

    // Goes straight to the handler, so the note stack changes at once without a block being run.
    // Tests that care about an event's position inside a block use the midi buffer instead.
    void noteOn (int note) { processor.handleMidi (juce::MidiMessage::noteOn (1, note, 0.8f)); }
    void noteOff (int note) { processor.handleMidi (juce::MidiMessage::noteOff (1, note)); }

    // Copies only the first heldCount entries, oldest note first and newest last; whatever lies
    // beyond that in heldNotes is not part of the stack.
    std::vector<int> held() const
    {
        return { processor.heldNotes.begin(), processor.heldNotes.begin() + processor.heldCount };
    }

    void process (int numSamples = blockSize)
    {
        // The last argument lets JUCE keep the allocation when the block shrinks. With an
        // unchanged size the contents stay too, so the previous block's output becomes the next
        // input unless a test clears the buffer first.
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        processor.processBlock (buffer, midi);
        // processBlock can write MIDI output into the same buffer it reads from, so leftovers
        // would be played as input in the next block.
        midi.clear();
    }

    // Equal temperament with note 69 at 440 Hz: note 60 gives about 261.63 Hz. The note is a
    // double so that bent, fractional notes can be expressed.
    static float noteHz (double note) { return (float) (440.0 * std::pow (2.0, (note - 69.0) / 12.0)); }
};
} // namespace

TEST_F (ProcessorTest, LastNotePriorityStack)
{
    noteOn (60);
    noteOn (64);
    noteOn (67);
    // Releasing the sounding note falls back to the newest one still held, 64. Releasing 60
    // afterwards only removes it from the stack, because it was not the one sounding.
    noteOff (67);
    EXPECT_EQ (processor.currentNote, 64);
    noteOff (60);
    EXPECT_EQ (processor.currentNote, 64);
    EXPECT_EQ (held(), std::vector<int> { 64 });

    noteOn (60);
    noteOn (64);  // pressed again: moves to the top instead of being held twice
    EXPECT_EQ (held(), (std::vector<int> { 60, 64 }));
    EXPECT_EQ (processor.currentNote, 64);
    EXPECT_TRUE (processor.engine.midiNoteOn);
}

TEST_F (ProcessorTest, SeventeenthNoteDropsTheOldest)
{
    // Seventeen notes, 40 to 56, go into a stack of 16: the last one pushes out 40, leaving 41 at
    // the front and 56 at the back.
    for (int note = 40; note < 57; ++note)
        noteOn (note);
    ASSERT_EQ (processor.heldCount, 16);
    EXPECT_EQ (held().front(), 41);
    EXPECT_EQ (held().back(), 56);
}

TEST_F (ProcessorTest, ReleasedNoteKeepsSoundingForOneSecond)
{
    noteOn (69);
    process();
    EXPECT_FLOAT_EQ (processor.engine.midiHz, 440.0f);
    noteOff (69);
    EXPECT_EQ (processor.releaseCountdown, 48000);

    // 48000 = 93 full blocks + 384 samples: the 94th block's sub-block ends the second.
    for (int i = 0; i < 93; ++i)
        process();
    // 93 blocks use up 47616 samples and leave 384 on the countdown, so the pitch and the
    // published note must still be there. The next block crosses zero and clears both, with -1
    // meaning no note.
    EXPECT_FLOAT_EQ (processor.engine.midiHz, 440.0f);
    EXPECT_EQ (processor.midiNote.load(), 69);
    process();
    EXPECT_EQ (processor.engine.midiHz, 0.0f);
    EXPECT_EQ (processor.currentNote, -1);
    EXPECT_EQ (processor.midiNote.load(), -1);
}

TEST_F (ProcessorTest, NoteOnWithinTheReleaseSecondCancelsTheCountdown)
{
    noteOn (60);
    noteOff (60);
    process();
    noteOn (62);
    // -1 means that no release is running, which differs from a countdown that has just reached
    // its end.
    EXPECT_EQ (processor.releaseCountdown, -1);
    // 200 blocks are 102400 samples, more than two seconds, so a countdown left running from the
    // first note would have silenced the new one by now.
    for (int i = 0; i < 200; ++i)
        process();
    EXPECT_FLOAT_EQ (processor.engine.midiHz, noteHz (62));
}

TEST_F (ProcessorTest, AllNotesOffSilencesAtOnce)
{
    noteOn (60);
    noteOn (64);
    // Unlike a normal note-off this starts no one-second release: the stack and current note are
    // empty at once, and the pitch is 0 after a single block.
    processor.handleMidi (juce::MidiMessage::allNotesOff (1));
    EXPECT_EQ (processor.heldCount, 0);
    EXPECT_EQ (processor.currentNote, -1);
    process();
    EXPECT_EQ (processor.engine.midiHz, 0.0f);
}

TEST_F (ProcessorTest, PitchBendFollowsTheBendRange)
{
    noteOn (60);
    // The wheel is centred on 8192, so its top value 16383 is 8191/8192 of the range, just short
    // of the 2 semitones in force before bendRange is set.
    processor.handleMidi (juce::MidiMessage::pitchWheel (1, 16383));
    process();
    EXPECT_NEAR (processor.engine.midiHz, noteHz (60.0 + 2.0 * 8191.0 / 8192.0), 1e-3);

    processor.setParameterValue ("bendRange", 12.0f);
    // Wheel value 0 is exactly -1 times the range, so with 12 semitones note 60 sounds as note 48.
    // The note is still held from above and needs no new note-on.
    processor.handleMidi (juce::MidiMessage::pitchWheel (1, 0));
    process();
    EXPECT_NEAR (processor.engine.midiHz, noteHz (48.0), 1e-3);
}

// The release countdown shows where the block was split: the note-off's sub-block runs from the
// event to the end of the block.
TEST_F (ProcessorTest, BlocksSplitAtMidiEventPositions)
{
    // The countdown starts at 48000 on the note-off and loses the samples left in the block: an
    // event at 100 leaves 412 to run, giving 47588. In the last row the event lies beyond the 512
    // samples, so none are subtracted.
    const struct { int offPosition; int countdownAfter; } cases[] = {
        { 0, 48000 - blockSize },      // events at 0 act before any audio
        { 100, 48000 - (blockSize - 100) },
        { blockSize - 1, 48000 - 1 },
        { blockSize + 90, 48000 },     // past the end: handled after the whole block
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offPosition);
        // The processor is shared by all cases, and this note-on also cancels the countdown left
        // by the previous one. In the first case both events sit at 0, and MidiBuffer keeps events
        // at equal positions in the order they were added.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), c.offPosition);
        process();
        EXPECT_EQ (processor.releaseCountdown, c.countdownAfter);
    }
}

TEST_F (ProcessorTest, EmptyBlocksTouchNoMeterOrScope)
{
    buffer.clear();
    process (0);
    // Covers the other kind of empty block: 64 samples long but without a channel to read from.
    juce::AudioBuffer<float> noChannels (0, 64);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (processor.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.inputScope.count, 0);
    EXPECT_EQ (processor.outputScope.writePos.load(), 0);
}

TEST_F (ProcessorTest, MetersHoldPeaksAndDecay)
{
    // Reads the buffer when called. Since processing happens in place, after process() it measures
    // the output of that block, as a peak over both channels.
    const auto peakOf = [this] { return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize)); };
    buffer.clear();
    // A negative sample on the second channel only, so the meter must use absolute values and look
    // at both channels.
    buffer.setSample (1, 10, -0.5f);
    process();
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.5f);
    const float firstOutput = peakOf();
    EXPECT_FLOAT_EQ (processor.outputPeak.load(), firstOutput);

    buffer.clear();
    process();
    // A silent block lets the held peak fall to 0.8 of its value, 0.5 to 0.4. The output may still
    // carry some sound, so its meter is expected to show the larger of the decayed peak and the
    // new one.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.4f);
    EXPECT_FLOAT_EQ (processor.outputPeak.load(), std::max (0.8f * firstOutput, peakOf()));
    EXPECT_EQ (processor.samplesInUse.load(), 0);
}

TEST (Scope, FoldsThirtyTwoSamplesPerEntryAcrossCalls)
{
    TindralProcessor::Scope scope;
    std::vector<float> ramp (40);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i - 20.0f;

    // 20 samples do not fill an entry of 32, so nothing is published. The next 20 complete it with
    // the values -20 to 11, and the remaining 8, from 12 upward, stay in the running minimum and
    // count.
    scope.push (ramp.data(), 20);
    EXPECT_EQ (scope.writePos.load(), 0);
    scope.push (ramp.data() + 20, 20);
    EXPECT_EQ (scope.writePos.load(), 1);
    EXPECT_EQ (scope.count, 8);
    EXPECT_EQ (scope.min[0].load(), -20.0f);
    EXPECT_EQ (scope.max[0].load(), 11.0f);
    EXPECT_EQ (scope.curMin, 12.0f);

    // Exactly 4096 more entries bring the write position back to where it was, while the 8 samples
    // already pending keep their place in the count.
    std::vector<float> silence (32 * 4096);
    scope.push (silence.data(), (int) silence.size());
    EXPECT_EQ (scope.writePos.load(), 1);  // wrapped around the ring

    // Extremes anywhere in an entry count, wherever a call's run of samples splits it.
    TindralProcessor::Scope fresh;
    std::vector<float> entry (32, 0.5f);
    entry[13] = -3.0f;
    entry[30] = 7.0f;
    fresh.push (entry.data(), 3);
    fresh.push (entry.data() + 3, 29);
    EXPECT_EQ (fresh.writePos.load(), 1);
    EXPECT_EQ (fresh.min[0].load(), -3.0f);
    EXPECT_EQ (fresh.max[0].load(), 7.0f);
}

TEST (Layout, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    // Input and output must be the same set, and that set must be mono or stereo. Matching 5.1 is
    // refused for its size, and a disabled input is not accepted as a match for stereo.
    const struct { Set in, out; bool ok; } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    TindralProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Layout, MonoBufferIsProcessedAsBothChannels)
{
    // A mono buffer sounds like the average of both channels of a stereo one fed the same input.
    TindralProcessor mono, stereo;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout is changed before prepareToPlay, so the processor is prepared for the channel
    // count it will be given.
    ASSERT_TRUE (mono.setBusesLayout (layout));
    mono.prepareToPlay (sampleRate, blockSize);
    stereo.prepareToPlay (sampleRate, blockSize);

    const auto loop = testaudio::drumLoop();
    juce::AudioBuffer<float> one (1, blockSize), two (2, blockSize);
    juce::MidiBuffer midi;
    double changed = 0.0;
    // Only whole blocks are used: 46 of them, or 23552 samples. Both processors see the same block
    // boundaries, so a difference can only come from the channel handling.
    for (int start = 0; start + blockSize <= 24000; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = loop.getSample (0, start + i);
            one.setSample (0, i, x);
            two.setSample (0, i, x);
            two.setSample (1, i, x);
        }
        mono.processBlock (one, midi);
        stereo.processBlock (two, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            const float expected = 0.5f * (two.getSample (0, i) + two.getSample (1, i));
            ASSERT_NEAR (one.getSample (0, i), expected, 1e-5f) << start + i;
            // Tracks the largest change against the dry loop. Without it, two processors that
            // merely passed audio through would satisfy the comparison above.
            changed = std::max (changed, (double) std::abs (one.getSample (0, i) - loop.getSample (0, start + i)));
        }
    }
    EXPECT_GT (changed, 0.01);  // the sound was processed, not passed through
}

TEST (Latency, FollowsTheLimiterLookAhead)
{
    TindralProcessor processor;
    // The change reaches the host from the message thread's timer, whichever thread made it.
    const auto settle = [&processor]
    {
        processor.applyPendingChanges();
        return processor.getLatencySamples();
    };
    processor.setParameterValue ("limitOn", 1.0f);
    EXPECT_EQ (settle(), 240);  // sample rate not known yet

    // The look-ahead is 5 ms in whole samples: 44100 Hz gives 220.5, reported as 221, and 8000 Hz
    // gives 40. With the limiter off there is no latency at all.
    const struct { double rate; bool on; int latency; } cases[] = {
        { 44100.0, true, 221 }, { 48000.0, true, 240 }, { 96000.0, true, 480 },
        { 8000.0, true, 40 },   { 48000.0, false, 0 },
    };
    for (const auto& c : cases)
    {
        processor.setParameterValue ("limitOn", c.on ? 1.0f : 0.0f);
        // JUCE's getSampleRate() returns what was set here, and prepareToPlay does not set it, so
        // both are called in the order a host wrapper uses.
        processor.setRateAndBufferSizeDetails (c.rate, 512);
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.rate;
    }

    // The parameter is changed on another thread and joined, so the change is complete before
    // settle() runs on this one. The rate is still 48000 from the last case, hence 240.
    std::thread ([&processor] { processor.parameters.getParameter ("limitOn")->setValueNotifyingHost (1.0f); }).join();
    EXPECT_EQ (settle(), 240);
}

// What the host is told is what the audio does: a click leaves exactly the reported latency after
// it came in, on both paths and with the MIDI output's delay added, and switching the path updates
// the latency like switching the limiter.
TEST (Latency, IsWhatTheAudioIsDelayedOnEitherPath)
{
    TindralProcessor processor;
    // Returns how many samples after the click the left output first exceeds 0.1, or -1 if it
    // never does within 40 blocks. The click at 1000 falls in the second block at offset 488.
    // Preparing here, after the parameters are set, also brings the reported latency up to date.
    const auto firstLoudSample = [&processor]
    {
        constexpr int clickAt = 1000;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor.prepareToPlay (sampleRate, blockSize);
        for (int start = 0; start < 40 * blockSize; start += blockSize)
        {
            buffer.clear();
            if (clickAt >= start && clickAt < start + blockSize)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, clickAt - start, 1.0f);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                if (std::abs (buffer.getSample (0, i)) > 0.1f)
                    return start + i - clickAt;
        }
        return -1;
    };

    using tdr::midi::MidiOut, tdr::midi::MidiOutMode;
    const int hitsDelay = (int) MidiOut::delaySamples (MidiOutMode::hits, sampleRate);
    const int bothDelay = (int) MidiOut::delaySamples (MidiOutMode::both, sampleRate);
    // Guards the table below: if the two delays were zero or equal, its rows could not tell the
    // MIDI output modes apart.
    ASSERT_GT (hitsDelay, 0);
    ASSERT_GT (bothDelay, hitsDelay);
    // The limiter's 240 samples count only in layer mode, even when limitOn is set, while the MIDI
    // output's delay is added on both paths.
    const struct { bool layerMode, limitOn; MidiOutMode midiOut; int latency; } cases[] = {
        { true, true, MidiOutMode::off, 240 },
        { true, false, MidiOutMode::off, 0 },
        { false, true, MidiOutMode::off, 0 },
        { false, false, MidiOutMode::off, 0 },
        { true, true, MidiOutMode::hits, 240 + hitsDelay },
        { false, true, MidiOutMode::hits, hitsDelay },
        { true, true, MidiOutMode::both, 240 + bothDelay },
        { false, false, MidiOutMode::both, bothDelay },
    };
    for (const auto& c : cases)
    {
        processor.setParameterValue ("layerMode", c.layerMode ? 1.0f : 0.0f);
        processor.setParameterValue ("limitOn", c.limitOn ? 1.0f : 0.0f);
        processor.setParameterValue ("midiOut", (float) c.midiOut);
        const int delay = firstLoudSample();
        const auto which = ::testing::Message() << c.layerMode << c.limitOn << (int) c.midiOut;
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << which;
        EXPECT_EQ (delay, c.latency) << which;
    }
    // Takes the MIDI delay out again, so that only the limiter's 240 samples separate the two
    // paths below.
    processor.setParameterValue ("midiOut", 0.0f);

    // Automation switching the path, without a new prepare, reaches the host through the tick.
    processor.setParameterValue ("limitOn", 1.0f);
    // The last case left layerMode off, so starting with 1 makes both passes real changes: latency
    // goes from 0 to 240, then back to 0.
    for (const float layerMode : { 1.0f, 0.0f })
    {
        std::thread ([&processor, layerMode] { processor.parameters.getParameter ("layerMode")->setValueNotifyingHost (layerMode); })
            .join();
        processor.applyPendingChanges();
        EXPECT_EQ (processor.getLatencySamples(), layerMode > 0.5f ? 240 : 0);
    }
}

TEST (Identity, NameProgramsAndMidi)
{
    TindralProcessor processor;
    EXPECT_EQ (processor.getName(), "Tindral");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 30.0);
    EXPECT_EQ (processor.getNumPrograms(), 76);
    EXPECT_EQ (processor.getProgramName (75), "MIDI EP Shadow");
    // Valid programs run from 0 to 75; an index on either side of that gives an empty name.
    EXPECT_EQ (processor.getProgramName (76), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
}

TEST (Snapshot, TruncatesChoicesAndTestsSwitchesAboveHalf)
{
    TindralProcessor processor;
    // Writes the raw atomics directly, past the parameter's own rounding to legal steps, so
    // readParams() meets in-between values. Choices are cut off, not rounded (1.9999 becomes 1),
    // and a switch at exactly 0.5 is still off.
    processor.parameters.getRawParameterValue ("pitchMode")->store (1.9999f);
    processor.parameters.getRawParameterValue ("compOn")->store (0.5f);
    processor.parameters.getRawParameterValue ("satOn")->store (0.51f);
    processor.parameters.getRawParameterValue (layerParamId (3, "tex"))->store (32.99f);
    const auto p = processor.readParams();
    EXPECT_EQ (p.pitchMode, 1);
    EXPECT_FALSE (p.compOn);
    EXPECT_TRUE (p.satOn);
    // layerParamId counts layers from 1 while the snapshot's array counts from 0, so layer 3 is
    // layers[2].
    EXPECT_EQ (p.layers[2].tex, 32);
    EXPECT_EQ (p.layers[0].sample, nullptr);
}

// Odd rates and block sizes in both paths, with silent, NaN and full-scale input: the output is
// always finite and a bad block never breaks what follows.
TEST (Robustness, AnyRateBlockSizeAndInputGivesFiniteOutput)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 192000.0, 384000.0 })
    {
        for (const bool layerMode : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + (layerMode ? " layer" : " classic"));
            TindralProcessor processor { TindralProcessor::UserFiles {} };
            processor.setParameterValue ("layerMode", layerMode ? 1.0f : 0.0f);
            for (const auto& [id, value] : { std::pair { "l2on", 1.0f }, { "l3on", 1.0f }, { "l3tex", 31.0f }, { "limitOn", 1.0f } })
                processor.setParameterValue (id, value);
            processor.setRateAndBufferSizeDetails (rate, 4096);
            processor.prepareToPlay (rate, 4096);
            juce::MidiBuffer midi;
            // A fixed seed gives the same noise on every run, so a failing block and sample can be
            // reproduced.
            juce::Random random (1);
            int block = 0;
            // By zero-based index, block 3 is empty, 4 is NaN, 5 is constant full scale and 6 is
            // 1e30. The last block is ordinary noise again and shows whether the processor
            // recovers from them.
            for (const int size : { 1, 7, 4096, 0, 333, 4096, 64, 4096 })
            {
                juce::AudioBuffer<float> buffer (2, size);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample (ch, i, block == 4 ? std::nanf ("") : block == 5 ? 1.0f : block == 6 ? 1.0e30f
                                                 : (random.nextFloat() - 0.5f) * (i % 500 < 20 ? 1.8f : 0.1f));
                // Counted up before the check, so the failure message numbers blocks from 1: the
                // NaN block is reported as block 5.
                ++block;
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < size; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block << " sample " << i;
            }
            EXPECT_TRUE (std::isfinite (processor.inputPeak.load()) && std::isfinite (processor.outputPeak.load()));
        }
    }
}

// Hosts may send blocks of up to 8192 samples. A hit every 50 ms with the line followed too: every
// block's MIDI lies inside it in order, each hit sends its note, and nothing is dropped.
TEST (ProcessorMidiOut, LargeBlocksWithManyHitsStaySortedInsideTheBlock)
{
    TindralProcessor processor;
    constexpr int blockSize = 8192;
    processor.prepareToPlay (48000.0, blockSize);
    processor.setParameterValue ("midiOut", 3.0f);
    // The mode was changed after prepareToPlay, so the latency must be refreshed by hand before it
    // is read here and in the final count.
    processor.updateLatency();
    ASSERT_GT (processor.getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int noteOns = 0, hits = 0;
    juce::int64 clock = 0;
    for (int block = 0; block < 24; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++clock)
        {
            // The clock runs on across blocks, so the 2400-sample spacing of the hits drifts
            // against the 8192-sample block edges and hits land at many different offsets.
            const auto sinceClick = clock % 2400;
            const auto x = (float) (0.8 * std::exp (-sinceClick / 300.0) * std::sin (2.0 * M_PI * 110.0 * sinceClick / 48000.0));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        midi.clear();
        processor.processBlock (buffer, midi);
        // Starting from 0 also rejects negative positions. Equal positions are allowed, since
        // several events may fall on one sample.
        int previous = 0;
        for (const auto event : midi)
        {
            EXPECT_GE (event.samplePosition, previous);
            EXPECT_LT (event.samplePosition, blockSize);
            previous = event.samplePosition;
            // Counts only note-ons on channel 10, the usual drum channel, stored as 9 in the
            // status byte; notes on other channels are left out.
            noteOns += (event.data[0] & 0xf0) == 0x90 && (event.data[0] & 0x0f) == 9 ? 1 : 0;
        }
        // Both queues are emptied after each block, so they do not fill up over the run; the
        // return value is the number of hits taken out.
        hits += processor.observations.hits.drain ([] (const tdr::ObservedHit&) {});
        processor.observations.pitch.drain ([] (const tdr::PitchReading&) {});
    }
    // 24 blocks hold 196608 samples, in which 82 clicks start, so the limit leaves room for a few
    // undetected ones.
    EXPECT_GT (hits, 70);
    EXPECT_GE (noteOns, hits - processor.getLatencySamples() / 2400 - 1);  // the last hits are still within the delay
    EXPECT_EQ (processor.droppedMidiEvents(), 0u);
    EXPECT_EQ (processor.lateMidiEvents.load(), 0u);
}
