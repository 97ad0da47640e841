// The render itself: the block loop every render shares, and a whole render from the input file
// to the output files.
#include "tools/render/Renderer.h"

#include "plugin/AudioFileCheck.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SafeFileWrite.h"
#include "tools/render/MidiExport.h"
#include "tools/render/NoteFollower.h"
#include "tools/render/Plot.h"
#include "tools/render/RendererCommon.h"
#include "tools/render/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace tdr::render
{

// Converts a copy of the file to seconds, then to whole samples, and merges the tracks into one
// sequence. runStream depends on the resulting time order, since it walks the events once from
// front to back.
juce::MidiMessageSequence midiEventsInSamples (const juce::MidiFile& file, double sampleRate)
{
    juce::MidiFile inSeconds (file);
    // The conversion needs the file's tempo events, so it has to run before the loop below drops
    // the meta events.
    inSeconds.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence events;
    for (int track = 0; track < inSeconds.getNumTracks(); ++track)
    {
        for (const auto* event : *inSeconds.getTrack (track))
        {
            if (event->message.isMetaEvent())
                continue;
            auto message = event->message;
            // Rounds to the nearest sample and lifts negative times to 0. An event at 0.5 s and
            // 48000 Hz lands on sample 24000.
            message.setTimeStamp ((double) std::llround (std::max (0.0, message.getTimeStamp() * sampleRate)));
            events.addEvent (message);  // keeps the sequence in time order
        }
    }
    return events;
}

//==============================================================================
juce::String runStream (juce::AudioProcessor& processor, const Stream& stream)
{
    jassert (stream.blockSize > 0 && stream.read && stream.write);

    // Read once before the loop. Both the total length and the number of samples dropped at the
    // start are based on this value, so they stay consistent for the whole run.
    const juce::int64 latency = std::max (0, processor.getLatencySamples());
    // The extra latency samples push the last of the delayed signal out. With 1000 input, 500 tail
    // and 100 latency samples, 1600 are processed and 1500 reach stream.write.
    const juce::int64 total = stream.inputLength + stream.tailLength + latency;
    // At least two channels, because stream.read fills channels 0 and 1 whatever the processor's
    // own layout is.
    const int numChannels = std::max ({ 2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels() });

    juce::AudioBuffer<float> storage (numChannels, stream.blockSize);
    juce::MidiBuffer midi;
    const int numEvents = stream.midi != nullptr ? stream.midi->getNumEvents() : 0;
    int nextEvent = 0;

    for (juce::int64 position = 0; position < total;)
    {
        // Looked at once per block, so a cancel takes effect at the next block boundary.
        // renderToFile compares this exact text, so the two must change together.
        if (stream.cancel != nullptr && stream.cancel->load())
            return "interrupted";

        // The last block may be shorter than blockSize: 1600 samples in blocks of 512 end with one
        // of 64.
        const int n = (int) std::min<juce::int64> (stream.blockSize, total - position);
        // Refers to the memory of `storage` instead of allocating, so `block` is valid only while
        // `storage` lives and keeps its size.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);
        // The storage still holds the previous block's output. Clearing it also supplies the
        // silence for the tail and for the part of a block that lies past the end of the input.
        block.clear();

        // How much of this block the input still covers. With 1000 input samples, the block at
        // position 768 takes 232 of them; past the end the difference is negative and the clamp
        // gives 0, so read is not called.
        const auto fromInput = (int) juce::jlimit<juce::int64> (0, n, stream.inputLength - position);
        if (fromInput > 0 && ! stream.read (block, position, fromInput))
            return "reading the input failed at sample " + juce::String (position);

        midi.clear();
        // nextEvent carries over from block to block, so each event is sent at most once. Events
        // at or after `total` are not sent at all.
        for (; nextEvent < numEvents; ++nextEvent)
        {
            const auto& message = stream.midi->getEventPointer (nextEvent)->message;
            const auto when = std::max<juce::int64> (0, std::llround (message.getTimeStamp()));
            // The event belongs to a later block, and since the sequence is in time order, so do
            // the ones behind it.
            if (when >= position + n)
                break;
            // The processor expects positions relative to the block: an event at sample 600 in the
            // block starting at 512 gets offset 88. The lower bound keeps the offset from going
            // negative.
            midi.addEvent (message, (int) std::max<juce::int64> (0, when - position));
        }

        // Works in place: after this call the block holds the output, and the input samples are
        // gone.
        processor.processBlock (block, midi);
        if (stream.afterBlock)
            stream.afterBlock();

        // The first `latency` samples only fill the processor's delay line.
        const auto skip = (int) juce::jlimit<juce::int64> (0, n, latency - position);
        // A block that lies wholly within the latency is not written. With a latency of 700 and
        // blocks of 512, the first block is dropped and the second skips 188 samples and writes
        // 324.
        if (skip < n && ! stream.write (block, skip, n - skip))
            return "writing the output failed";

        position += n;
        if (stream.progress)
            stream.progress ((double) position / (double) total);
    }

    return {};
}

//==============================================================================
namespace
{
// Checks every output before anything is rendered: where it goes, and that it overwrites neither
// an input nor another output (also through a link or another spelling of its path).
juce::String checkOutputFiles (const Options& options)
{
    const auto outputs = requestedOutputs (options);
    // Files are checked in the order of requestedOutputs, and the first problem found is the one
    // returned.
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& [option, file] = outputs[i];
        const auto what = option == "-o" ? juce::String ("the output file") : option;
        const auto path = file.getFullPathName();
        if (file.isDirectory())
            return (option == "-o" ? juce::String ("the output") : option) + " is a folder: " + path;
        if (options.input != juce::File() && isSameFile (options.input, file))
            return what + " must not be the input file: " + path;
        if (options.midiFile != juce::File() && isSameFile (options.midiFile, file))
            return what + " must not be the MIDI file: " + path;
        // Comparing only with the earlier entries covers each pair once and keeps a file from
        // being compared with itself.
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (outputs[j].second, file))
                return outputs[j].first + " and " + option + " name the same file: " + path;
        if (! file.getParentDirectory().isDirectory())
            return "cannot write " + path + ": the folder does not exist";
    }
    return {};
}

