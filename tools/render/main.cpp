// tindral-render: offline rendering through the Tindral processor. See usageText() for the options.

#include "plugin/PluginProcessor.h"
#include "tools/render/Batch.h"
#include "tools/render/Console.h"
#include "tools/render/Renderer.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
using namespace tdr::render;

// Set by the signal handler and handed by address to the render calls; renderOne() and renderAll()
// read it again afterwards to choose the exit code.
std::atomic<bool> cancelRequested { false };

// Does nothing but store the flag, because very little is allowed inside a signal handler.
// Messages and the exit code are left to the normal flow of the program.
extern "C" void requestCancel (int)
{
    cancelRequested.store (true);
}

// The progress bar on a terminal, shown once the work has run for a moment (short renders stay
// quiet). Messages printed while it shows get lines of their own.
class ProgressLine
{
public:
    explicit ProgressLine (bool showBar) : enabled (showBar) {}

    void show (double fraction)
    {
        // The half second counts from the construction of this object, not from the first call.
        if (! enabled || juce::Time::getMillisecondCounterHiRes() - started < 500.0)
            return;
        const int percent = (int) (fraction * 100.0);
        // Progress may be reported far more often than the bar can change, so it is redrawn only
        // when the whole percent differs: 0.421 and 0.428 both give 42.
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        std::cerr << '\r' << progressBar (fraction) << std::flush;
    }

    void message (const juce::String& text)
    {
        // Leaves the bar's line first, so the text doesn't run on behind it. The next show() draws
        // a fresh bar below the message.
        end();
        std::cerr << "tindral-render: " << text << std::endl;
    }

    void end()
    {
        // -1 means that no bar stands on the current line. Only a bar that was drawn needs a
        // newline, so calling end() twice prints nothing more.
        if (shownPercent >= 0)
            std::cerr << '\n';
        shownPercent = -1;
    }

private:
    const bool enabled;
    const double started = juce::Time::getMillisecondCounterHiRes();
    int shownPercent = -1;
};

juce::String speed (double audioSeconds, double renderSeconds)
{
    // 10 seconds of audio rendered in 0.5 seconds gives "20.0x real time". A time of 0 cannot be
    // divided by and gets a word instead.
    return renderSeconds > 0.0 ? juce::String (audioSeconds / renderSeconds, 1) + "x real time" : juce::String ("instantly");
}

double audioSeconds (const RenderReport& report)
{
    // A report without a sample rate counts as 0 seconds.
    return report.sampleRate > 0.0 ? (double) report.samplesWritten / report.sampleRate : 0.0;
}

juce::String describe (const RenderReport& report, const Options& options)
{
    return "wrote " + options.output.getFullPathName() + " (" + juce::String (audioSeconds (report), 2) + " s, "
           + juce::String (juce::roundToInt (report.sampleRate)) + " Hz, "
           + (options.bitDepth == 32 ? juce::String ("32-bit float") : juce::String (options.bitDepth) + "-bit") + " stereo), "
           + speed (audioSeconds (report), report.renderSeconds);
}

juce::String describeExtras (const RenderReport& report, const Options& options)
{
    // Without an analysis there are no hits or notes to count, so the text is empty; renderOne()
    // skips the message in that case.
    if (report.analysis == nullptr)
        return {};

    juce::StringArray written;
    const auto name = [] (const juce::File& file) { return file.getFileName(); };
    if (options.hitsMidi != juce::File())
        written.add (name (options.hitsMidi) + " (" + juce::String (report.analysis->hits.size()) + " hits)");
    if (options.notesMidi != juce::File())
        written.add (name (options.notesMidi) + " (" + juce::String (report.analysis->notes.size()) + " notes)");
    for (const auto* file : { &options.report, &options.plot })
        if (*file != juce::File())
            written.add (name (*file));
    return "wrote " + written.joinIntoString (", ");
}

