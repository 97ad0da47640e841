// The editor's cost under a display (run under xvfb-run): opening the window up to its first
// paint, one full repaint of each page and one refresh tick with JUCE's software renderer.
// --live-seconds=10 instead measures the open window's CPU while audio plays (a bare X server
// needs its window-manager atoms interned first, as a desktop would have them).
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <time.h>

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
        editor.paint (g);
        editor.paintOverChildren (g);
    }
}
BENCHMARK (paintSurface)->Arg (TindralEditor::layersPage)->Arg (TindralEditor::fxPage)->Arg (TindralEditor::settingsPage)->Unit (benchmark::kMillisecond);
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

// The open window's share of one core while audio plays: the editor on the desktop, an audio
// thread feeding drum hits in real time, and the message thread's CPU time over `seconds` per page.
void measureLiveEditor (double seconds)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.prepareToPlay (48000.0, 512);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; running; ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                const int t = (block * 512 + i) % 12000;
                const float x = 0.8f * std::exp (-(float) t / 900.0f) * std::sin (0.09f * (float) t);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    });

    TindralEditor editor (processor);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    for (int page = 0; page < 3; ++page)
    {
        editor.showPage (page);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const double cpuStart = threadCpuSeconds();
        while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
            juce::dispatchNextMessageOnSystemQueue (true) || (std::this_thread::sleep_for (std::chrono::milliseconds (1)), true);
        const double cpu = threadCpuSeconds() - cpuStart;
        std::printf ("open editor, page %d: %.1f %% of one core over %.0f s\n", page, 100.0 * cpu / seconds, seconds);
    }
    editor.removeFromDesktop();
    running = false;
    audio.join();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--live-seconds="))
        {
            measureLiveEditor (juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
            return 0;
        }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
