// The editor's cost under a display (run under xvfb-run): opening the window up to its first
// paint, one full repaint of each page and one refresh tick with JUCE's software renderer.
// --live-seconds=10 instead measures the open window's CPU, idle and while audio plays, at
// --zoom=75..200 (percent) and --display-scale=2 (the desktop's scale), the message loop waiting for
// events as a host's does (--polling-loop: looking every millisecond instead); a window larger than
// xvfb-run's screen needs a larger one: xvfb-run -a -s "-screen 0 2560x1700x24".
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/ScopePicture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
void renderWhole (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    benchmark::DoNotOptimize (image.getPixelAt (10, 10));
}

void openEditor (benchmark::State& state)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    for (auto _ : state)
    {
        TindralEditor editor (processor);
        renderWhole (editor);
    }
}
BENCHMARK (openEditor)->Unit (benchmark::kMillisecond);

void repaintPage (benchmark::State& state)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    TindralEditor editor (processor);
    editor.showPage ((int) state.range (0));
    for (auto _ : state)
        renderWhole (editor);
}
BENCHMARK (repaintPage)->Arg (TindralEditor::layersPage)->Arg (TindralEditor::fxPage)->Arg (TindralEditor::settingsPage)->Unit (benchmark::kMillisecond);

// One 60 Hz tick with live audio state, and the full repaint it asks for.
void tickAndRepaint (benchmark::State& state)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, (block % 24 == 0 && i < 64) ? 0.9f : 0.01f * std::sin (0.03f * (float) i)),
            buffer.setSample (1, i, buffer.getSample (0, i));
        processor.processBlock (buffer, midi);
    }

    TindralEditor editor (processor);
    editor.showPage ((int) state.range (0));
    for (auto _ : state)
    {
        editor.timerCallback();
        renderWhole (editor);
    }
}
BENCHMARK (tickAndRepaint)->Arg (TindralEditor::layersPage)->Arg (TindralEditor::fxPage)->Arg (TindralEditor::settingsPage)->Unit (benchmark::kMillisecond);

// The editor's own painting without its controls.
void paintSurface (benchmark::State& state)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    TindralEditor editor (processor);
    editor.showPage ((int) state.range (0));
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintSurface (g);
        editor.paintSurfaceOverChildren (g);
    }
}
BENCHMARK (paintSurface)->Arg (TindralEditor::layersPage)->Arg (TindralEditor::fxPage)->Arg (TindralEditor::settingsPage)->Unit (benchmark::kMillisecond);

// The scope picture's refresh, one frame of a moving drum loop (as the live audio gives it): the
// columns that moved are redrawn and the rows that changed repainted. Argument: the pixel scale in
// percent.
void scopeRefresh (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    ScopePicture picture (fxPageLayout::scopeArea);
    picture.setBounds (fxPageLayout::scopeWithEdges);
    picture.setColours (juce::Colours::lightgrey, juce::Colours::yellowgreen);
    picture.paintUnder = [] (juce::Graphics& g) { g.fillAll (juce::Colour (0xff101812)); };
    int frame = 0;
    picture.readTraces = [&frame] (int columns, float* inHighs, float* inLows, float* outHighs, float* outLows)
    {
        // 1.6 s across, a hit every 0.25 s decaying over 20 ms, a noisy tail on the output; 60 frames a second.
        const auto first = (std::int64_t) frame * columns / 96;
        for (int i = 0; i < columns; ++i)
        {
            const float t = 1.6f * (float) (first + i) / (float) columns;
            const float sinceHit = std::fmod (t, 0.25f);
            const float level = 0.8f * std::exp (-sinceHit / 0.02f);
            const float noise = 0.08f * std::abs (std::sin (7919.0f * t));
            inHighs[i] = level;
            inLows[i] = -level;
            outHighs[i] = std::min (1.0f, level * 1.2f + noise);
            outLows[i] = -std::min (1.0f, level * 1.2f + 0.7f * noise);
        }
        return first;
    };
    juce::Image target (juce::Image::ARGB, juce::roundToInt (1120 * scale), juce::roundToInt (800 * scale), true);
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (picture.getBounds());
        g.setOrigin (picture.getPosition());
        picture.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        ++frame;
        picture.refresh();
    }
}
BENCHMARK (scopeRefresh)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
} // namespace

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// A file of /proc, which reports no size, so it is read to its end; its nulls become line breaks.
juce::String procText (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::replace (text.begin(), text.end(), '\0', '\n');
    return juce::String (text);
}

