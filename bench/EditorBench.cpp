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
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
