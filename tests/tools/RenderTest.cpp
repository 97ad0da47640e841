/*
 * Checks the offline renderer from its argument parser up to the finished executable. The parser,
 * the block loop and the MIDI conversion are tested alone with values worked out by hand, the loop
 * with a processor that does nothing but delay. Settings and whole files then go through the real
 * plug-in processor, and last the program runs as a child process. Functions under test report a
 * problem as text and success as an empty string, so most checks compare that text. Tests that
 * need files work in a scratch folder of their own, which also lets them look for leftovers.
 */
#include "RenderTestSupport.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace tdr::render;
using namespace tdr::render::test;

namespace
{
// Catches both infinities and NaN, which would pass unseen through a comparison of peaks. An empty
// buffer counts as finite.
bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

// The largest magnitude over all channels, so negative peaks count too; 0 for an empty buffer.
float peak (const juce::AudioBuffer<float>& audio)
{
    float result = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        result = std::max (result, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    return result;
}

// Lets tests write arguments as plain literals. The result is the parser's message, empty if it
// accepted them.
juce::String parse (std::initializer_list<const char*> args, Options& options)
{
    juce::StringArray list;
    for (auto* arg : args)
        list.add (arg);
    return parseArguments (list, options);
}

//==============================================================================
// Delays its input by a fixed latency, reports that latency like a look-ahead processor would,
// and records where each MIDI note-on arrived in its own timeline.
class DelayingProcessor final : public juce::AudioProcessor
{
public:
    explicit DelayingProcessor (int latency)
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        setLatencySamples (latency);
        // Each line starts with as many zeros as the latency, so output sample n is input sample n
        // minus latency, and silence before that.
        for (auto& line : lines)
            line.assign ((size_t) latency, 0.0f);
    }

    // The block's events are placed first, while the count of processed samples still marks the
    // block's start. With blocks of 7, a note at 512 comes as offset 1 in the block that starts at
    // 511.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
                noteOnPositions.push_back (processed + event.samplePosition);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& line = lines[(size_t) ch];
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Pushing before popping keeps the queue at the length of the latency, and makes a
                // latency of 0 work: the sample just pushed is the one taken out.
                line.push_back (samples[i]);
                samples[i] = line.front();
                line.pop_front();
            }
        }
        largestBlock = std::max (largestBlock, buffer.getNumSamples());
        processed += buffer.getNumSamples();
    }
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Delaying"; }
    // Nothing is reset here, so the counters and the delay line carry over if one instance runs
    // twice. A test that reads them needs a new instance per run.
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Absolute positions counted from the first sample processed, latency not subtracted.
    std::vector<juce::int64> noteOnPositions;
    juce::int64 processed = 0;
    // Shows whether the loop ever handed over more samples than the block size it was given.
    int largestBlock = 0;

private:
    std::array<std::deque<float>, 2> lines;
};

// A ramp of 500 steps that is never zero, so silence cannot pass for signal, and is twice as high
// in the second channel, so swapped channels show. Channel 0 runs from 0.001 to 0.5.
float rampSample (int channel, juce::int64 position)
{
    return (float) (channel + 1) * 0.001f * (float) (position % 500 + 1);
}
} // namespace

