// The renderer's outputs beyond the audio: hits and notes as MIDI files, the report, the plot,
// and batches of files, checked against material made here with known hits and notes.
#include "../plugin/FileSizeLimit.h"
#include "RenderTestSupport.h"
#include "tools/render/Batch.h"
#include "tools/render/MidiExport.h"
#include "tools/render/NoteFollower.h"
#include "tools/render/Plot.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace tdr::render;
using namespace tdr::render::test;

namespace
{
// Material is synthesised at this rate unless a case brings its own, and the same constant turns
// seconds back into samples: 0.25 s is sample 12000.
constexpr double rate = 48000.0;
// Besides the render's block size, this is the lateness the strokes test allows a hit: less than
// one block after its true time.
constexpr int blockSize = 512;

// The ground truth for one drum hit. The level scales the burst, so levels compare directly with
// the order of the detected velocities.
struct Stroke
{
    double seconds;
    float level;
};

// Drum-like strokes: a 180 Hz burst that starts at full level and decays over 60 ms.
juce::AudioBuffer<float> strokes (const std::vector<Stroke>& list, double seconds)
{
    // Stereo with the same signal in both channels. A fraction of a sample in the length is cut
    // off.
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    // A new buffer holds no defined values, and the strokes below are added to what is there, so
    // it must start from silence.
    audio.clear();
    for (const auto& stroke : list)
    {
        // Rounded, because a product such as 1.013 * 48000 may land just below 48624 in floating
        // point and would lose a sample if truncated.
        const int start = (int) std::lround (stroke.seconds * rate);
        // A stroke is cut after 0.5 s, over eight decay times, when it has fallen to about e^-8.3
        // or 0.00024 of its level. The second condition stops a late stroke at the buffer's end.
        for (int i = 0; i < (int) (0.5 * rate) && start + i < audio.getNumSamples(); ++i)
        {
            // The phase of 0.3 makes the first sample about 0.3 of the level instead of zero, so
            // the onset is a jump at the exact start sample. The first crest follows about 1.1 ms
            // later at 0.98 of the level.
            const auto x = stroke.level * (float) (std::exp (-i / (0.06 * rate)) * std::sin (2.0 * M_PI * 180.0 * i / rate + 0.3));
            // Added, not set, because strokes less than 0.5 s apart overlap, as those at 0.25 s
            // and 0.62 s do.
            for (int ch = 0; ch < 2; ++ch)
                audio.addSample (ch, start + i, x);
        }
    }
    return audio;
}

// The ground truth for one note. Notes in a list must not overlap, since line() overwrites samples
// instead of mixing them.
struct LineNote
{
    // A MIDI note number, in equal temperament with 69 at 440 Hz.
    int note;
    double start, end;  // seconds
};

// A plucked line: each note a bright tone (six harmonics) with a 3 ms attack and a slow decay,
// faded out over 15 ms at its end, silence between the notes.
juce::AudioBuffer<float> line (const std::vector<LineNote>& notes, double seconds)
{
    // Unlike strokes(), the loops below don't stop at the buffer's end, so each note has to end
    // within the given seconds.
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    audio.clear();
    for (const auto& note : notes)
    {
        // Twelve semitones double the frequency: note 45 is 24 below 69, so 440 / 4 = 110 Hz.
        const double hz = 440.0 * std::pow (2.0, (note.note - 69) / 12.0);
        const int start = (int) std::lround (note.start * rate);
        const int length = (int) std::lround ((note.end - note.start) * rate);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            double x = 0.0;
            // Harmonic k has the amplitude 1/k, as in a sawtooth cut off after six. The sum stays
            // below 1.9, so with the factor 0.3 below a note peaks under 0.6 and cannot clip.
            for (int k = 1; k <= 6; ++k)
                x += std::sin (2.0 * M_PI * k * hz * t) / k;
            // Three factors: a linear rise over 3 ms, a decay with a time constant of 0.8 s, and a
            // linear fall over the last 720 samples. A 0.35 s note has decayed to about 0.65 when
            // its fade begins to count, so it ends by the fade and not by dying away.
            const double envelope = std::min (1.0, t / 0.003) * std::exp (-t / 0.8) * std::min (1.0, (length - i) / (0.015 * rate));
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, start + i, (float) (0.3 * envelope * x));
        }
    }
    return audio;
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot contain a fatal
// assertion. After a failure the caller goes on with whatever was parsed and should check the
// number of notes before indexing.
juce::MidiFile readMidi (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // The file is parsed only if it opened; either failure names its path.
    EXPECT_TRUE (in.openedOk() && midi.readFrom (in)) << file.getFullPathName();
    return midi;
}

juce::MidiFile parseMidi (const juce::MemoryBlock& bytes)
{
    // The stream reads the caller's bytes in place, without a copy. That suits a temporary block
    // passed in the call, which lives until the parse has returned.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile midi;
    EXPECT_TRUE (midi.readFrom (in));
    return midi;
}

