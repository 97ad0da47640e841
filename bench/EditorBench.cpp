// The editor's cost under a display (run under xvfb-run): opening the window up to its first
// paint, and one full repaint of each page with JUCE's software renderer.
#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <benchmark/benchmark.h>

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

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