//==============================================================================
TEST (RenderArguments, AcceptsTheDocumentedOptions)
{
    // One object is used for all the calls below on purpose: values left over from an earlier call
    // would make the later checks of defaults fail.
    Options options;
    ASSERT_EQ (parse ({ "-o", "out.wav" }, options), "");
    EXPECT_EQ (options.action, Options::Action::render);
    EXPECT_EQ (options.input, juce::File());  // the demo
    // A relative path is resolved against the current folder.
    EXPECT_EQ (options.output, juce::File::getCurrentWorkingDirectory().getChildFile ("out.wav"));
    EXPECT_EQ (options.preset, -1);
    EXPECT_EQ (options.blockSize, 512);
    EXPECT_EQ (options.bitDepth, 24);
    EXPECT_DOUBLE_EQ (options.tailSeconds, 1.0);
    EXPECT_FALSE (options.sampleRateGiven);

    // Mixes the two spellings, a value as the next argument and a value after an equals sign, with
    // the input standing before the options.
    ASSERT_EQ (parse ({ "in.aiff", "--preset", "3", "--set", "shadow=80", "--set=l1tex=32", "--tail", "0.5",
                        "--block=64", "--bits", "16", "--rate", "44100", "--midi", "groove.mid", "-q", "--output", "/tmp/x.wav" },
                      options),
               "");
    EXPECT_EQ (options.input.getFileName(), "in.aiff");
    EXPECT_EQ (options.output, juce::File ("/tmp/x.wav"));
    EXPECT_EQ (options.midiFile.getFileName(), "groove.mid");
    EXPECT_EQ (options.preset, 3);
    ASSERT_EQ (options.settings.size(), 2u);
    // Settings keep the order of the command line.
    EXPECT_EQ (options.settings[0].id, "shadow");
    EXPECT_FLOAT_EQ (options.settings[0].value, 80.0f);
    EXPECT_EQ (options.settings[1].id, "l1tex");
    EXPECT_FLOAT_EQ (options.settings[1].value, 32.0f);
    EXPECT_DOUBLE_EQ (options.tailSeconds, 0.5);
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_EQ (options.bitDepth, 16);
    EXPECT_DOUBLE_EQ (options.sampleRate, 44100.0);
    EXPECT_TRUE (options.sampleRateGiven);
    EXPECT_TRUE (options.quiet);

    // Presets by number or by name in any case; listing and help need no output file.
    const juce::String name (tdr::presets[5].name);
    // The name is given in capitals to show that case does not matter.
    ASSERT_EQ (parseArguments ({ "--preset", name.toUpperCase(), "-o", "o.wav" }, options), "");
    EXPECT_EQ (options.preset, 5);
    // 75 is the last preset; the rejected command lines below try 76.
    EXPECT_EQ (findPreset ("75"), 75);
    EXPECT_EQ (findPreset (juce::String (tdr::presets[0].name).toLowerCase()), 0);

    // Has no -o, which would be an error for a render.
    ASSERT_EQ (parse ({ "--list-presets" }, options), "");
    EXPECT_EQ (options.action, Options::Action::listPresets);
    ASSERT_EQ (parse ({ "--list-parameters" }, options), "");
    EXPECT_EQ (options.action, Options::Action::listParameters);
    ASSERT_EQ (parse ({ "-o", "o.wav", "--list-presets", "--help" }, options), "");
    // Help takes effect even though a list and an output were asked for before it.
    EXPECT_EQ (options.action, Options::Action::help);

    // "--" ends the options, so an input may start with a dash.
    ASSERT_EQ (parse ({ "-o", "o.wav", "--", "-odd.wav" }, options), "");
    EXPECT_EQ (options.input.getFileName(), "-odd.wav");

    // What was detected, as files beside the audio.
    ASSERT_EQ (parse ({ "in.wav", "-o", "o.wav", "--hits-midi", "h.mid", "--notes-midi=n.MIDI", "--report", "r.json",
                        "--plot", "p.png", "--tempo", "174", "--hits-note", "38" },
                      options),
               "");
    // A single input that is not a folder stays an ordinary render, with the paths taken as files.
    EXPECT_FALSE (options.batch);
    EXPECT_TRUE (options.wantsAnalysis());
    EXPECT_EQ (options.hitsMidi.getFileName(), "h.mid");
    EXPECT_EQ (options.notesMidi.getFileName(), "n.MIDI");
    EXPECT_EQ (options.report.getFileName(), "r.json");
    EXPECT_EQ (options.plot.getFileName(), "p.png");
    EXPECT_DOUBLE_EQ (options.tempo, 174.0);
    EXPECT_EQ (options.hitsNote, 38);
    // The previous call set four extra outputs, a tempo of 174 and note 38. This one names none of
    // them, so each must be back at its default.
    ASSERT_EQ (parse ({ "-o", "o.wav" }, options), "");
    EXPECT_FALSE (options.wantsAnalysis());
    EXPECT_DOUBLE_EQ (options.tempo, 120.0);
    EXPECT_EQ (options.hitsNote, -1);  // the plug-in's own setting

    // Several inputs, or a folder, make a batch into folders.
    ASSERT_EQ (parse ({ "a.wav", "b.aiff", "-o", "out", "--report", "reports" }, options), "");
    EXPECT_TRUE (options.batch);
    ASSERT_EQ (options.inputs.size(), 2u);
    EXPECT_EQ (options.inputs[1].getFileName(), "b.aiff");
    EXPECT_EQ (options.output.getFileName(), "out");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Uses a folder that surely exists, because whether a path is a folder can only be seen on
    // disk. One folder is enough to make a batch.
    ASSERT_EQ (parseArguments ({ folder.getFullPathName(), "-o", "rendered" }, options), "");
    EXPECT_TRUE (options.batch);
}