// One note-on with its matching note-off, in the units the detector reports, so expected and
// parsed positions compare without conversion.
struct ParsedNote
{
    // The end is negative if the file has no matching note-off, which fails any comparison with a
    // real end.
    double start, end;  // samples at the render's rate
    int note, velocity, channel;
};

// The notes of a file, with their times converted through the file's own tempo to samples.
std::vector<ParsedNote> notesOf (juce::MidiFile midi, double sampleRate)
{
    // The file was passed by value, so only this copy changes to seconds. A caller that wants
    // times from its own file must convert that one itself, as the bend test does.
    midi.convertTimestampTicksToSeconds();
    std::vector<ParsedNote> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        // A copy again, as pairing changes the sequence. Without updateMatchedPairs() the
        // note-offs would not be linked and the ends could not be read.
        auto track = *midi.getTrack (t);
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* event = track.getEventPointer (i);
            if (! event->message.isNoteOn())
                continue;
            // The missing note-off becomes -1 s, which is -48000 samples at 48 kHz.
            const double end = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : -1.0;
            notes.push_back ({ event->message.getTimeStamp() * sampleRate, end * sampleRate, event->message.getNoteNumber(),
                               (int) event->message.getVelocity(), event->message.getChannel() });
        }
    }
    return notes;
}

// Returns a void value if the text does not parse. Looking up a member then gives void too, so
// callers test for a null array before they use it.
juce::var readJson (const juce::File& file)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (file.loadFileAsString(), parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return parsed;
}

// The common base for renders here: one file in, one out and a 0.2 s tail. Tests add the extra
// outputs and settings they need.
Options renderOptions (const juce::File& input, const juce::File& output)
{
    Options options;
    options.input = input;
    options.output = output;
    options.tailSeconds = 0.2;
    options.blockSize = blockSize;
    return options;
}
} // namespace

//==============================================================================
TEST (RenderLoudness, ReadsAReferenceToneAndGatesQuietParts)
{
    // A 1 kHz sine at -20 dBFS in both channels reads -20 LUFS. Silence and parts more than
    // 10 LU quieter are gated out; only the blocks across the end of the tone, partly quiet,
    // still count and pull the reading down a little. Under 400 ms there is no reading.
    struct Case
    {
        const char* name;
        double sampleRate;
        double toneSeconds, quietSeconds;
        float quietLevel;
        // Minus infinity stands for no reading at all.
        double expected;
    };
    // With 400 ms blocks every 100 ms, as ITU-R BS.1770 has them, 3 s of tone fill 27 blocks.
    // Three more straddle its end with 3/4, 1/2 and 1/4 of the energy. The mean is 28.5 / 30 =
    // 0.95, or -0.22 dB, hence -20.22. The quiet level 0.01 is 20 dB below the tone but far above
    // -70 LUFS, so that case needs the relative gate.
    const Case cases[] = {
        { "tone", 48000.0, 3.0, 0.0, 0.0f, -20.0 },
        { "tone at 44.1 kHz", 44100.0, 3.0, 0.0, 0.0f, -20.0 },
        { "tone at 96 kHz", 96000.0, 3.0, 0.0, 0.0f, -20.0 },
        { "tone and silence", 48000.0, 3.0, 5.0, 0.0f, -20.22 },
        { "tone and a quiet part", 48000.0, 3.0, 3.0, 0.01f, -20.21 },
        { "too short", 48000.0, 0.3, 0.0, 0.0f, -INFINITY },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int tone = (int) (c.toneSeconds * c.sampleRate);
        juce::AudioBuffer<float> audio (2, tone + (int) (c.quietSeconds * c.sampleRate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // Amplitude 0.1 has a mean square of 0.005 in each channel. The two add up to 0.01,
            // which is -20 dB, and the K-weighting's gain near 1 kHz cancels the constant -0.691
            // in the loudness formula.
            const float level = i < tone ? 0.1f : c.quietLevel;
            const auto x = level * (float) std::sin (2.0 * M_PI * 1000.0 * i / c.sampleRate);
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }

        LoudnessMeter meter;
        meter.prepare (c.sampleRate);
        for (int start = 0; start < audio.getNumSamples(); start += 1000)  // in pieces, as renders feed it
            meter.add (audio, start, std::min (1000, audio.getNumSamples() - start));

        // A tolerance of 0.05 means nothing around minus infinity, so a missing reading is tested
        // on its own.
        if (std::isinf (c.expected))
            EXPECT_TRUE (std::isinf (meter.integratedLufs()));
        else
            EXPECT_NEAR (meter.integratedLufs(), c.expected, 0.05);
    }
}

// The waveform overview puts every sample of the timeline in its column, whatever pieces the
// render feeds it in.
TEST (RenderLoudness, OverviewColumnsCoverTheTimelineWhateverThePieces)
{
    constexpr int length = 10007;  // not a multiple of the columns
    juce::AudioBuffer<float> audio (2, length);
    // The sign alternates, so the magnitude is constant within each part and a column's expected
    // peak is simply its level. The step at 5000 shows samples put in a wrong column, and the
    // single 0.9 at the very end shows a last sample dropped or written past the columns.
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * (i == length - 1 ? 0.9f : i >= 5000 ? 0.5f : 0.1f));

    LevelMeter whole, pieces;
    whole.prepare (rate, length);
    pieces.prepare (rate, length);
    whole.add (audio, 0, length);
    // Piece lengths run 1, 4, 13, 40, 121, 364, 93, 280 and so on. The remainder plus one keeps
    // them between 1 and 1000, so the loop always advances and the pieces fall across column
    // borders at irregular places.
    for (int start = 0, piece = 1; start < length; start += piece, piece = piece * 3 % 1000 + 1)
        pieces.add (audio, start, std::min (piece, length - start));

    EXPECT_FLOAT_EQ (whole.peak(), 0.9f);
    // Compared exactly: even the rounding of the sums must not depend on how the audio was cut up.
    EXPECT_EQ (whole.columnPeaks(), pieces.columnPeaks());
    EXPECT_EQ (whole.columnRms(), pieces.columnRms());
    // Sample i belongs to column i * columns / length.
    std::vector<float> expected (LevelMeter::overviewColumns, 0.0f);
    for (int i = 0; i < length; ++i)
    {
        // The product is formed in 64 bits so that it cannot overflow for longer timelines. The
        // division rounds down, so index 10006 of 10007 still falls in the last column and not one
        // past it.
        auto& peak = expected[(size_t) ((juce::int64) i * LevelMeter::overviewColumns / length)];
        peak = std::max (peak, std::abs (audio.getSample (0, i)));
    }
    EXPECT_EQ (whole.columnPeaks(), expected);
    // No sample is smaller than 0.1 in magnitude, so no column's RMS can be either, apart from
    // rounding. A column that received nothing would read 0.
    for (const float level : whole.columnRms())
        EXPECT_GT (level, 0.09f);
}

