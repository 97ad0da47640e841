/*
 * Turns a list of files and folders into single renders and runs them one after another. planBatch
 * creates the output folders and gives each input an item with its own options and a weight in
 * samples; an input that cannot run keeps its item, with the reason as its problem. renderBatch
 * passes items without a problem to renderToFile and copies the other problems into their results.
 * The weights measure progress across the batch, so they have to stay above zero.
 */
#include "tools/render/Batch.h"

#include "plugin/AudioFileCheck.h"

#include <map>

namespace tdr::render
{
namespace
{
constexpr const char* audioExtensions = "wav;wave;aif;aiff;flac";

// A folder's audio files in name order; hidden files (a copier's leftovers, say) are left out.
juce::Array<juce::File> audioFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (! entry.isHidden() && ! file.getFileName().startsWithChar ('.') && file.hasFileExtension (audioExtensions))
            files.add (file);
    }
    // Directory iteration promises no order, so the sort is what makes repeated batches run alike.
    files.sort();
    return files;
}

juce::int64 samplesToRender (const juce::File& input, double tailSeconds)
{
    juce::AudioFormatManager formats;
    registerSupportedFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    // An unreadable file gets the smallest weight rather than an error, as this is just an
    // estimate for the progress.
    if (reader == nullptr)
        return 1;
    // Ten seconds at 48000 Hz with a one second tail weigh 480000 + 48000 = 528000. An empty file
    // without a tail would weigh 0, and a batch of such files would make renderBatch divide by
    // zero, hence the minimum of 1.
    return std::max<juce::int64> (1, reader->lengthInSamples + (juce::int64) (tailSeconds * reader->sampleRate));
}

BatchItem itemFor (const Options& options, const juce::File& input)
{
    BatchItem item;
    item.options = options;
    item.options.batch = false;
    item.options.inputs = { input };
    item.options.input = input;
    const auto name = input.getFileNameWithoutExtension();
    item.options.output = options.output.getChildFile (name + ".wav");
    for (const auto& extra : extraOutputs)
        if (options.*extra.file != juce::File())
            item.options.*extra.file = (options.*extra.file).getChildFile (name + extra.batchEnding);
    item.weight = samplesToRender (input, options.tailSeconds);
    return item;
}
} // namespace

juce::String planBatch (const Options& options, std::vector<BatchItem>& items)
{
    items.clear();
    for (const auto& folder : { options.output, options.hitsMidi, options.notesMidi, options.report, options.plot })
        if (folder != juce::File() && ! folder.isDirectory() && ! folder.createDirectory())
            return "cannot create the folder " + folder.getFullPathName();

    std::map<juce::String, juce::File> firstByName;  // two inputs of the same name would write the same files
    const auto add = [&] (const juce::File& input)
    {
        auto item = itemFor (options, input);
        const auto name = input.getFileNameWithoutExtension();
        // Names are compared without their extension, because kick.wav and kick.aif would both
        // become kick.wav. The first one keeps the name and later ones stay in the list with a
        // problem set.
        if (const auto first = firstByName.find (name); first != firstByName.end())
            item.problem = "skipped: its outputs would replace those of " + first->second.getFullPathName();
        else
            firstByName[name] = input;
        items.push_back (std::move (item));
    };

    for (const auto& input : options.inputs)
    {
        if (! input.isDirectory())
        {
            add (input);
            continue;
        }
        const auto files = audioFilesIn (input);
        if (files.isEmpty())
        {
            BatchItem empty;
            empty.options.input = input;
            empty.problem = "no WAV, AIFF or FLAC files in the folder " + input.getFullPathName();
            items.push_back (std::move (empty));
        }
        for (const auto& file : files)
            add (file);
    }
    return {};
}

std::vector<BatchResult> renderBatch (const std::vector<BatchItem>& items,
                                      std::function<void (const BatchResult&)> finished,
                                      std::function<void (double)> progress,
                                      const std::atomic<bool>* cancel)
{
    juce::int64 total = 0;
    for (const auto& item : items)
        total += item.weight;

    std::vector<BatchResult> results;
    juce::int64 done = 0;
    for (const auto& item : items)
    {
        if (cancel != nullptr && cancel->load())
            break;

        BatchResult result;
        result.input = item.options.input;
        result.problem = item.problem;
        if (result.problem.isEmpty())
        {
            const auto itemProgress = [&] (double fraction)
            {
                // With weights 100 and 300, the second item halfway through reports 100/400 + 0.5
                // * 300/400 = 0.625.
                if (progress)
                    progress ((double) done / (double) total + fraction * (double) item.weight / (double) total);
            };
            result.problem = renderToFile (item.options, result.report, itemProgress, cancel);
        }

        // Skipped and failed items count too, so the progress still reaches 1 when the last item
        // is through.
        done += item.weight;
        if (progress)
            progress ((double) done / (double) total);
        if (finished)
            finished (result);
        result.report.analysis.reset();  // a long batch would otherwise keep every file's
        results.push_back (std::move (result));
    }
    return results;
}

} // namespace tdr::render