TEST (RenderArguments, RejectsBadCommandLinesWithAMessage)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* expected;  // part of the message
    };

    // Limits are tried from just outside where they are known here: presets run from 0 to 75, so
    // 76 and -1 must fail, and MIDI notes end at 127, so 128 must. Numbers with trailing text such
    // as 80dB are refused as a whole, not read up to the first letter.
    const Case cases[] = {
        { {}, "no output file" },
        { { "in.wav" }, "no output file" },
        { { "-o" }, "-o needs a value" },
        { { "-o", "o.wav", "--bogus" }, "unknown option '--bogus'" },
        { { "a.wav", "b.wav", "-o", "o.wav" }, "-o names a folder" },
        { { "a.wav", "b.wav" }, "output folder" },
        { { "a.wav", "b.wav", "-o", "out", "--plot", "p.png" }, "--plot names a folder" },
        { { "-o", "o.wav", "--hits-midi", "h.wav" }, ".mid" },
        { { "-o", "o.wav", "--report", "r.txt" }, ".json" },
        { { "-o", "o.wav", "--plot", "p.jpg" }, ".png" },
        { { "-o", "o.wav", "--plot" }, "--plot needs a value" },
        { { "-o", "o.wav", "--hits-midi", "x.mid", "--notes-midi", "x.mid" }, "name the same file" },
        { { "-o", "o.wav", "--midi", "x.mid", "--notes-midi", "x.mid" }, "must not be the MIDI file" },
        { { "-o", "o.wav", "--tempo", "0" }, "--tempo" },
        { { "-o", "o.wav", "--tempo", "500" }, "--tempo" },
        { { "-o", "o.wav", "--hits-note", "128" }, "--hits-note" },
        { { "-o", "o.wav", "--hits-note", "C1" }, "--hits-note" },
        { { "-", "-o", "o.wav" }, "standard input" },
        { { "-o", "o.wav", "--preset", "76" }, "out of range" },
        { { "-o", "o.wav", "--preset", "-1" }, "out of range" },
        { { "-o", "o.wav", "--preset", "No Such Preset" }, "no factory preset" },
        { { "-o", "o.wav", "--set", "shadow" }, "ID=VALUE" },
        { { "-o", "o.wav", "--set", "=5" }, "ID=VALUE" },
        { { "-o", "o.wav", "--set", "shadow=loud" }, "not a number" },
        { { "-o", "o.wav", "--set", "shadow=" }, "not a number" },
        { { "-o", "o.wav", "--set", "shadow=80dB" }, "not a number" },
        { { "-o", "o.wav", "--block", "0" }, "--block" },
        { { "-o", "o.wav", "--block", "8193" }, "--block" },
        { { "-o", "o.wav", "--block", "12.5" }, "--block" },
        { { "-o", "o.wav", "--tail", "-1" }, "--tail" },
        { { "-o", "o.wav", "--tail", "nan" }, "--tail" },
        { { "-o", "o.wav", "--rate", "100" }, "--rate" },
        { { "-o", "o.wav", "--rate", "fast" }, "--rate" },
        { { "-o", "o.wav", "--bits", "20" }, "--bits" },
        { { "-o", "o.wav", "--tail" }, "--tail needs a value" },
        { { "-o", "out.mp3" }, ".wav" },
        { { "-o", "out" }, ".wav" },
        { { "same.wav", "-o", "same.wav" }, "must not be the input" },
        { { "--help=yes" }, "takes no value" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args;
        for (auto* arg : c.args)
            args.add (arg);
        // Prints the command line with a failure, as the loop's line number would not tell the
        // cases apart.
        SCOPED_TRACE (args.joinIntoString (" "));

        // New for each case, so that no option from an earlier one can change which message comes
        // first.
        Options options;
        const auto problem = parseArguments (args, options);
        EXPECT_TRUE (problem.contains (c.expected)) << "message: " << problem;
        // The message has to fit on one line, since the program prints it behind its own name.
        EXPECT_FALSE (problem.containsChar ('\n'));
    }
}