//==============================================================================
TEST (RenderMidiFiles, HitsLandOnTheirSamplesAtAnyRateAndTempo)
{
    struct Case
    {
        double sampleRate, bpm;
        double tolerance;  // samples
    };
    // Hits come at least 50 ms apart (2400 samples at 48 kHz).
    const std::vector<juce::int64> positions { 0, 2401, 4801, 48000, 123457, 125857, 1000003 };

    // A quarter is 24000 samples at 48 kHz and 120 BPM, and 22050 at 44.1 kHz. Both fit the 32767
    // ticks a MIDI header can hold, so each sample can have its own tick. At 96 kHz and 60 BPM a
    // quarter is 96000 samples, so a tick spans almost 3 of them and rounding may be off by half
    // that, about 1.5.
    for (const auto c : { Case { 48000.0, 120.0, 0.0 }, Case { 44100.0, 120.0, 0.0 }, Case { 44100.0, 174.0, 1.0 },
                          Case { 96000.0, 60.0, 1.5 }, Case { 8000.0, 400.0, 1.0 } })
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.bpm) + " BPM");
        std::vector<tdr::ObservedHit> hits;
        // Velocities climb from 0.1 to 1.0 over the seven hits, so a velocity attached to the
        // wrong hit shows.
        for (size_t i = 0; i < positions.size(); ++i)
            hits.push_back ({ positions[i], 0.1f + 0.15f * (float) i, tdr::HitDetector::layers });

        const MidiTiming timing (c.sampleRate, c.bpm);
        // The notes go through the bytes of a real file and back, so what is checked is what
        // another program would read.
        const auto midi = parseMidi (midiFileBytes (hitsMidiFile (hits, timing, 38)));
        EXPECT_EQ (midi.getTimeFormat(), timing.ticksPerQuarter);

        juce::MidiMessageSequence tempos;
        midi.findAllTempoEvents (tempos);
        // Fatal, because the next line uses the first event.
        ASSERT_EQ (tempos.getNumEvents(), 1);
        // A file stores the tempo as whole microseconds per quarter, so it is not exact: 174 BPM
        // becomes 344828 microseconds, or 173.9998 BPM.
        EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), c.bpm, 0.01);

        // Each note lasts a sixteenth, or until the next hit.
        const auto notes = notesOf (midi, c.sampleRate);
        // A sixteenth is a quarter of 60 / bpm seconds: 6000 samples at 48 kHz and 120 BPM. There
        // the hit at 0 is cut at 2401 by the next one, while the hit at 4801 lasts its full length
        // to 10801.
        const double sixteenth = 15.0 / c.bpm * c.sampleRate;
        ASSERT_EQ (notes.size(), hits.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_NEAR (notes[i].start, (double) positions[i], c.tolerance + 1.0e-6) << "hit " << i;
            EXPECT_EQ (notes[i].note, 38);
            EXPECT_EQ (notes[i].channel, hitChannel);
            EXPECT_EQ (notes[i].velocity, midiVelocity (hits[i].velocity));
            // The last hit has no successor, so its limit is put far beyond any position and the
            // sixteenth decides.
            const double next = i + 1 < notes.size() ? notes[i + 1].start : 1.0e12;
            // One sample more than for the starts, as the end is rounded to a tick separately from
            // the start.
            EXPECT_NEAR (notes[i].end, std::min (notes[i].start + sixteenth, next), c.tolerance + 1.0) << "hit " << i;
        }
    }

    // The lowest velocity is 1 because a note-on with velocity 0 means note-off in MIDI. 0.5 * 127
    // = 63.5 rounds up to 64, and values above 1 are clamped.
    EXPECT_EQ (midiVelocity (0.0f), 1);
    EXPECT_EQ (midiVelocity (0.5f), 64);
    EXPECT_EQ (midiVelocity (1.3f), 127);
}

