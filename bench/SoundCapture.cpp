// Captures what every factory preset and both benchmark settings sound like at several sample
// rates and block sizes, or compares a fresh capture with one stored earlier, so a change meant
// only to make the engine faster can be shown to leave every output sample where it was.
//
//   build/bench/tindral_sound_capture write DIR     stores the renders in DIR
//   build/bench/tindral_sound_capture compare DIR   prints the largest difference of each render
//
// The material is the golden-render drum loop, the benchmark's hits, two seconds of silence (so
// layers fall silent and come back) and the renderer's demo pattern.
#include "BenchSettings.h"
#include "tests/plugin/DrumLoop.h"
#include "plugin/FactoryPresets.h"
#include "tools/render/Renderer.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
juce::AudioBuffer<float> material (double rate)
{
    const auto drums = testaudio::drumLoop();
    const auto hits = bench::hitsEveryQuarterSecond();
    const auto demo = tdr::render::makeDemoPattern (rate);
    const int silence = (int) (2.0 * rate);
    juce::AudioBuffer<float> all (2, drums.getNumSamples() + hits.getNumSamples() + silence + demo.getNumSamples());
    all.clear();
    int at = 0;
    for (const auto* part : { &drums, &hits })
    {
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, at, *part, ch, 0, part->getNumSamples());
        at += part->getNumSamples();
    }
    at += silence;
    for (int ch = 0; ch < 2; ++ch)
        all.copyFrom (ch, at, demo, ch, 0, demo.getNumSamples());
    return all;
}

struct Case
{
    std::string name;
    std::function<void (TindralProcessor&)> setUp;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int preset = 0; preset < tdr::numPresets; ++preset)
        all.push_back ({ "preset" + std::to_string (preset), [preset] (TindralProcessor& p) { p.loadPreset (preset); } });
    all.push_back ({ "benchClassic", [] (TindralProcessor& p) { bench::configure (p, false); } });
    all.push_back ({ "benchLayer", [] (TindralProcessor& p) { bench::configure (p, true); } });
    return all;
}

struct Setting
{
    double rate;
    int block;
};
constexpr Setting settings[] = { { 44100.0, 512 }, { 48000.0, 64 }, { 48000.0, 512 }, { 48000.0, 1000 }, { 96000.0, 256 } };

juce::AudioBuffer<float> render (const Case& c, const Setting& s, const juce::AudioBuffer<float>& input)
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    c.setUp (processor);
    processor.prepareToPlay (s.rate, s.block);
    juce::AudioBuffer<float> audio (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += s.block)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (s.block, audio.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    return audio;
}

juce::File fileFor (const juce::File& dir, const Case& c, const Setting& s)
{
    return dir.getChildFile (c.name + "_" + std::to_string ((int) s.rate) + "_" + std::to_string (s.block) + ".f32");
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode != "write" && mode != "compare")
    {
        std::fprintf (stderr, "usage: tindral_sound_capture write|compare DIR\n");
        return 2;
    }
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    dir.createDirectory();

    double worst = 0.0;
    std::string worstName;
    for (const auto& s : settings)
    {
        const auto input = material (s.rate);
        double worstOfSetting = 0.0;
        for (const auto& c : cases())
        {
            const auto audio = render (c, s, input);
            const auto file = fileFor (dir, c, s);
            const size_t bytes = sizeof (float) * (size_t) audio.getNumSamples();
            if (mode == "write")
            {
                juce::FileOutputStream out (file);
                out.setPosition (0);
                out.truncate();
                for (int ch = 0; ch < 2; ++ch)
                    out.write (audio.getReadPointer (ch), bytes);
                continue;
            }
            juce::MemoryBlock stored;
            if (! file.loadFileAsData (stored) || stored.getSize() != 2 * bytes)
            {
                std::printf ("%s: no matching stored render\n", file.getFileName().toRawUTF8());
                worst = 1.0e9;
                continue;
            }
            const auto* reference = static_cast<const float*> (stored.getData());
            double difference = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const float a = audio.getSample (ch, i), b = reference[(size_t) ch * (size_t) audio.getNumSamples() + (size_t) i];
                    const double d = std::isfinite (a) && std::isfinite (b) ? std::abs ((double) a - b) : (a == b ? 0.0 : 1.0e9);
                    difference = std::max (difference, d);
                }
            if (difference > worstOfSetting)
                worstOfSetting = difference;
            if (difference > worst)
            {
                worst = difference;
                worstName = file.getFileName().toStdString();
            }
            if (difference > 0.0)
                std::printf ("  %-40s max |diff| %.3g\n", file.getFileName().toRawUTF8(), difference);
        }
        if (mode == "compare")
            std::printf ("%6.0f Hz, block %4d: largest difference over %zu renders %.3g\n", s.rate, s.block, cases().size(), worstOfSetting);
    }
    if (mode == "compare")
        std::printf ("largest difference %.3g%s%s\n", worst, worstName.empty() ? "" : " in ", worstName.c_str());
    return mode == "compare" && worst > 1.0e-6 ? 1 : 0;
}