// Takes a snapshot of the processor, so it must run after the settings are applied and
// prepareToPlay has been called; otherwise the latency, threshold and parameter values would not
// be those of the render.
void startAnalysis (Analysis& analysis, TindralProcessor& processor, double sampleRate, juce::int64 inputLength, juce::int64 tailLength)
{
    analysis.sampleRate = sampleRate;
    analysis.inputLength = inputLength;
    // Latency is left out, because runStream drops those samples before they reach the output
    // meter. Input and output therefore share one time axis.
    analysis.timelineLength = inputLength + tailLength;
    analysis.latencySamples = processor.getLatencySamples();
    analysis.thresholdDb = processor.readParams().threshold;
    // Values are stored in plain units, which is how finishAnalysis and extraOutputBytes read them
    // back by id.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            analysis.parameterValues.push_back ({ ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()) });
    analysis.input.prepare (sampleRate, analysis.timelineLength);
    analysis.output.prepare (sampleRate, analysis.timelineLength);
}

// The stream's input and output also pass the analysis' meters, and the processor's observations
// are collected after every block.
void observeStream (Stream& stream, Analysis& analysis, TindralProcessor& processor)
{
    // The lambda captures a copy of the current read function before the assignment replaces it,
    // so it calls the original and not itself. stream.read and stream.write must therefore be set
    // before observeStream is called. The input is metered here because processBlock later
    // overwrites the same buffer.
    stream.read = [read = stream.read, &analysis] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
    {
        if (! read (block, position, n))
            return false;
        analysis.input.add (block, 0, n);
        return true;
    };
    // Sits behind the latency skip in runStream, so the meter sees the same sample range that goes
    // to the file.
    stream.write = [write = stream.write, &analysis] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        analysis.output.add (block, start, n);
        return write (block, start, n);
    };
    stream.afterBlock = [&analysis, &processor] { collectObservations (processor.observations, analysis); };
}

// Runs once after the block loop. The last hit has to be reported first so that the collection
// after it can pick it up, and the notes are followed last because they need the full set of hits
// and readings.
void finishAnalysis (Analysis& analysis, TindralProcessor& processor)
{
    processor.reportLastHit();
    collectObservations (processor.observations, analysis);
    // The constant applies only when the processor has no parameter with this id.
    float bendRange = bendRangeSemitones;
    for (const auto& [id, value] : analysis.parameterValues)
        if (id == "bendRange")
            bendRange = value;
    analysis.notes = followNotes (analysis.readings, analysis.hits, analysis.sampleRate, bendRange);
}