// A line the tracker reported: E2 on a hit, bent up then down; G2 on a hit after a quiet gap, in
// tune; A2 from the NOTES tracker without a hit, so without bends.
TEST (RenderMidiFiles, NotesAndBendsParseBackAsFollowed)
{
    const std::vector<tdr::ObservedHit> hits { { 1000, 0.8f }, { 20000, 0.5f } };
    std::vector<tdr::PitchReading> readings;
    const auto hz = [] (float note) { return 440.0f * std::pow (2.0f, (note - 69.0f) / 12.0f); };
    // The first reading comes 200 samples after the first hit, so a note that starts at 1000 can
    // only have taken its start from the hit.
    for (juce::int64 at = 1200; at < 52000; at += 256)
    {
        tdr::PitchReading r;
        r.position = at;
        // Closed from 18000 to 20000, which ends the first note before the second hit, and closed
        // again from 50000, which ends the last note before the readings run out.
        r.gateOpen = ! (at >= 18000 && at < 20000) && at < 50000;
        r.outcome = r.gateOpen ? tdr::PitchOutcome::followed : tdr::PitchOutcome::silent;
        if (at < 20000)
        {
            r.tracker = tdr::PitchTracker::glide;
            // On pitch, then 25 cents up, then 40 cents down. Each stays within half a semitone of
            // 40, so these are bends of one note and not new notes.
            r.hz = hz (at < 5000 ? 40.0f : at < 9000 ? 40.25f : 39.6f);
        }
        else if (at < 40000)
        {
            r.tracker = tdr::PitchTracker::glide;
            r.hz = hz (43.1f);
        }
        else
        {
            r.tracker = tdr::PitchTracker::notes;
            r.hz = hz (45.0f);
            r.note = 45;
        }
        readings.push_back (r);
    }

    // The follower's own result serves as the expected value. notesMidiFile() gets the same hits
    // and readings below, so the comparison shows whether writing the file loses or moves
    // anything.
    const auto followed = followNotes (readings, hits, rate);
    ASSERT_EQ (followed.size(), 3u);
    EXPECT_EQ (followed[0].start, 1000);
    EXPECT_EQ (followed[1].start, 20000);
    EXPECT_TRUE (followed[2].bends.empty());

    const MidiTiming timing (rate, 120.0);
    auto midi = parseMidi (midiFileBytes (notesMidiFile (hits, readings, timing, 3)));
    const auto parsed = notesOf (midi, rate);
    ASSERT_EQ (parsed.size(), followed.size());
    for (size_t i = 0; i < followed.size(); ++i)
    {
        // Exact, since at 48 kHz and 120 BPM a tick can stand for a single sample.
        EXPECT_DOUBLE_EQ (parsed[i].start, (double) followed[i].start);
        EXPECT_DOUBLE_EQ (parsed[i].end, (double) followed[i].end);
        EXPECT_EQ (parsed[i].note, followed[i].note);
        EXPECT_EQ (parsed[i].velocity, midiVelocity (followed[i].velocity));
        EXPECT_EQ (parsed[i].channel, 3);
    }

    // The bend range is set first; every bend comes at its sample with its value, and a note
    // without bends plays with the wheel centred.
    midi.convertTimestampTicksToSeconds();
    const auto& track = *midi.getTrack (0);
    std::vector<int> controllers;
    std::vector<std::pair<double, int>> bends;
    for (const auto* event : track)
    {
        if (event->message.isController())
            controllers.push_back (event->message.getControllerNumber());
        if (event->message.isPitchWheel())
            bends.push_back ({ event->message.getTimeStamp() * rate, event->message.getPitchWheelValue() });
    }
    // Controllers 101 and 100 select a registered parameter, 6 and 38 set its coarse and fine
    // value, and 101 and 100 again are the usual way to deselect it, so that later data entry
    // cannot alter the range.
    EXPECT_EQ (controllers, (std::vector<int> { 101, 100, 6, 38, 101, 100 }));
    std::vector<std::pair<double, int>> expected;
    for (const auto& note : followed)
    {
        // 8192 is the centre of the 14-bit wheel. Without this event the note would still sound
        // with the last bend of the note before it.
        if (note.bends.empty())
            expected.push_back ({ (double) note.start, 8192 });
        // The wheel spans 2 semitones each way, so a bend of 0.25 gives 8192 + 1024 = 9216 and one
        // of -0.4 gives 8192 - 1638 = 6554.
        for (const auto& bend : note.bends)
            expected.push_back ({ (double) bend.position, 8192 + (int) std::lround (bend.semitones / 2.0f * 8192.0f) });
    }
    EXPECT_EQ (bends, expected);
    // Keeps the comparison above from passing with two nearly empty lists.
    EXPECT_GE (bends.size(), 4u);
}