//==============================================================================
// The block loop, with a processor whose behaviour is exactly known.
TEST (RenderStream, CompensatesLatencyAndDeliversMidiAtTheirSamples)
{
    struct Case
    {
        int blockSize;
        int latency;
    };

    constexpr juce::int64 inputLength = 1000;
    constexpr juce::int64 tailLength = 50;

    juce::MidiMessageSequence midi;
    // Times are in samples. 511 and 512 lie on either side of a block border, 999 is the last
    // input sample, 1020 falls in the tail, and 5000 is past the end of even the longest run,
    // which is 2550 samples.
    for (const int when : { 0, 5, 511, 512, 999, 1020, 5000 })
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), when);

    // No latency, latency within a block, latency over several blocks, single-sample blocks, and a
    // block larger than the whole run with a latency longer than the input.
    for (const auto c : { Case { 512, 0 }, Case { 512, 240 }, Case { 7, 37 }, Case { 1, 3 }, Case { 4096, 1500 } })
    {
        SCOPED_TRACE ("block " + std::to_string (c.blockSize) + ", latency " + std::to_string (c.latency));
        // A new processor for each case, as it keeps its counters and delay line between runs.
        DelayingProcessor processor (c.latency);

        std::vector<std::vector<float>> written (2);
        Stream stream;
        stream.inputLength = inputLength;
        stream.tailLength = tailLength;
        stream.blockSize = c.blockSize;
        stream.midi = &midi;
        // Each sample depends only on its absolute position, so a block read at a wrong place
        // gives wrong values.
        stream.read = [] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, rampSample (ch, position + i));
            return true;
        };
        // A write may begin inside a block. With blocks of 512 and a latency of 240, input sample
        // 0 comes out at index 240 of the first block, and what lies before it must not be
        // written.
        stream.write = [&written] (const juce::AudioBuffer<float>& block, int start, int n)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    written[(size_t) ch].push_back (block.getSample (ch, start + i));
            return true;
        };
        double lastProgress = 0.0;
        stream.progress = [&lastProgress] (double fraction)
        {
            EXPECT_GE (fraction, lastProgress);
            lastProgress = fraction;
        };

        ASSERT_EQ (runStream (processor, stream), "");

        EXPECT_LE (processor.largestBlock, c.blockSize);
        // The latency has to be run through on top of the output's length, or its last samples
        // would stay inside the processor. For blocks of 512 and a latency of 240 that is 1000 +
        // 50 + 240 = 1290.
        EXPECT_EQ (processor.processed, inputLength + tailLength + c.latency);
        EXPECT_DOUBLE_EQ (lastProgress, 1.0);

        // The output lines up with the input and the tail is the processor's silence.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& out = written[(size_t) ch];
            // Fatal, as the loops below index up to this length.
            ASSERT_EQ ((juce::int64) out.size(), inputLength + tailLength);
            // Exact equality is right here, because the processor only moves samples and does no
            // arithmetic on them.
            for (juce::int64 i = 0; i < inputLength; ++i)
                ASSERT_EQ (out[(size_t) i], rampSample (ch, i)) << "channel " << ch << " sample " << i;
            for (juce::int64 i = inputLength; i < inputLength + tailLength; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << "channel " << ch << " sample " << i;
        }

        // Events arrive at their own sample in the processor's timeline; ones past the end never do.
        const std::vector<juce::int64> expected { 0, 5, 511, 512, 999, 1020 };
        EXPECT_EQ (processor.noteOnPositions, expected);
    }
}

TEST (RenderStream, StopsOnReadOrWriteFailureAndOnCancel)
{
    DelayingProcessor processor (0);
    Stream stream;
    stream.inputLength = 2000;
    stream.blockSize = 256;
    // With blocks of 256 the reads at 0, 256, 512 and 768 succeed and the fifth, at 1024, fails.
    // That is the position the message must name.
    stream.read = [] (juce::AudioBuffer<float>&, juce::int64 position, int) { return position < 1024; };
    stream.write = [] (const juce::AudioBuffer<float>&, int, int) { return true; };
    EXPECT_TRUE (runStream (processor, stream).contains ("reading the input failed at sample 1024"));

    // Reading works again from here on, so the next failure can only come from writing.
    stream.read = [] (juce::AudioBuffer<float>&, juce::int64, int) { return true; };
    stream.write = [] (const juce::AudioBuffer<float>&, int, int) { return false; };
    EXPECT_TRUE (runStream (processor, stream).contains ("writing the output failed"));

    // Set before the run starts. The write function still fails from the step above, so the
    // expected text also shows that a cancel is noticed before anything is written.
    const std::atomic<bool> cancel { true };
    stream.cancel = &cancel;
    EXPECT_EQ (runStream (processor, stream), "interrupted");
}

TEST (RenderMidi, MergesTracksAndFollowsTheTempoMap)
{
    // 960 ticks per quarter; 120 BPM, then 60 BPM from tick 1920.
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);

    juce::MidiMessageSequence tempoTrack;
    auto tempo = [] (double bpm, double tick)
    {
        // The event holds microseconds per quarter note: 120 BPM is 500000 and 60 BPM is 1000000.
        auto m = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm));
        m.setTimeStamp (tick);
        return m;
    };
    tempoTrack.addEvent (tempo (120.0, 0.0));
    tempoTrack.addEvent (tempo (60.0, 1920.0));
    file.addTrack (tempoTrack);

    // Notes are in a track without tempo events, so their times are only right if the tempo map of
    // the first track applies to them.
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 40, 0.9f), 960.0);    // 0.5 s
    notes.addEvent (juce::MidiMessage::noteOff (1, 40), 1920.0);        // 1.0 s
    notes.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 2880.0);  // 2.0 s (60 BPM from 1.0 s)
    file.addTrack (notes);

    // The times come back in samples. The last event lies 960 ticks after the tempo change, a full
    // second at 60 BPM, and so at 2.0 s or sample 96000. Had the first tempo gone on, it would be
    // at 72000.
    const auto events = midiEventsInSamples (file, 48000.0);
    ASSERT_EQ (events.getNumEvents(), 3);  // the tempo events are left out
    EXPECT_TRUE (events.getEventPointer (0)->message.isNoteOn());
    EXPECT_DOUBLE_EQ (events.getEventTime (0), 24000.0);
    EXPECT_TRUE (events.getEventPointer (1)->message.isNoteOff());
    EXPECT_DOUBLE_EQ (events.getEventTime (1), 48000.0);
    EXPECT_TRUE (events.getEventPointer (2)->message.isPitchWheel());
    EXPECT_DOUBLE_EQ (events.getEventTime (2), 96000.0);
}