// The X server that shows our windows (Xvfb under xvfb-run), found by its display argument; -1
// when it is not a process of this machine that we may read.
int xServerPid()
{
    const juce::String display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).upToFirstOccurrenceOf (".", false, false);
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const int pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        juce::StringArray args;
        args.addTokens (procText (entry.getChildFile ("cmdline")), "\n", {});
        if (args.size() > 1 && args[0].endsWith ("Xvfb") && args[1] == display)
            return pid;
    }
    return -1;
}

// User plus system CPU seconds of a process so far.
double processCpuSeconds (int pid)
{
    if (pid <= 0)
        return 0.0;
    const auto stat = procText (juce::File ("/proc/" + juce::String (pid) + "/stat"));
    juce::StringArray fields;
    fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
    fields.removeEmptyStrings();
    // After the name: state is field 0, utime field 11, stime field 12.
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) sysconf (_SC_CLK_TCK);
}

// The open window's share of one core per page, first idle (no audio), then while an audio thread
// feeds drum hits in real time: the message thread's CPU time and the X server's over `seconds`.
void measureLiveEditor (double seconds, float displayScale, int zoom, bool polling)
{
    if (displayScale != 1.0f)
        juce::Desktop::getInstance().setGlobalScaleFactor (displayScale);

    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.prepareToPlay (48000.0, 512);
    std::atomic<bool> running { true }, playing { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; running; ++block)
        {
            if (playing)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const int t = (block * 512 + i) % 12000;
                    const float x = 0.8f * std::exp (-(float) t / 900.0f) * std::sin (0.09f * (float) t);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }
                processor.processBlock (buffer, midi);
            }
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    });

    const int server = xServerPid();
    TindralEditor editor (processor);
    editor.setZoom (zoom);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    std::printf ("window %d x %d (zoom %d %%) at display scale %.2f%s\n", editor.getWidth(), editor.getHeight(), zoom, (double) displayScale,
                 server > 0 ? "" : " (X server not found: its share is not measured)");
    for (const bool withAudio : { false, true })
    {
        playing = withAudio;
        for (int page = 0; page < 3; ++page)
        {
            editor.showPage (page);
            // A host's message loop waits for the next event; the polling loop looks every millisecond.
            const auto runFor = [polling] (double milliseconds)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds)
                    if (! juce::dispatchNextMessageOnSystemQueue (polling) && polling)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
            };
            runFor (500.0);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const double cpuStart = threadCpuSeconds(), serverStart = processCpuSeconds (server);
            runFor (seconds * 1000.0);
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            const double cpu = threadCpuSeconds() - cpuStart, serverCpu = processCpuSeconds (server) - serverStart;
            std::printf ("%-10s %-8s editor %5.2f %%   X server %5.2f %%   together %5.2f %% of one core over %.0f s\n",
                         withAudio ? "audio" : "idle", page == 0 ? "LAYERS" : page == 1 ? "FX" : "SETTINGS",
                         100.0 * cpu / elapsed, 100.0 * serverCpu / elapsed, 100.0 * (cpu + serverCpu) / elapsed, elapsed);
            std::fflush (stdout);
        }
    }
    editor.removeFromDesktop();
    running = false;
    audio.join();
}
} // namespace

// A bare X server (xvfb-run) lacks a window manager's atoms; the editor tests' helper interns them.
void* primeWindowManagerAtoms();
void closeWindowManagerAtoms (void* display);

int runBench (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    double liveSeconds = 0.0;
    float displayScale = 1.0f;
    int zoom = 100;
    bool polling = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        if (arg.startsWith ("--live-seconds="))
            liveSeconds = value.getDoubleValue();
        else if (arg.startsWith ("--display-scale="))
            displayScale = juce::jlimit (0.5f, 4.0f, value.getFloatValue());
        else if (arg.startsWith ("--zoom="))
            zoom = value.getIntValue();
        else if (arg == "--polling-loop")
            polling = true;
    }
    if (liveSeconds > 0.0)
    {
        measureLiveEditor (liveSeconds, displayScale, zoom, polling);
        return 0;
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int main (int argc, char** argv)
{
    auto* atoms = primeWindowManagerAtoms();
    const int result = runBench (argc, argv);
    closeWindowManagerAtoms (atoms);
    return result;
}