//==============================================================================
TEST (RenderOutputs, HitsOfKnownStrokesComeOutInOrderNearTheirTimesWithVelocitiesFollowingTheLevel)
{
    // Levels go up and down between 0.05 and 0.9, so velocities that merely rose or fell with time
    // would fail.
    const std::vector<Stroke> truth { { 0.25, 0.2f }, { 0.62, 0.7f }, { 1.013, 0.05f }, { 1.4, 0.45f }, { 1.77, 0.9f }, { 2.2, 0.3f } };
    ScratchFolder scratch;
    writeAudio (scratch.file ("strokes.wav"), strokes (truth, 2.6), rate, 24);

    // Both processing paths; the limiter's latency (the layer path's only: the classic path has no
    // limiter) must not move the times.
    for (const bool layerPath : { true, false })
    {
        SCOPED_TRACE (layerPath ? "layer path" : "classic path");
        auto options = renderOptions (scratch.file ("strokes.wav"), scratch.file ("out.wav"));
        options.hitsMidi = scratch.file ("hits.mid");
        options.report = scratch.file ("report.json");
        options.settings = { { "layerMode", layerPath ? 1.0f : 0.0f }, { "limitOn", 1.0f } };

        RenderReport report;
        ASSERT_EQ (renderToFile (options, report), "");
        // Latency has to be present on the layer path, or the timing checks below would prove
        // nothing about compensation.
        ASSERT_EQ (report.latencySamples > 0, layerPath);

        const auto hits = notesOf (readMidi (options.hitsMidi), rate);
        ASSERT_EQ (hits.size(), truth.size());
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const double at = truth[i].seconds * rate;
            // A hit may not come before its stroke, apart from one sample of rounding.
            // Uncompensated latency would use up part of the one block allowed after it.
            EXPECT_GE (hits[i].start, at - 1.0) << "hit " << i;
            EXPECT_LT (hits[i].start, at + blockSize) << "hit " << i;
            // Each pair is compared, not only neighbours: a quieter stroke must give a strictly
            // lower velocity wherever it stands.
            for (size_t j = 0; j < hits.size(); ++j)
            {
                if (truth[j].level < truth[i].level)
                {
                    EXPECT_LT (hits[j].velocity, hits[i].velocity) << "hits " << j << " and " << i;
                }
            }
        }

        // The report says the same in seconds, and describes the render.
        const auto json = readJson (options.report);
        const auto* reported = json["hits"].getArray();
        // A missing list comes back as null, and the loop below would dereference it.
        ASSERT_NE (reported, nullptr);
        ASSERT_EQ (reported->size(), (int) hits.size());
        for (int i = 0; i < reported->size(); ++i)
        {
            // Half a sample of tolerance: seconds in the report must still identify the very
            // sample the MIDI file names.
            EXPECT_NEAR ((double) (*reported)[i]["time"] * rate, hits[(size_t) i].start, 0.5);
            EXPECT_EQ ((int) (*reported)[i]["midiVelocity"], hits[(size_t) i].velocity);
        }
        EXPECT_EQ ((int) json["latency"]["samples"], report.latencySamples);
        // The loudest stroke crests at about 0.98 of its level 0.9, so the true peak is near -1.1
        // dB against the -0.9 dB computed here. The tolerance covers that difference.
        EXPECT_NEAR ((double) json["levels"]["input"]["peakDb"], 20.0 * std::log10 (0.9), 0.3);
        EXPECT_LT ((double) json["levels"]["input"]["loudnessLufs"], -10.0);
        EXPECT_TRUE (json["levels"]["output"]["loudnessLufs"].isDouble());
        EXPECT_DOUBLE_EQ ((double) json["thresholdDb"], -44.0);
        EXPECT_DOUBLE_EQ ((double) json["settings"]["set"]["limitOn"], 1.0);
        EXPECT_DOUBLE_EQ ((double) json["settings"]["parameters"]["layerMode"], layerPath ? 1.0 : 0.0);
        // No preset was chosen, and the report says so with a null instead of a number.
        EXPECT_TRUE (json["settings"]["preset"].isVoid());
        EXPECT_EQ (json["input"].toString(), options.input.getFullPathName());
    }
}