TEST (RenderDemo, IsDeterministicAndScalesWithTheRate)
{
    // Made twice with the same argument: the pattern must not depend on an unseeded random source
    // or on state left by the first call.
    const auto a = makeDemoPattern (48000.0);
    const auto b = makeDemoPattern (48000.0);
    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));

    const double seconds = a.getNumSamples() / 48000.0;
    EXPECT_GT (seconds, 3.0);
    EXPECT_LT (seconds, 10.0);
    // Twice the rate must give twice the samples and the same duration, within a millisecond for
    // rounding.
    EXPECT_NEAR (makeDemoPattern (96000.0).getNumSamples() / 96000.0, seconds, 0.001);

    EXPECT_TRUE (allFinite (a));
    EXPECT_GT (peak (a), 0.3f);
    // Below full scale, so the demo is not clipped before it reaches the processor.
    EXPECT_LT (peak (a), 1.0f);

    // Hats are panned, so the two channels differ.
    float difference = 0.0f;
    // The largest difference at any one sample, since a sum could hide where the channels part.
    for (int i = 0; i < a.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (a.getSample (0, i) - a.getSample (1, i)));
    EXPECT_GT (difference, 0.01f);
}

//==============================================================================
// Presets and --set on the real processor.
TEST (RenderSettings, PresetThenSettingsWithClamping)
{
    TindralProcessor processor;
    // Parameters hold a normalised value from 0 to 1. This converts it back to the range that
    // --set uses, so that expected values can be written as a user would type them.
    auto plain = [&processor] (const char* id) { return processor.parameters.getParameter (id)->convertFrom0to1 (processor.parameters.getParameter (id)->getValue()); };

    Options options;
    options.preset = 3;
    // All of these come on top of preset 3. The output value lies above its range to provoke the
    // clamping; the others are within theirs.
    options.settings = { { "shadow", 80.0f }, { "l1tex", 32.0f }, { "output", 99.0f }, { "pitchMode", 1.0f } };
    juce::StringArray warnings;
    // A value out of range is no error: the call succeeds and only adds a warning.
    ASSERT_EQ (applySettings (processor, options, warnings), "");

    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_NEAR (plain ("shadow"), 80.0f, 0.01f);  // a setting wins over the preset
    EXPECT_NEAR (plain ("l1tex"), 32.0f, 0.01f);
    EXPECT_NEAR (plain ("output"), 6.0f, 0.01f);  // clamped to the range...
    EXPECT_NEAR (plain ("pitchMode"), 1.0f, 0.01f);
    ASSERT_EQ (warnings.size(), 1);                // ...with a warning
    EXPECT_TRUE (warnings[0].contains ("output=99"));

    // An unknown id is reported before anything changes.
    options.preset = 7;
    // The first setting is valid and comes before the bad one, so it would be applied if ids were
    // checked one at a time. Ids are case-sensitive, and the message offers the right spelling.
    options.settings = { { "shadow", 10.0f }, { "Shadow", 20.0f } };
    warnings.clear();
    const auto problem = applySettings (processor, options, warnings);
    EXPECT_TRUE (problem.contains ("unknown parameter id 'Shadow'")) << problem;
    EXPECT_TRUE (problem.contains ("did you mean 'shadow'")) << problem;
    // Still the preset and the value from the first call, neither 7 nor 10.
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_NEAR (plain ("shadow"), 80.0f, 0.01f);

    // Nothing resembles this id, so the message points to the list instead of suggesting a name.
    options.settings = { { "noSuchThing", 1.0f } };
    EXPECT_TRUE (applySettings (processor, options, warnings).contains ("--list-parameters"));
}

TEST (RenderLists, NameEveryPresetAndParameter)
{
    // Without the trim, the final line break could count as one more, empty line.
    const auto presets = juce::StringArray::fromLines (presetListText().trimEnd());
    ASSERT_EQ (presets.size(), tdr::numPresets);
    for (int i = 0; i < tdr::numPresets; ++i)
    {
        // The space after the number matters: without it, preset 1 would also match a line that
        // starts with 10.
        EXPECT_TRUE (presets[i].trim().startsWith (juce::String (i) + " ")) << presets[i];
        EXPECT_TRUE (presets[i].contains (tdr::presets[(size_t) i].name)) << presets[i];
    }

    TindralProcessor processor;
    const auto text = parameterListText (processor);
    juce::StringArray listedIds;
    // The id is the first word of a line, up to the first space.
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
        listedIds.add (line.upToFirstOccurrenceOf (" ", false, false));
    // Goes from the processor's parameters to the text, so a parameter added later has to turn up
    // in the list as well.
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        EXPECT_TRUE (listedIds.contains (id)) << id;
    }
    EXPECT_TRUE (text.contains ("Classic|Glide|Notes (sync)"));
}