int renderOne (const Options& options, ProgressLine& progress)
{
    RenderReport report;
    const auto problem = renderToFile (options, report, [&progress] (double f) { progress.show (f); }, &cancelRequested);
    // Needed even though message() ends the bar as well: a quiet or silent finish prints no
    // message.
    progress.end();

    // Warnings and problems are printed even when quiet is set; only the success lines below are
    // held back.
    for (const auto& warning : report.warnings)
        progress.message ("warning: " + warning);

    if (problem.isNotEmpty())
    {
        progress.message (problem);
        // 130 is the shell convention for a program stopped by Ctrl-C, 128 plus signal number 2.
        // SIGTERM sets the same flag and gives the same code.
        return cancelRequested.load() ? 130 : 1;
    }

    if (! options.quiet)
    {
        progress.message (describe (report, options));
        if (report.analysis != nullptr)
            progress.message (describeExtras (report, options));
    }
    return 0;
}

int renderAll (const Options& options, ProgressLine& progress)
{
    std::vector<BatchItem> items;
    if (const auto problem = planBatch (options, items); problem.isNotEmpty())
    {
        progress.message (problem);
        return 1;
    }

    int failed = 0;
    bool warned = false;
    double audio = 0.0, rendering = 0.0;
    // Works on the counters above by reference; they are read once renderBatch() has returned. A
    // failed file leaves before the sums, so audio and rendering cover successful renders only.
    const auto finished = [&] (const BatchResult& result)
    {
        // Every render applies the same settings, so their warnings are shown once.
        if (! warned)
            for (const auto& warning : result.report.warnings)
                progress.message ("warning: " + warning);
        warned = warned || ! result.report.warnings.isEmpty();

        if (result.problem.isNotEmpty())
        {
            ++failed;
            progress.message (result.input.getFileName() + ": " + result.problem);
            return;
        }
        audio += audioSeconds (result.report);
        // Adds up each render's own time, so the speed in the summary is not measured from the
        // batch's start to its end.
        rendering += result.report.renderSeconds;
    };
    const auto results = renderBatch (items, finished, [&progress] (double f) { progress.show (f); }, &cancelRequested);
    progress.end();

    // Checked before the failures, so an interrupted batch returns 130 and prints no summary,
    // whatever failed earlier.
    if (cancelRequested.load())
    {
        progress.message ("interrupted");
        return 130;
    }
    // Failures bring the summary out even when quiet is set. With 10 results and 2 failures it
    // says "rendered 8 of 10 files" and ends in "; 2 failed".
    if (! options.quiet || failed > 0)
        progress.message ("rendered " + juce::String ((int) results.size() - failed) + " of " + juce::String (results.size())
                          + " files into " + options.output.getFullPathName() + " (" + juce::String (audio, 1) + " s of audio, "
                          + speed (audio, rendering) + ")" + (failed > 0 ? "; " + juce::String (failed) + " failed" : juce::String()));
    return failed > 0 ? 1 : 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const console::Utf8Output utf8Output;
    const auto arguments = console::utf8Arguments (argc, argv);
    // These pointers refer into the strings of arguments, which must stay alive and unchanged
    // while they are used.
    std::vector<const char*> argumentTexts;
    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.c_str());

    juce::StringArray args;
    Options options;
    auto badCommandLine = readCommandLine ((int) argumentTexts.size(), argumentTexts.data(), args);
    if (badCommandLine.isEmpty())
        badCommandLine = parseArguments (args, options);
    if (badCommandLine.isNotEmpty())
    {
        std::cerr << "tindral-render: " << badCommandLine << "\nTry 'tindral-render --help'." << std::endl;
        // 2 marks a bad command line, apart from 1 for a render that failed.
        return 2;
    }

    // Help and the preset list need no processor, so they finish before JUCE is started.
    switch (options.action)
    {
        case Options::Action::help:
            std::cout << usageText();
            return 0;

        case Options::Action::listPresets:
            std::cout << presetListText();
            return 0;

        case Options::Action::listParameters:
        case Options::Action::render:
            break;
    }

    // The processor expects a message manager for as long as it lives.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (options.action == Options::Action::listParameters)
    {
        TindralProcessor processor { TindralProcessor::UserFiles {} };
        std::cout << parameterListText (processor);
        return 0;
    }

    // Installed only now, just before rendering: until here Ctrl-C ends the program at once, from
    // here on it sets the flag the render calls are given.
    std::signal (SIGINT, requestCancel);
    std::signal (SIGTERM, requestCancel);

    ProgressLine progress (console::errorsGoToTerminal() && ! options.quiet);
    return options.batch ? renderAll (options, progress) : renderOne (options, progress);
}