// Runs one line through four combinations of path and tracker. Each must give the same notes at
// nearly the same times; only whether there are bends may differ.
TEST (RenderOutputs, TheNotesOfACleanLineAreRecovered)
{
    // The steps go both ways and span 2 to 8 semitones, with no note repeated, from 98 Hz (43) to
    // 196 Hz (55).
    const std::vector<int> pitches { 45, 48, 52, 50, 43, 47, 55 };
    std::vector<LineNote> truth;
    // A note starts every 450 ms and lasts 350, which leaves 100 ms of silence before the next.
    // The last ends at 3.25 s, inside the 3.6 s of audio.
    for (size_t i = 0; i < pitches.size(); ++i)
        truth.push_back ({ pitches[i], 0.2 + 0.45 * (double) i, 0.2 + 0.45 * (double) i + 0.35 });
    ScratchFolder scratch;
    writeAudio (scratch.file ("line.wav"), line (truth, 3.6), rate, 24);

    struct Case
    {
        const char* name;
        float layerMode, pitchMode;
        bool bends;
    };
    // The same pitchMode of 2 gives notes without bends when layerMode is 1, but notes with bends
    // when it is 0.
    for (const auto& c : { Case { "notes", 1.0f, 2.0f, false }, Case { "glide", 1.0f, 1.0f, true },
                           Case { "classic tracker", 1.0f, 0.0f, true }, Case { "classic path", 0.0f, 2.0f, true } })
    {
        SCOPED_TRACE (c.name);
        auto options = renderOptions (scratch.file ("line.wav"), scratch.file ("out.wav"));
        options.notesMidi = scratch.file ("notes.mid");
        options.settings = { { "layerMode", c.layerMode }, { "pitchMode", c.pitchMode } };
        RenderReport report;
        ASSERT_EQ (renderToFile (options, report), "");

        const auto notes = notesOf (readMidi (options.notesMidi), rate);
        ASSERT_EQ (notes.size(), truth.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE ("note " + std::to_string (i));
            EXPECT_EQ (notes[i].note, truth[i].note);
            EXPECT_EQ (notes[i].channel, notesChannel);
            EXPECT_NEAR (notes[i].start / rate, truth[i].start, 0.02);  // on the hit that began it
            EXPECT_GT (notes[i].end / rate, truth[i].end - 0.05);
            // At most 80 ms late, which is still before the next note starts 100 ms after this one
            // ends. The end may also come up to 50 ms early, because the note fades out.
            EXPECT_LT (notes[i].end / rate, truth[i].end + 0.08);
        }

        // The quantised modes bend by the tracker's deviation, which is small once a note settles.
        bool bent = false;
        // Bends are taken from the analysis in the report, where they are in semitones, not wheel
        // values.
        for (const auto& note : report.analysis->notes)
        {
            const auto middle = (note.start + note.end) / 2;
            float bendAtMiddle = 0.0f;
            // Bends come in time order, so the last one at or before the middle is the one in
            // force there. A note without any keeps 0.
            for (const auto& bend : note.bends)
                if (bend.position <= middle)
                    bendAtMiddle = bend.semitones;
            EXPECT_LT (std::abs (bendAtMiddle), 0.15f) << "note " << note.note;
            // One bent note is enough, and where no bends are expected not a single one may have
            // any.
            bent = bent || ! note.bends.empty();
        }
        EXPECT_EQ (bent, c.bends);
    }
}

TEST (RenderOutputs, ThePlotIsAFullSizePictureOfTheRender)
{
    ScratchFolder scratch;
    auto audio = strokes ({ { 0.3, 0.6f }, { 0.9, 0.3f }, { 1.5, 0.8f } }, 2.5);
    const auto tune = line ({ { 45, 0.2, 0.7 }, { 52, 1.0, 1.8 } }, 2.5);
    // The tones are mixed over the strokes, so the picture has both hits and notes to show.
    for (int ch = 0; ch < 2; ++ch)
        audio.addFrom (ch, 0, tune, ch, 0, audio.getNumSamples());
    writeAudio (scratch.file ("in.wav"), audio, rate, 24);

    auto options = renderOptions (scratch.file ("in.wav"), scratch.file ("out.wav"));
    options.plot = scratch.file ("plot.png");
    RenderReport report;
    ASSERT_EQ (renderToFile (options, report), "");

    const auto image = juce::ImageFileFormat::loadFrom (options.plot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), plotWidth);
    EXPECT_EQ (image.getHeight(), plotHeight);

    // Not blank: much of it differs from the background, in many colours.
    const auto background = image.getPixelAt (2, 2);
    std::set<juce::uint32> colours;
    int drawn = 0, total = 0;
    // Looks at every third pixel in both directions, a ninth of the picture, which is plenty for
    // shares and saves time.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3, ++total)
        {
            const auto pixel = image.getPixelAt (x, y);
            colours.insert (pixel.getARGB());
            drawn += pixel != background ? 1 : 0;
        }
    EXPECT_GT (drawn, total / 2);
    // A few flat colours and plain lines would stay far below this count; it takes shaded areas to
    // pass it.
    EXPECT_GT (colours.size(), 200u);
}