//==============================================================================
// Whole renders through the real processor.
TEST (RenderFile, RoundTripKeepsRateLengthAndChannels)
{
    struct Case
    {
        double rate;
        int channels;
        int bits;
        int outputBits;
    };

    ScratchFolder scratch;
    // One mono and one four-channel input stand beside the stereo one, yet the output has two
    // channels each time. The bit depth of the output follows the options and not the input, as 24
    // in and 32 out shows.
    for (const auto c : { Case { 44100.0, 2, 24, 24 }, Case { 48000.0, 1, 16, 16 }, Case { 96000.0, 4, 24, 32 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto input = scratch.file ("in.wav");
        const int inputLength = (int) (0.5 * c.rate);
        writeWav (input, c.rate, c.channels, inputLength, c.bits);

        // An older file at the output is replaced.
        const auto output = scratch.file ("out.wav");
        ASSERT_TRUE (output.replaceWithText ("old"));

        Options options;
        options.input = input;
        options.output = output;
        options.tailSeconds = 0.25;
        options.bitDepth = c.outputBits;
        // At 44.1 kHz the render is 33075 samples long, which is 110 blocks of 300 and 75 more, so
        // the last block is a short one.
        options.blockSize = 300;

        RenderReport report;
        ASSERT_EQ (renderToFile (options, report), "");

        const auto decoded = readAudio (output);
        EXPECT_EQ (decoded.rate, c.rate);
        EXPECT_EQ (decoded.bits, (unsigned int) c.outputBits);
        EXPECT_EQ (decoded.audio.getNumChannels(), 2);
        // Input plus tail and nothing else: 22050 + 11025 = 33075 samples at 44.1 kHz. Latency
        // must not lengthen the file.
        EXPECT_EQ (decoded.audio.getNumSamples(), inputLength + (int) std::lround (0.25 * c.rate));
        EXPECT_EQ (report.samplesWritten, decoded.audio.getNumSamples());
        EXPECT_TRUE (allFinite (decoded.audio));
        for (int ch = 0; ch < 2; ++ch)  // a mono input feeds both channels
            EXPECT_GT (decoded.audio.getMagnitude (ch, 0, decoded.audio.getNumSamples()), 0.05f) << "channel " << ch;
        EXPECT_EQ (scratch.names(), juce::StringArray ({ "in.wav", "out.wav" }));  // no temporary file left
    }
}

TEST (RenderFile, DemoRendersAudibleAudioOfTheExpectedLength)
{
    ScratchFolder scratch;
    Options options;
    options.output = scratch.file ("demo.wav");
    options.tailSeconds = 0.5;
    // There is no input file whose rate could apply, so this sets the rate at which the demo is
    // made.
    options.sampleRate = 44100.0;
    options.preset = 12;
    options.settings = { { "limitOn", 1.0f } };  // the limiter's look-ahead is compensated

    // A bass line played into the MIDI input.
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence notes;
    for (int beat = 0; beat < 8; ++beat)
    {
        // Four notes three semitones apart, 36 to 45, played twice. Each lasts 400 of the 480
        // ticks of its beat. Without a tempo event a MIDI file runs at 120 BPM, so the eight beats
        // take 4 s.
        notes.addEvent (juce::MidiMessage::noteOn (1, 36 + (beat % 4) * 3, 0.8f), beat * 480.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 36 + (beat % 4) * 3), beat * 480.0 + 400.0);
    }
    midi.addTrack (notes);
    options.midiFile = scratch.file ("bass.mid");
    {
        // The stream lives only in this block, so the file is flushed and closed before the render
        // opens it.
        juce::FileOutputStream out (options.midiFile);
        ASSERT_TRUE (out.openedOk() && midi.writeTo (out));
    }

    RenderReport report;
    ASSERT_EQ (renderToFile (options, report), "");
    // Shows that there was latency to compensate. The length checked below contains none of these
    // 221 samples.
    EXPECT_EQ (report.latencySamples, 221);

    const auto decoded = readAudio (options.output);
    EXPECT_EQ (decoded.rate, 44100.0);
    EXPECT_EQ (decoded.bits, 24u);
    // The tail of 0.5 s is 22050 samples at 44.1 kHz.
    EXPECT_EQ (decoded.audio.getNumSamples(), makeDemoPattern (44100.0).getNumSamples() + 22050);
    EXPECT_TRUE (allFinite (decoded.audio));
    EXPECT_GT (peak (decoded.audio), 0.1f);
}

TEST (RenderFile, FailuresLeaveAnExistingOutputUntouched)
{
    // Root may write to a folder without write permission, so the case that relies on it has to be
    // skipped then.
    const bool isRoot = geteuid() == 0;

    struct Case
    {
        const char* name;
        // Runs after a valid out.wav has been put in the folder and the options point to it, so it
        // may add files or change either.
        std::function<void (ScratchFolder&, Options&)> setup;
        const char* expected;
        bool cancel = false;
    };

    // Each case breaks one thing only. Those that leave the input alone render the demo, so the
    // failure must come from the MIDI file, the setting or the cancel.
    const Case cases[] = {
        { "missing input", [] (ScratchFolder& s, Options& o) { o.input = s.file ("nothing-here.wav"); }, "input file not found" },
        { "input is a folder", [] (ScratchFolder& s, Options& o) { o.input = s.folder; }, "not a file" },
        { "garbage input",
          [] (ScratchFolder& s, Options& o)
          {
              juce::MemoryBlock garbage (4096);
              // A fixed seed gives the same bytes in each run, so a failure can be repeated.
              juce::Random random (7);
              for (size_t i = 0; i < garbage.getSize(); ++i)
                  garbage[i] = (char) random.nextInt (256);
              s.file ("garbage.wav").replaceWithData (garbage.getData(), garbage.getSize());
              o.input = s.file ("garbage.wav");
          },
          "cannot read" },
        { "truncated header",
          [] (ScratchFolder& s, Options& o)
          {
              // A real WAV cut off inside its header.
              writeWav (s.file ("short.wav"), 48000.0, 2, 4800, 24);
              const auto bytes = fileBytes (s.file ("short.wav"));
              s.file ("short.wav").replaceWithData (bytes.getData(), 30);
              o.input = s.file ("short.wav");
          },
          "cannot read" },
        { "cut short",
          [] (ScratchFolder& s, Options& o)
          {
              // A whole header that promises 7 s, and the file ends 300 bytes in.
              writeWav (s.file ("cut.wav"), 48000.0, 2, 48000 * 7, 24);
              const auto bytes = fileBytes (s.file ("cut.wav"));
              s.file ("cut.wav").replaceWithData (bytes.getData(), 300);
              o.input = s.file ("cut.wav");
          },
          "cut short" },
        { "Ogg Vorbis input",
          [] (ScratchFolder& s, Options& o)
          {
              // A whole file of a format that is not ours: refused as such, never as cut short.
              juce::AudioBuffer<float> audio (2, 48000);
              for (int i = 0; i < audio.getNumSamples(); ++i)
                  audio.setSample (0, i, 0.3f * std::sin (0.05f * (float) i)), audio.setSample (1, i, audio.getSample (0, i));
              juce::OggVorbisAudioFormat ogg;
              std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (new juce::FileOutputStream (s.file ("in.ogg")), 48000.0, 2, 16, {}, 5));
              ASSERT_NE (writer, nullptr);
              writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
              // Destroying the writer completes the file and closes it. Until then the end of the
              // audio might not be on disk.
              writer.reset();
              o.input = s.file ("in.ogg");
          },
          "not a readable WAV, AIFF or FLAC file" },
        { "WAV missing part of its last frame",
          [] (ScratchFolder& s, Options& o)
          {
              writeWav (s.file ("part.wav"), 48000.0, 2, 4800, 24);  // 6 bytes a frame
              const auto bytes = fileBytes (s.file ("part.wav"));
              // Leaves 4 of the last frame's 6 bytes. Only a check of the exact length notices
              // this, as the header and all other frames are whole.
              s.file ("part.wav").replaceWithData (bytes.getData(), bytes.getSize() - 2);
              o.input = s.file ("part.wav");
          },
          "cut short" },
        { "AIFF missing part of its last frame",
          [] (ScratchFolder& s, Options& o)
          {
              juce::AudioBuffer<float> audio (2, 4800);
              audio.clear();
              juce::AiffAudioFormat aiff;
              std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (new juce::FileOutputStream (s.file ("part.aiff")), 48000.0, 2, 24, {}, 0));
              ASSERT_NE (writer, nullptr);
              writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
              writer.reset();
              const auto bytes = fileBytes (s.file ("part.aiff"));
              s.file ("part.aiff").replaceWithData (bytes.getData(), bytes.getSize() - 4);
              o.input = s.file ("part.aiff");
          },
          "cut short" },
        { "rate mismatch",
          [] (ScratchFolder& s, Options& o)
          {
              writeWav (s.file ("in.wav"), 48000.0, 2, 4800, 24);
              o.input = s.file ("in.wav");
              // Both fields are set because that is what --rate does; the rate asked for then
              // contradicts the 48 kHz of the file.
              o.sampleRate = 44100.0;
              o.sampleRateGiven = true;
          },
          "does not match" },
        { "output is the input", [] (ScratchFolder& s, Options& o) { o.input = s.file ("out.wav"); }, "must not be the input" },
        { "output is the input through a link",
          [] (ScratchFolder& s, Options& o)
          {
              // The two paths differ as text, so the render has to find out that they lead to the
              // same file.
              s.file ("out.wav").createSymbolicLink (s.file ("link.wav"), true);
              o.input = s.file ("link.wav");
          },
          "must not be the input" },
        { "missing MIDI file", [] (ScratchFolder& s, Options& o) { o.midiFile = s.file ("none.mid"); }, "MIDI file not found" },
        { "garbage MIDI file",
          [] (ScratchFolder& s, Options& o)
          {
              s.file ("bad.mid").replaceWithText ("MThd but not really");
              o.midiFile = s.file ("bad.mid");
          },
          "not a standard MIDI file" },
        { "unknown parameter", [] (ScratchFolder&, Options& o) { o.settings = { { "noSuchParameter", 1.0f } }; }, "unknown parameter id" },
        { "cancelled", [] (ScratchFolder&, Options&) {}, "interrupted", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        const auto output = scratch.file ("out.wav");
        // A valid WAV file, since one case uses it as the input as well.
        writeWav (output, 48000.0, 2, 1000, 16);
        const auto before = fileBytes (output);

        Options options;
        options.output = output;
        options.tailSeconds = 0.1;
        c.setup (scratch, options);
        // Taken after the setup, so the files a case makes for itself do not count as leftovers.
        const auto namesBefore = scratch.names();

        const std::atomic<bool> cancel { c.cancel };
        RenderReport report;
        const auto problem = renderToFile (options, report, {}, &cancel);

        EXPECT_TRUE (problem.contains (c.expected)) << "message: " << problem;
        EXPECT_FALSE (problem.containsChar ('\n'));
        // The old output must survive byte for byte, whichever step failed.
        EXPECT_EQ (fileBytes (output), before);
        EXPECT_EQ (scratch.names(), namesBefore);  // nothing new, no temporary file
    }

    // Outputs that cannot be written at all.
    ScratchFolder scratch;
    scratch.file ("plain-file").replaceWithText ("x");
    // The second path treats an ordinary file as a folder, and the third names the folder itself
    // as the output.
    std::vector<std::pair<juce::File, const char*>> unwritable {
        { scratch.file ("no-such-folder/out.wav"), "folder does not exist" },
        { scratch.file ("plain-file/out.wav"), "folder does not exist" },
        { scratch.folder, "is a folder" },
    };

    // The permission check does not apply to root.
    const auto locked = scratch.file ("locked");
    locked.createDirectory();
    if (! isRoot)
    {
        locked.setReadOnly (true);
        unwritable.push_back ({ locked.getChildFile ("out.wav"), "cannot write" });
    }

    for (const auto& [file, expected] : unwritable)
    {
        SCOPED_TRACE (file.getFullPathName());
        Options options;
        options.output = file;
        options.tailSeconds = 0.0;
        RenderReport report;
        // Has no input either, so the demo is rendered and only the output can be at fault.
        const auto problem = renderToFile (options, report);
        EXPECT_TRUE (problem.contains (expected)) << "message: " << problem;
    }
    // A refused write must not leave a temporary file in the locked folder. For root the folder
    // was never used and is empty anyway.
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
// The executable itself: exit codes and messages.
TEST (RenderCommandLine, ExitCodesAndMessages)
{
    ScratchFolder scratch;
    const juce::String exe (TINDRAL_RENDER_EXE);
    const auto output = scratch.file ("cli.wav");

    struct Case
    {
        juce::StringArray args;
        // 0 for success, 1 for a render that failed, 2 for a command line that was not understood.
        int exitCode;
        const char* expected;
    };

    // The last case renders the demo quietly and without a tail; its result is checked by the
    // length of the file after the loop.
    const Case cases[] = {
        { { "--help" }, 0, "Usage: tindral-render" },
        { { "--list-presets" }, 0, tdr::presets[1].name },
        { { "--bogus" }, 2, "tindral-render: unknown option '--bogus'" },
        { { scratch.file ("missing.wav").getFullPathName(), "-o", output.getFullPathName() }, 1, "tindral-render: input file not found" },
        { { "--tail", "0", "-q", "--block", "1024", "-o", output.getFullPathName() }, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        juce::StringArray command { exe };
        command.addArray (c.args);

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // The output is drained before the wait, so a long list cannot fill the pipe and stall the
        // program.
        const auto text = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (120000));
        EXPECT_EQ ((int) process.getExitCode(), c.exitCode) << text;
        EXPECT_TRUE (text.contains (c.expected)) << text;
    }

    // With a tail of 0 the file is exactly as long as the demo, made at 48 kHz because no rate was
    // given.
    EXPECT_EQ (readAudio (output).audio.getNumSamples(), makeDemoPattern (48000.0).getNumSamples());
}

// The tests bring their own main so that the initialiser below outlives all of them: it is
// destroyed only after the last test has finished and its processors are gone.
int main (int argc, char** argv)
{
    // The processor needs a message manager while it lives.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    // Non-zero if any test failed, which becomes the program's exit code.
    return RUN_ALL_TESTS();
}