juce::String plotTitle (const Options& options)
{
    return options.input == juce::File() ? juce::String ("Built-in demo") : options.input.getFileName();
}

juce::String plotSubtitle (const Options& options, const Analysis& analysis)
{
    juce::StringArray parts;
    // options.preset indexes the preset table directly. applySettings has already refused a number
    // beyond the processor's program count by the time this runs.
    parts.add (options.preset >= 0 ? "preset " + juce::String (options.preset) + " " + tdr::presets[(size_t) options.preset].name
                                   : juce::String ("start-up sound"));
    for (const auto& setting : options.settings)
        parts.add (setting.id + "=" + formatNumber (setting.value));
    parts.add (formatNumber (analysis.sampleRate) + " Hz");
    // Length of the input alone, without the tail.
    parts.add (juce::String ((double) analysis.inputLength / analysis.sampleRate, 2) + " s");
    return parts.joinIntoString ("   ");
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so none ends up in the file.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The pointer to member says which extra output is wanted. The first three are compared by name
// and whatever remains is drawn as the plot, so a new entry in extraOutputs needs its own branch
// here.
juce::MemoryBlock extraOutputBytes (const Options& options, const juce::File Options::*file, const Analysis& analysis)
{
    const MidiTiming timing (analysis.sampleRate, options.tempo);
    // Looks a value up among the recorded parameters and rounds it, since notes, channels and bend
    // range are whole numbers. The fallback is used when the id is absent.
    const auto setting = [&analysis] (const char* id, int fallback)
    {
        for (const auto& [parameter, value] : analysis.parameterValues)
            if (parameter == id)
                return juce::roundToInt (value);
        return fallback;
    };
    // The note is chosen in this order: the command-line option when it is 0 or more, then the
    // midiHitNote parameter, then 36.
    if (file == &Options::hitsMidi)
        return midiFileBytes (hitsMidiFile (analysis.hits, timing, options.hitsNote >= 0 ? options.hitsNote : setting ("midiHitNote", 36),
                                            setting ("midiHitChannel", hitChannel)));
    if (file == &Options::notesMidi)
        return midiFileBytes (notesMidiFile (analysis.hits, analysis.readings, timing, setting ("midiNoteChannel", notesChannel),
                                             setting ("bendRange", 2)));
    if (file == &Options::report)
        return textBytes (reportJson (options, analysis));
    return plotPng (analysis, plotTitle (options), plotSubtitle (options, analysis));
}

// Writes each extra output to a temporary file beside it, to be moved into place with the audio.
juce::String writeExtraOutputs (const Options& options, const Analysis& analysis,
                                std::vector<std::unique_ptr<juce::TemporaryFile>>& written)
{
    for (const auto& extra : extraOutputs)
    {
        const auto& target = options.*extra.file;
        if (target == juce::File())
            continue;
        const auto bytes = extraOutputBytes (options, extra.file, analysis);
        auto temp = writeBesideTarget (target, bytes.getData(), bytes.getSize());
        if (temp == nullptr)
            return "cannot write " + target.getFullPathName();
        // The vector takes ownership. If a later output fails, the temporary files made so far are
        // deleted along with it and their targets stay as they were.
        written.push_back (std::move (temp));
    }
    return {};
}
} // namespace

