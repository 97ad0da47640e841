// tindral-render: offline rendering through the Tindral processor. See usageText() for the options.

#include "plugin/PluginProcessor.h"
#include "tools/render/Renderer.h"

#include <atomic>
#include <csignal>
#include <iostream>

#include <unistd.h>

namespace
{
std::atomic<bool> cancelRequested { false };

extern "C" void requestCancel (int)
{
    cancelRequested.store (true);
}

void printError (const juce::String& message)
{
    std::cerr << "tindral-render: " << message << std::endl;
}

juce::String describe (const tdr::render::RenderReport& report, const tdr::render::Options& options)
{
    const auto seconds = (double) report.samplesWritten / report.sampleRate;
    return "wrote " + options.output.getFullPathName() + " (" + juce::String (seconds, 2) + " s, "
           + juce::String (juce::roundToInt (report.sampleRate)) + " Hz, "
           + (options.bitDepth == 32 ? juce::String ("32-bit float") : juce::String (options.bitDepth) + "-bit") + " stereo)";
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace tdr::render;

    juce::StringArray args;
    Options options;
    auto badCommandLine = readCommandLine (argc, argv, args);
    if (badCommandLine.isEmpty())
        badCommandLine = parseArguments (args, options);
    if (badCommandLine.isNotEmpty())
    {
        printError (badCommandLine);
        std::cerr << "Try 'tindral-render --help'." << std::endl;
        return 2;
    }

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

    std::signal (SIGINT, requestCancel);
    std::signal (SIGTERM, requestCancel);

    // The bar appears on a terminal once a render has run for a moment; short renders stay quiet.
    const bool terminal = isatty (STDERR_FILENO) != 0 && ! options.quiet;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int shownPercent = -1;
    auto progress = [&] (double fraction)
    {
        if (! terminal || juce::Time::getMillisecondCounterHiRes() - started < 500.0)
            return;
        const int percent = (int) (fraction * 100.0);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        std::cerr << '\r' << progressBar (fraction) << std::flush;
    };
    auto endProgressLine = [&]
    {
        if (shownPercent >= 0)
            std::cerr << '\n';
    };

    RenderReport report;
    const auto problem = renderToFile (options, report, progress, &cancelRequested);
    endProgressLine();

    for (const auto& warning : report.warnings)
        std::cerr << "tindral-render: warning: " << warning << std::endl;

    if (problem.isNotEmpty())
    {
        printError (problem);
        return cancelRequested.load() ? 130 : 1;
    }

    if (! options.quiet)
        std::cerr << "tindral-render: " << describe (report, options) << std::endl;
    return 0;
}