// On a disk that fills up while the plot is written, the render fails and every output the user
// had stays as it was, the audio that did fit included.
TEST (RenderOutputs, AWriteCutShortKeepsEveryPreviousOutput)
{
    ScratchFolder scratch;
    // Short on purpose: 0.2 s and the 0.2 s tail make about 115 KB of 24-bit stereo, less than the
    // picture, as the limit below requires.
    writeAudio (scratch.file ("in.wav"), strokes ({ { 0.05, 0.5f } }, 0.2), rate, 24);
    auto options = renderOptions (scratch.file ("in.wav"), scratch.file ("out.wav"));
    options.report = scratch.file ("report.json");
    options.plot = scratch.file ("plot.png");
    RenderReport report;
    ASSERT_EQ (renderToFile (options, report), "");
    const auto audio = fileBytes (options.output), json = fileBytes (options.report), picture = fileBytes (options.plot);
    // If the picture were not the largest file, no limit could let the audio through and still
    // stop the plot.
    ASSERT_GT (picture.getSize(), audio.getSize());
    ASSERT_GT (picture.getSize(), json.getSize());
    const auto names = scratch.names();

    options.preset = 12;  // what would be written differs
    {
        // Halfway between the two sizes: the new audio, as long as the first, fits under it, and
        // the plot does not. The failure thus comes after the audio was written in full.
        TINDRAL_LIMIT_FILE_SIZE (limit, (audio.getSize() + picture.getSize()) / 2);
        EXPECT_EQ (renderToFile (options, report), "cannot write " + options.plot.getFullPathName());
    }
    EXPECT_EQ (fileBytes (options.output), audio);
    EXPECT_EQ (fileBytes (options.report), json);
    EXPECT_EQ (fileBytes (options.plot), picture);
    EXPECT_EQ (scratch.names(), names);  // no temporary file left
}

// Analysis has to observe the render without touching it, so the outputs are compared byte for
// byte.
TEST (RenderOutputs, TheAudioIsBitIdenticalWithAndWithoutThem)
{
    ScratchFolder scratch;
    auto audio = strokes ({ { 0.1, 0.5f }, { 0.6, 0.9f } }, 1.5);
    const auto tune = line ({ { 40, 0.3, 1.2 } }, 1.5);
    for (int ch = 0; ch < 2; ++ch)
        audio.addFrom (ch, 0, tune, ch, 0, audio.getNumSamples());
    writeAudio (scratch.file ("in.wav"), audio, rate, 24);

    auto plain = renderOptions (scratch.file ("in.wav"), scratch.file ("plain.wav"));
    // At 32 bits a very small difference still reaches the file, where 16 or 24 bits might round
    // it away.
    plain.bitDepth = 32;
    plain.preset = 12;
    // Copied after the settings are made, so the two renders differ only in their output files.
    auto everything = plain;
    everything.output = scratch.file ("everything.wav");
    everything.hitsMidi = scratch.file ("h.mid");
    everything.notesMidi = scratch.file ("n.mid");
    everything.report = scratch.file ("r.json");
    everything.plot = scratch.file ("p.png");

    RenderReport report;
    ASSERT_EQ (renderToFile (plain, report), "");
    ASSERT_EQ (renderToFile (everything, report), "");
    // Makes sure the second render really analysed something; otherwise equal audio would say
    // little.
    EXPECT_FALSE (report.analysis->hits.empty());
    EXPECT_EQ (fileBytes (plain.output), fileBytes (everything.output));
}

//==============================================================================
TEST (RenderBatch, PlansARenderPerFileAndRefusesClashingNames)
{
    ScratchFolder scratch;
    // Covers an extension in capitals, a file that is not audio, a hidden file, and two files
    // called "a" in different folders.
    for (const auto* name : { "drums/b.wav", "drums/a.AIFF", "drums/notes.txt", "drums/.hidden.wav", "more/a.wav", "single.flac" })
    {
        scratch.file (name).getParentDirectory().createDirectory();
        // The content is not audio, yet these files are planned below: planning goes by names, and
        // reading comes with the render.
        scratch.file (name).replaceWithText ("x");
    }
    scratch.file ("empty").createDirectory();

    Options options;
    options.inputs = { scratch.file ("drums"), scratch.file ("more"), scratch.file ("single.flac"), scratch.file ("empty") };
    options.output = scratch.file ("out");
    options.plot = scratch.file ("out/plots");

    std::vector<BatchItem> items;
    ASSERT_EQ (planBatch (options, items), "");
    EXPECT_TRUE (scratch.file ("out/plots").isDirectory());

    // Two from drums, one from more, the single file, and one for the empty folder, which exists
    // only to carry its problem. The text file and the hidden file get no item.
    ASSERT_EQ (items.size(), 5u);
    const auto named = [] (const BatchItem& item) { return item.options.input.getFileName(); };
    EXPECT_EQ (named (items[0]), "a.AIFF");  // a folder's audio files in name order
    EXPECT_EQ (named (items[1]), "b.wav");
    EXPECT_EQ (named (items[2]), "a.wav");
    EXPECT_EQ (named (items[3]), "single.flac");
    // Outputs take the input's name with their own extension, so a.AIFF becomes a.wav and meets
    // the a.wav from the other folder.
    EXPECT_EQ (items[0].options.output, scratch.file ("out/a.wav"));
    EXPECT_EQ (items[0].options.plot, scratch.file ("out/plots/a.png"));
    EXPECT_EQ (items[0].options.report, juce::File());
    // Each item is an ordinary render of one file, ready for the single-file path.
    EXPECT_FALSE (items[0].options.batch);
    EXPECT_TRUE (items[0].problem.isEmpty());
    EXPECT_TRUE (items[2].problem.contains ("would replace")) << items[2].problem;  // more/a.wav after drums/a.AIFF
    EXPECT_TRUE (items[4].problem.contains ("no WAV, AIFF or FLAC files")) << items[4].problem;
}