// Checks the options, opens the input, sets up output and processor, runs the block loop, verifies
// the result, and only then moves files into place. Each early return leaves the cleanup to the
// destructors of the local objects.
juce::String renderToFile (const Options& options,
                           RenderReport& report,
                           std::function<void (double)> progress,
                           const std::atomic<bool>* cancel)
{
    // Clears what an earlier render left in the caller's report, its warnings included.
    report = RenderReport {};

    const auto& output = options.output;
    if (output == juce::File())
        return "no output file given";
    if (auto problem = checkOutputFiles (options); problem.isNotEmpty())
        return problem;
    if (options.blockSize < minBlockSize || options.blockSize > maxBlockSize)
        return "block size out of range: " + juce::String (options.blockSize);

    // Input: an audio file or the demo.
    juce::AudioFormatManager formats;
    registerSupportedFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    // Holds for the demo only; an input file replaces it with its own rate further down.
    double sampleRate = options.sampleRate;
    juce::int64 inputLength = 0;

    if (options.input != juce::File())
    {
        const auto path = options.input.getFullPathName();
        if (! options.input.exists())
            return "input file not found: " + path;
        if (! options.input.existsAsFile())
            return "the input is not a file: " + path;

        reader.reset (formats.createReaderFor (options.input));
        if (reader == nullptr)
            return "cannot read " + path + ": not a readable WAV, AIFF or FLAC file";
        // JUCE's WAV and AIFF readers never get past a frame larger than their buffer (5760 bytes).
        if (reader->numChannels < 1 || reader->numChannels > 64 || reader->bitsPerSample > 64 || reader->lengthInSamples < 0)
            return "cannot read " + path + ": the file is damaged";
        if (reader->sampleRate < minSampleRate || reader->sampleRate > maxSampleRate)
            return "cannot render " + path + ": unsupported sample rate " + formatNumber (reader->sampleRate) + " Hz";
        // An exact comparison, made only when the rate was asked for explicitly, so the default of
        // 48000 does not reject a 44100 Hz file.
        if (options.sampleRateGiven && options.sampleRate != reader->sampleRate)
            return "--rate " + formatNumber (options.sampleRate) + " does not match the input's " + formatNumber (reader->sampleRate)
                   + " Hz; files render at their own rate (resampling is not supported)";

        if (! holdsEveryFrame (formats, options.input))
            return "cannot read " + path + ": the file is cut short (its header promises "
                   + formatNumber ((double) reader->lengthInSamples / reader->sampleRate) + " s, the file ends before that)";

        sampleRate = reader->sampleRate;
        inputLength = reader->lengthInSamples;
    }
    else
    {
        demo = makeDemoPattern (sampleRate);
        inputLength = demo.getNumSamples();
    }

    // MIDI.
    juce::MidiMessageSequence midi;
    if (options.midiFile != juce::File())
    {
        const auto path = options.midiFile.getFullPathName();
        if (! options.midiFile.existsAsFile())
            return "MIDI file not found: " + path;

        juce::FileInputStream in (options.midiFile);
        juce::MidiFile file;
        if (! in.openedOk() || ! file.readFrom (in))
            return "cannot read " + path + ": not a standard MIDI file";
        // Must come after the input is opened, because the events are placed in samples at the
        // final rate.
        midi = midiEventsInSamples (file, sampleRate);
    }

    // Output: a temporary file next to the target, moved into place at the end. Until then an
    // existing output stays untouched, and the temporary file goes away with `temp` on failure.
    const auto outputPath = output.getFullPathName();
    // Declared before the stream and the writer, so it is destroyed after them: on an early return
    // the file is closed by the time it is deleted.
    juce::TemporaryFile temp (output, juce::TemporaryFile::useHiddenFile);
    auto fileStream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (fileStream->failedToOpen())
        return "cannot write " + outputPath + ": " + fileStream->getStatus().getErrorMessage();

    juce::WavAudioFormat wav;
    // The writer takes ownership of the stream only when it is created successfully. Until that is
    // known, fileStream keeps it, so a failure here does not leak it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), sampleRate, 2, options.bitDepth, {}, 0));
    if (writer == nullptr)
        return "cannot write a " + juce::String (options.bitDepth) + "-bit WAV file at " + formatNumber (sampleRate) + " Hz";
    // Kept to query status and position later. It is valid only as long as the writer exists.
    auto* rawStream = fileStream.release();  // the writer owns it now

    // The processor, set up like a host would: stereo in and out, preset and settings, prepare.
    // It starts without the user's saved defaults, so a render sounds the same on every machine.
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.setNonRealtime (true);
    const juce::AudioProcessor::BusesLayout stereo { { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } };
    if (! processor.setBusesLayout (stereo))
        return "the processor does not accept a stereo layout";

    // Comes before prepareToPlay, so the processor is prepared with its final parameters and the
    // latency read afterwards belongs to them.
    if (auto problem = applySettings (processor, options, report.warnings); problem.isNotEmpty())
        return problem;

    processor.setPlayConfigDetails (2, 2, sampleRate, options.blockSize);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    report.latencySamples = processor.getLatencySamples();

    Stream stream;
    stream.inputLength = inputLength;
    // Seconds to whole samples: 1.5 s at 44100 Hz gives 66150.
    stream.tailLength = (juce::int64) std::llround (options.tailSeconds * sampleRate);
    stream.blockSize = options.blockSize;
    stream.midi = &midi;
    stream.progress = std::move (progress);
    stream.cancel = cancel;

    if (reader != nullptr)
        stream.read = [&reader] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            // A mono file is copied to both channels; of more channels the first two are read.
            return reader->read (&block, 0, n, position, true, true);
        };
    else
        stream.read = [&demo] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            // runStream does not ask for samples beyond inputLength, which is the demo's length,
            // so the copy stays inside the buffer.
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, demo, ch, (int) position, n);
            return true;
        };

    juce::int64 written = 0;
    stream.write = [&writer, &written] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        // Counted so that the length in the finished file's header can be compared with it.
        written += n;
        return writer->writeFromAudioSampleBuffer (block, start, n);
    };

    // Shared, because on success it is handed to the caller in the report and outlives this
    // function.
    std::shared_ptr<Analysis> analysis;
    if (options.wantsAnalysis())
    {
        analysis = std::make_shared<Analysis>();
        startAnalysis (*analysis, processor, sampleRate, inputLength, stream.tailLength);
        // Wraps the read and write functions set above, so it has to come after both and before
        // runStream.
        observeStream (stream, *analysis, processor);
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A cancelled render returns the bare word, so the caller can tell it from a real failure. In
    // both cases the temporary file is discarded.
    if (auto problem = runStream (processor, stream); problem.isNotEmpty())
        return problem == "interrupted" ? problem : problem + " (" + outputPath + " was left unchanged)";
    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (analysis != nullptr)
    {
        // Runs while the processor is still prepared, because it asks for one more hit report
        // before the resources are released.
        finishAnalysis (*analysis, processor);
        if (analysis->lostObservations > 0)
            report.warnings.add (juce::String (analysis->lostObservations) + " hits or pitch analyses were lost; the MIDI files, report and plot miss them");
    }
    processor.releaseResources();

    // Flush while the stream can still report a failure (a full disk, for example); a write cut
    // short by a file-size limit can end without one, and shows as a file smaller than written.
    const bool flushed = writer->flush();
    // Status and size have to be taken before writer.reset(), which destroys the stream that
    // rawStream points to.
    const auto streamStatus = rawStream->getStatus();
    const bool whole = temp.getFile().getSize() >= rawStream->getPosition();
    // Closes the file, so that it can be read back and then moved.
    writer.reset();
    if (! flushed || ! whole || streamStatus.failed())
        return "cannot write " + outputPath + ": " + (streamStatus.failed() ? streamStatus.getErrorMessage() : juce::String ("write failed"));

    // Read the header back before replacing anything.
    {
        // The inner scope ends this reader before the move, so the temporary file is not held open
        // when it replaces the target.
        std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (temp.getFile()));
        if (check == nullptr || check->lengthInSamples != written || check->numChannels != 2)
            return "cannot write " + outputPath + ": the written file did not read back correctly";
    }

    // The extra outputs are all written to temporary files before the first target is replaced, so
    // a failure to write one still leaves the existing files untouched.
    std::vector<std::unique_ptr<juce::TemporaryFile>> extras;
    if (analysis != nullptr)
        if (auto problem = writeExtraOutputs (options, *analysis, extras); problem.isNotEmpty())
            return problem;

    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + outputPath;
    for (auto& extra : extras)
        if (! extra->overwriteTargetFileWithTemporary())
            return "cannot replace " + extra->getTargetFile().getFullPathName();

    // These fields are filled in only on success. The latency, the render time and the warnings
    // are set along the way and may be present after a failure.
    report.samplesWritten = written;
    report.sampleRate = sampleRate;
    report.analysis = std::move (analysis);
    return {};
}

juce::String progressBar (double fraction, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    // The bar rounds to the nearest mark while the percentage rounds down, so 100% shows only at
    // the very end. At width 30, a fraction of 0.5 gives 15 marks and " 50%", and 0.999 gives a
    // full bar with " 99%".
    const int filled = (int) std::lround (fraction * width);
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled) + "] "
           + juce::String ((int) std::floor (fraction * 100.0)).paddedLeft (' ', 3) + "%";
}

} // namespace tdr::render
