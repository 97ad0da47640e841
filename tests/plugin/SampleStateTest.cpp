/*
 * Runs one-shots through a whole processor: a file written to a temporary folder goes into
 * importSample, which answers with an empty string on success or a message on refusal. An accepted
 * one-shot appears in three places: a raw pointer in userSamples for the audio side, its owner in
 * ownedSamples, and encoded text in the parameter state, from which restoreSamples brings it back.
 * The later tests turn on when a replaced one-shot may be freed: not while samplesInUse is above
 * zero, nor while the snapshot the engine may still run on points to it. There, collecting comes
 * after a block has run on the new state.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/SampleState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
const char* const tooLong = "Choose a one-shot of 5 seconds or shorter";
// One message for two refusals: a sample rate out of range and a file with too few frames, so a
// one-frame file at 48 kHz gets it too.
const char* const badRate = "Unsupported audio rate or empty file";
const char* const unreadable = "Cannot read this audio file (WAV / AIFF / FLAC)";
const char* const silent = "The one-shot is silent or contains invalid samples";

struct SampleStateTest : ::testing::Test
{
    // Used as a directory: TemporaryFile only picks an unused path, and the constructor creates
    // the folder there. It has to be emptied recursively, since deleting a directory that still
    // holds files fails.
    juce::TemporaryFile folder;
    TindralProcessor processor;

    SampleStateTest() { folder.getFile().createDirectory(); }
    ~SampleStateTest() override { folder.getFile().deleteRecursively(); }

    // Calls value once for each channel and frame. Names must differ within a test, because a
    // FileOutputStream on an existing file appends to it. The default of 32 bits stores floats, so
    // peaks above 1 and NaN reach the importer unchanged.
    juce::File writeWav (const juce::String& name, double rate, int channels, int frames,
                         std::function<float (int channel, int frame)> value, int bits = 32)
    {
        auto file = folder.getFile().getChildFile (name + ".wav");
        juce::AudioBuffer<float> audio (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, value (ch, i));
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the header when it is destroyed, which
        // happens on return, so the caller gets a finished file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    // The phase moves 0.01 radians a frame and one radian a channel, so left and right differ and
    // single samples can be predicted: left frame 100 is peak * sin (1).
    juce::File sine (const juce::String& name, double rate, int frames, float peak = 0.3f, int channels = 2)
    {
        return writeWav (name, rate, channels, frames,
                         [peak] (int ch, int i) { return peak * std::sin (0.01f * (float) i + (float) ch); });
    }

    // Layers count from 0 here and in the state's sample properties but from 1 in parameter ids:
    // layer 1 is stored as "sample1" and controlled by "l2on" and "l2user". The pointer is only
    // borrowed; ownedSamples holds the one-shot.
    const tdr::UserSample* installed (int layer) const { return processor.userSamples[(size_t) layer].load(); }
    float value (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }
};
} // namespace

TEST_F (SampleStateTest, ImportChecksRateLengthAndContentInOrder)
{
    // The limits are probed from just outside: 220500 frames at 44100 Hz are exactly 5 seconds and
    // pass, one more frame is refused. A single NaN at frame 7 rejects the whole file. The last
    // two files are valid in themselves, so only the layer, outside 0 to 2, can be the reason.
    const struct { juce::File file; int layer; const char* message; } cases[] = {
        { sine ("fiveSeconds", 44100, 220500), 0, "" },
        { sine ("tooLong", 44100, 220501), 0, tooLong },
        { sine ("slowRate", 7999, 1000), 0, badRate },
        { sine ("fastRate", 192001, 1000), 0, badRate },
        { sine ("oneFrame", 48000, 1), 0, badRate },
        { writeWav ("zeros", 48000, 2, 4800, [] (int, int) { return 0.0f; }), 0, silent },
        { writeWav ("nan", 48000, 2, 4800, [] (int, int i) { return i == 7 ? std::nanf ("") : 0.2f; }), 0, silent },
        { folder.getFile().getChildFile ("missing.wav"), 0, unreadable },
        { sine ("wrongLayer", 48000, 4800), 3, "Choose a layer first" },
        { sine ("noLayer", 48000, 4800), -1, "Choose a layer first" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.importSample (c.layer, c.file), c.message) << c.file.getFileName();
}

TEST_F (SampleStateTest, HostileFilesAreRefusedWithoutChangingAnything)
{
    // Fixed seed, so a failing round damages the file the same way on the next run.
    juce::Random random (99);
    juce::MemoryBlock bytes;
    sine ("good", 48000, 4800).loadFileAsData (bytes);
    const juce::StringArray messages { tooLong, badRate, unreadable, silent, "The audio file could not be read" };

    // Truncations and random corruption of a valid file, headers included.
    for (int round = 0; round < 60; ++round)
    {
        juce::MemoryBlock damaged (bytes);
        // Every third round is cut to a random length, possibly zero bytes.
        if (round % 3 == 0)
            damaged.setSize ((size_t) random.nextInt ((int) bytes.getSize()));
        // One to seven bytes are overwritten. The size check keeps nextInt from being asked for a
        // number below zero when the cut left nothing.
        for (int flips = 0; flips < 1 + round % 7 && damaged.getSize() > 0; ++flips)
            static_cast<char*> (damaged.getData())[random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);
        auto file = folder.getFile().getChildFile ("damaged" + juce::String (round) + ".wav");
        file.replaceWithData (damaged.getData(), damaged.getSize());

        // Taken anew each round, since an earlier damaged file may have been accepted and have
        // changed both the state and the slot.
        const auto before = processor.parameters.copyState().toXmlString();
        const auto* slot = installed (1);
        const auto message = processor.importSample (1, file);
        if (message.isEmpty())
            continue;  // damage to the sample data alone can leave a valid one-shot
        EXPECT_TRUE (messages.contains (message)) << message;
        EXPECT_EQ (installed (1), slot);
        EXPECT_EQ (processor.parameters.copyState().toXmlString(), before);
    }
}

// A file cut off in a copy or a download still has its header's length; the frames it lacks
// would read as silence. Cut anywhere, it is refused; a short file that is whole imports.
TEST_F (SampleStateTest, AFileCutShortIsRefusedAndAWholeShortOneImports)
{
    // Stereo at 24 bits, with a different sine in each channel. As in writeWav, the file is
    // complete once the writer goes at the return.
    const auto flac = [this] (const juce::String& name, int frames)
    {
        auto file = folder.getFile().getChildFile (name + ".flac");
        juce::AudioBuffer<float> audio (2, frames);
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.3f * std::sin (0.01f * (float) i)), audio.setSample (1, i, 0.2f * std::sin (0.02f * (float) i));
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 48000, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    };
    // Writes the first bytes of a file, as many as keep returns for its full size, beside the
    // original under a new name. The extension stays, so a WAV and an AIFF cut can share a name.
    const auto cut = [] (const juce::File& file, const char* name, std::function<size_t (size_t)> keep)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto cutFile = file.getSiblingFile (name + file.getFileExtension());
        cutFile.replaceWithData (bytes.getData(), keep (bytes.getSize()));
        return cutFile;
    };

    const auto aiff = [this] (const juce::String& name, int frames)
    {
        auto file = folder.getFile().getChildFile (name + ".aiff");
        juce::AudioBuffer<float> audio (2, frames);
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.3f * std::sin (0.01f * (float) i)), audio.setSample (1, i, 0.2f * std::sin (0.02f * (float) i));
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 48000, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    };

    // Two seconds, well within the length limit, so a refusal below can only come from the missing
    // data.
    const auto wav = sine ("long", 48000, 96000);  // 8 bytes a frame
    const auto compressed = flac ("long", 96000);
    const auto apple = aiff ("long", 96000);  // 6 bytes a frame
    // With 8 bytes a frame, losing 100 bytes takes 12 whole frames and half of another, while
    // losing 3 leaves the last frame incomplete; both must be noticed. The uncut files and the
    // 300-frame one show that the check does not turn away whole files.
    const struct { juce::File file; const char* message; } cases[] = {
        { cut (wav, "300 bytes", [] (size_t) { return 300; }), unreadable },
        { cut (wav, "half", [] (size_t size) { return size / 2; }), unreadable },
        { cut (wav, "last frames missing", [] (size_t size) { return size - 100; }), unreadable },
        { cut (wav, "part of the last frame missing", [] (size_t size) { return size - 3; }), unreadable },
        { cut (apple, "part of the last frame missing", [] (size_t size) { return size - 2; }), unreadable },
        { apple, "" },
        { cut (compressed, "half", [] (size_t size) { return size / 2; }), unreadable },
        { sine ("short", 48000, 300), "" },
        { wav, "" },
        { compressed, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (processor.importSample (0, c.file), c.message) << c.file.getFileName();
}

TEST_F (SampleStateTest, ConditioningScalesLoudFilesAndFadesTheEdges)
{
    // At 48 kHz the 0.5 ms fades cover 24 frames at each end, so frame 100 lies clear of them and
    // shows the gain alone: a peak of 0.3 is left as it is.
    ASSERT_EQ (processor.importSample (0, sine ("quiet", 48000, 4800, 0.3f)), "");
    const auto* quiet = installed (0);
    ASSERT_NE (quiet, nullptr);
    EXPECT_EQ (quiet->frames(), 4800);
    EXPECT_EQ (quiet->left[0], 0.0f);  // the 0.5 ms fades start and end at zero
    EXPECT_NEAR (quiet->left[100], 0.3f * std::sin (1.0f), 1e-6);

    ASSERT_EQ (processor.importSample (1, sine ("loud", 48000, 4800, 1.5f)), "");
    // A peak of 1.5 is scaled by 0.4 and comes down to 0.6.
    EXPECT_NEAR (installed (1)->left[100], 0.4f * 1.5f * std::sin (1.0f), 1e-6);

    ASSERT_EQ (processor.importSample (2, sine ("mono", 44100, 4410, 0.5f, 1)), "");
    // A mono file fills both sides with the same samples, and the one-shot keeps the file's own
    // rate of 44100 Hz.
    EXPECT_EQ (installed (2)->left, installed (2)->right);
    EXPECT_EQ (installed (2)->sampleRate, 44100.0);

    // Channel n has the constant magnitude 0.1 * n, so the level tells which channel was taken:
    // 0.1 on the left and 0.2 on the right mean the first two, with nothing mixed in from the
    // other four.
    const auto sixChannels = writeWav ("six", 48000, 6, 480, [] (int ch, int i) { return 0.1f * (float) (ch + 1) * ((i % 2) ? 1.0f : -1.0f); });
    ASSERT_EQ (processor.importSample (0, sixChannels), "");
    EXPECT_NEAR (std::abs (installed (0)->left[240]), 0.1f, 1e-6);
    EXPECT_NEAR (std::abs (installed (0)->right[240]), 0.2f, 1e-6);
}

TEST_F (SampleStateTest, ImportSwitchesTheLayerToItsOneShotAsOneUndoStep)
{
    // Each value set here is one the import has to change: the layer mode, the octave and the
    // pitch tracking.
    processor.setParameterValue ("layerMode", 0.0f);
    processor.setParameterValue ("l2oct", -1.0f);
    processor.setParameterValue ("l2track", 1.0f);
    // Closes the setup as a step of its own; otherwise the undo below could take these settings
    // back together with the import.
    processor.commitParameterChanges();
    ASSERT_EQ (processor.importSample (1, sine ("Snare Tail", 48000, 4800)), "");

    EXPECT_EQ (value ("layerMode"), 1.0f);
    EXPECT_EQ (value ("l2on"), 1.0f);
    EXPECT_EQ (value ("l2user"), 1.0f);
    EXPECT_EQ (value ("l2track"), 0.0f);
    EXPECT_EQ (value ("l2transpose"), -12.0f);  // the octave was folded in
    EXPECT_EQ (processor.getSampleName (1), "Snare Tail");
    EXPECT_EQ (processor.getSampleName (0), "User one-shot");
    EXPECT_TRUE (processor.parameters.state.hasProperty ("sample1"));
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "Import one-shot");

    // A single undo must take back both the one-shot switch and the layer mode.
    processor.undoManager.undo();
    EXPECT_EQ (value ("l2user"), 0.0f);
    EXPECT_EQ (value ("layerMode"), 0.0f);
}

TEST_F (SampleStateTest, StoredOneShotsRoundTripAndDamagedOnesClearOnlyTheirLayer)
{
    ASSERT_EQ (processor.importSample (0, sine ("a", 48000, 4800)), "");
    ASSERT_EQ (processor.importSample (2, sine ("c", 96000, 9600)), "");
    auto state = processor.parameters.copyState();
    // A copy of the samples, not a pointer, to compare with what the second processor decodes.
    const auto storedA = *installed (0);

    TindralProcessor restored;
    restored.restoreSamples (state);
    ASSERT_NE (restored.userSamples[0].load(), nullptr);
    EXPECT_EQ (restored.userSamples[0].load()->left, storedA.left);
    EXPECT_EQ (restored.userSamples[0].load()->sampleRate, 48000.0);
    EXPECT_EQ (restored.userSamples[1].load(), nullptr);
    EXPECT_NE (restored.userSamples[2].load(), nullptr);

    // Decodes the stored text to bytes, lets edit change them and encodes them again in a copy of
    // the state. The text stays well formed, so the decoder has to find the fault in the contents.
    // The original state is left for the next case.
    const auto damage = [&state] (const std::function<void (juce::MemoryBlock&)>& edit)
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (state.getProperty (sampleKey (0)).toString());
        edit (blob);
        auto copy = state.createCopy();
        copy.setProperty (sampleKey (0), blob.toBase64Encoding(), nullptr);
        return copy;
    };
    // Replaces the text itself, for faults that lie in the encoding. JUCE's form is the byte
    // count, a dot and then the data.
    const auto withText = [&state] (const juce::String& text)
    {
        auto copy = state.createCopy();
        copy.setProperty (sampleKey (0), text, nullptr);
        return copy;
    };
    auto withoutSample = state.createCopy();
    withoutSample.removeProperty (sampleKey (0), nullptr);

    // The edits follow the blob's layout: magic at byte 0, frame count at 4, rate as a double at 8
    // and float samples from 16. Offset 16 + 40 is therefore the sample at index 10, and a blob of
    // 15 bytes is one short of its header.
    const std::vector<juce::ValueTree> damaged {
        damage ([] (juce::MemoryBlock& b) { b[0] = 0; }),                                         // magic
        damage ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 4); }),                       // size
        damage ([] (juce::MemoryBlock& b) { float big = 1.5f; b.copyFrom (&big, 16 + 40, 4); }),   // above full scale
        damage ([] (juce::MemoryBlock& b) { double r = 7999.0; b.copyFrom (&r, 8, 8); }),          // rate
        damage ([] (juce::MemoryBlock& b) { int n = 1; b.copyFrom (&n, 4, 4); }),                  // frame count
        damage ([] (juce::MemoryBlock& b) { b.setSize (15); }),
        withText ("2000000000.abcd"),  // a size the text cannot hold
        withText ("-16.abcd"),
        withText (juce::String::repeatedString ("A", 12000001)),
        withoutSample,
    };
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        // Fills the slots again before each case, so an empty layer 0 comes from the damaged state
        // and not from the case before.
        restored.restoreSamples (state);
        restored.restoreSamples (damaged[i]);
        EXPECT_EQ (restored.userSamples[0].load(), nullptr) << i;
        EXPECT_NE (restored.userSamples[2].load(), nullptr) << i;
    }
}

TEST_F (SampleStateTest, MutatedBlobsNeverCrashTheDecoder)
{
    ASSERT_EQ (processor.importSample (0, sine ("a", 48000, 480)), "");
    const auto text = processor.parameters.state.getProperty (sampleKey (0)).toString();
    juce::Random random (3);
    for (int round = 0; round < 500; ++round)
    {
        // Every fourth text is cut short, then one to five characters are replaced by ones from
        // code 33 to 122, which hits the size, the dot and the data alike.
        auto mutated = text;
        if (round % 4 == 0)
            mutated = mutated.substring (0, random.nextInt (mutated.length()));
        for (int flips = 0; flips < 1 + round % 5; ++flips)
        {
            // nextInt needs a range of at least 1. An emptied text gives position 0, and the
            // replacement then becomes its only character.
            const int at = random.nextInt (std::max (1, mutated.length()));
            mutated = mutated.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (33 + random.nextInt (90)))
                      + mutated.substring (at + 1);
        }
        // Most of the check is in what an accepted text may yield: at least two frames, equal
        // channels and finite samples within full scale. A refusal is just as good a result.
        if (auto sample = sampleblob::decode (mutated))
        {
            ASSERT_GE (sample->frames(), 2);
            ASSERT_EQ (sample->left.size(), sample->right.size());
            for (float x : sample->left)
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 1.0f);
        }
    }
}

TEST_F (SampleStateTest, RetiredOneShotsAreFreedOnlyWithNoBlockInFlight)
{
    // Raised by hand to stand for a block, so both imports must leave the retired one-shot alone.
    ++processor.samplesInUse;  // an audio block is reading the slots
    ASSERT_EQ (processor.importSample (0, sine ("first", 48000, 4800)), "");
    ASSERT_EQ (processor.importSample (0, sine ("second", 48000, 4800)), "");
    EXPECT_EQ (processor.ownedSamples.size(), 2u);
    --processor.samplesInUse;
    processor.collectRetiredSamples();
    ASSERT_EQ (processor.ownedSamples.size(), 1u);
    EXPECT_EQ (processor.ownedSamples[0].get(), installed (0));
}

TEST_F (SampleStateTest, AOneShotReplacedDuringABlockIsFreedLater)
{
    ASSERT_EQ (processor.importSample (0, sine ("first", 48000, 2400)), "");
    // The count drops again below without anything being collected, so both one-shots are still
    // owned until the timer's work runs.
    ++processor.samplesInUse;  // a block in flight: the import cannot free the first one-shot
    ASSERT_EQ (processor.importSample (0, sine ("second", 48000, 2400)), "");
    --processor.samplesInUse;
    EXPECT_EQ (processor.ownedSamples.size(), 2u);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    // The block has to run first: it moves the engine to the state with the second one-shot, after
    // which nothing refers to the first.
    processor.prepareToPlay (48000.0, 256);
    processor.processBlock (buffer, midi);
    processor.applyPendingChanges();  // the message thread's timer
    EXPECT_EQ (processor.ownedSamples.size(), 1u);
}

// prepareToPlay takes a fresh snapshot for the engine to fall back on. A change that retires its
// one-shot and is still under way when the next block starts must not have freed it.
TEST_F (SampleStateTest, ASnapshotTakenByPrepareKeepsItsOneShotsAlive)
{
    // One second a channel: large enough that freed memory goes back to the system.
    ASSERT_EQ (processor.importSample (0, sine ("first", 48000, 48000)), "");
    processor.prepareToPlay (48000.0, 256);  // before any block

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 10, 0.9f);
    buffer.setSample (1, 10, 0.9f);
    {
        // While this object lives, completeParams keeps handing out the snapshot from before the
        // change. Its scope ends before the second block, which can then take up the new state.
        const TindralProcessor::StateChange change (processor);
        ASSERT_EQ (processor.importSample (0, sine ("second", 48000, 48000)), "");
        const auto& kept = processor.completeParams();
        ASSERT_NE (kept.layers[0].sample, installed (0));  // the change is still under way
        // Looks the address up among the owners without reading through it, so the test can ask
        // about a one-shot that might already be gone.
        const auto owned = [this] (const tdr::UserSample* s)
        {
            return std::any_of (processor.ownedSamples.begin(), processor.ownedSamples.end(),
                                [s] (const auto& o) { return o.get() == s; });
        };
        for (const auto& layer : kept.layers)
            EXPECT_TRUE (layer.sample == nullptr || owned (layer.sample));
        processor.processBlock (buffer, midi);  // plays the kept one-shot on the hit
    }

    // Once a block has run on the new state, the first one-shot goes.
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.applyPendingChanges();
    ASSERT_EQ (processor.ownedSamples.size(), 1u);
    EXPECT_EQ (processor.ownedSamples[0].get(), installed (0));
}

TEST_F (SampleStateTest, ImportsWhileAudioRunsNeverFreeWhatABlockReads)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([this, &running]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; running; ++block)
        {
            // A burst of 50 loud frames every 12000, a quarter of a second at 48 kHz, keeps
            // triggering hits so that blocks really read the one-shots.
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, (i + block * 256) % 12000 < 50 ? 0.8f : 0.0f), buffer.setSample (1, i, 0.0f);
            processor.processBlock (buffer, midi);
        }
    });
    // Goes round the three layers, so from the fourth import on each replaces a one-shot that the
    // audio thread may be playing.
    for (int round = 0; round < 20; ++round)
    {
        ASSERT_EQ (processor.importSample (round % 3, sine ("take" + juce::String (round), 48000, 2400)), "");
        processor.collectRetiredSamples();
    }
    running = false;
    // The audio thread must have ended before this thread calls processBlock itself.
    audio.join();

    // The last block may have run on the snapshot from before the last import; the one-shots it
    // played go once a block has run on the new state.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.collectRetiredSamples();
    // One for each layer: the last three rounds, 17, 18 and 19, filled layers 2, 0 and 1, and the
    // 17 before them are freed.
    EXPECT_EQ (processor.ownedSamples.size(), 3u);
}

TEST_F (SampleStateTest, PreviewSpansTheSampleAndIsEmptyWithoutOne)
{
    std::vector<float> preview;
    processor.getUserPreview (0, preview, 64);
    EXPECT_EQ (preview, std::vector<float> (64, 0.0f));

    // The ramp climbs from -0.5 almost to 0. The loudest sample lies just after the fade-in, about
    // -0.4975, and becomes -1. The last tenth starts near -0.05, about 0.1 once scaled, which
    // stays below the 0.25 checked.
    ASSERT_EQ (processor.importSample (0, writeWav ("ramp", 48000, 2, 4800, [] (int, int i) { return -0.5f + (float) i / 9600.0f; })), "");
    processor.getUserPreview (0, preview, 10);
    ASSERT_EQ (preview.size(), 10u);
    EXPECT_FLOAT_EQ (preview[0], -1.0f);  // the largest magnitude, sign kept, scaled to 1
    EXPECT_LT (std::abs (preview[9]), 0.25f);
}