TEST (RenderBatch, ABadFileIsReportedAndSkippedWhileTheOthersRender)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in");
    in.createDirectory();
    writeAudio (in.getChildFile ("a.wav"), strokes ({ { 0.1, 0.5f }, { 0.5, 0.8f } }, 0.8), rate, 24);
    // Mono at 44.1 kHz next to a stereo file at 48 kHz: one batch may mix formats.
    writeWav (scratch.file ("c.wav"), 44100.0, 1, 30000, 16);
    // The extension gets it into the plan and the content fails on reading. It sorts between the
    // good files, so c.wav shows that the batch carries on after a failure.
    in.getChildFile ("b.wav").replaceWithText ("not audio at all");

    // The library's batch: progress over the whole of it.
    Options options;
    options.tailSeconds = 0.1;
    options.inputs = { in, scratch.file ("c.wav") };
    options.output = scratch.file ("library");
    options.hitsMidi = scratch.file ("library");
    std::vector<BatchItem> items;
    ASSERT_EQ (planBatch (options, items), "");
    double last = 0.0;
    // Progress may never go back, and it must reach 1 although one of the three files fails.
    const auto results = renderBatch (items, {}, [&last] (double fraction)
    {
        EXPECT_GE (fraction, last);
        last = fraction;
    });
    EXPECT_DOUBLE_EQ (last, 1.0);
    // One result per item, in the order of the plan.
    ASSERT_EQ (results.size(), 3u);
    EXPECT_TRUE (results[0].problem.isEmpty()) << results[0].problem;
    EXPECT_TRUE (results[1].problem.contains ("cannot read")) << results[1].problem;
    EXPECT_TRUE (results[2].problem.isEmpty()) << results[2].problem;

    // The command line: the same, with every output, a message for the bad file and exit code 1.
    juce::ChildProcess process;
    // The same inputs and tail as the library's batch, so that the files can be compared below.
    ASSERT_TRUE (process.start (juce::StringArray { TINDRAL_RENDER_EXE, in.getFullPathName(), scratch.file ("c.wav").getFullPathName(),
                                                    "-o", scratch.file ("out").getFullPathName(), "--tail", "0.1", "--hits-midi",
                                                    scratch.file ("out/midi").getFullPathName(), "--notes-midi",
                                                    scratch.file ("out/midi").getFullPathName(), "--report", scratch.file ("out").getFullPathName(),
                                                    "--plot", scratch.file ("out").getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Reads until the program closes its output, before waiting for its exit. The other way round,
    // a full pipe could block the program for good.
    const auto text = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (120000));
    EXPECT_EQ ((int) process.getExitCode(), 1) << text;
    EXPECT_TRUE (text.contains ("b.wav: cannot read")) << text;
    EXPECT_TRUE (text.contains ("rendered 2 of 3 files")) << text;

    const auto out = scratch.file ("out");
    for (const auto* name : { "a.wav", "a.json", "a.png", "midi/a.hits.mid", "midi/a.notes.mid", "c.wav", "c.json", "c.png",
                              "midi/c.hits.mid", "midi/c.notes.mid" })
        EXPECT_TRUE (out.getChildFile (name).existsAsFile()) << name;
    // A file that fails leaves nothing behind, neither audio nor a report.
    EXPECT_FALSE (out.getChildFile ("b.wav").exists());
    EXPECT_FALSE (out.getChildFile ("b.json").exists());

    // Each file renders in the batch as it does on its own.
    EXPECT_EQ (fileBytes (out.getChildFile ("a.wav")), fileBytes (scratch.file ("library/a.wav")));
    EXPECT_EQ (fileBytes (out.getChildFile ("midi/a.hits.mid")), fileBytes (scratch.file ("library/a.hits.mid")));
    auto single = renderOptions (in.getChildFile ("a.wav"), scratch.file ("single.wav"));
    // renderOptions() sets 0.2 s; the batches used 0.1, and the files only match with equal tails.
    single.tailSeconds = 0.1;
    RenderReport report;
    ASSERT_EQ (renderToFile (single, report), "");
    EXPECT_EQ (fileBytes (single.output), fileBytes (out.getChildFile ("a.wav")));
}
