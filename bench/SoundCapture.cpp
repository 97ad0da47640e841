// Captures what every factory preset and both benchmark settings sound like at several sample
// rates and block sizes, or compares a fresh capture with one stored earlier, so a change meant
// only to make the engine faster can be shown to leave every output sample where it was. The
// presets are also played through the classic path, and one classic case moves its controls
// while it plays, so the ramps and the rarer branches of that path are pinned too.
//
//   build/bench/tindral_sound_capture write DIR     stores the renders in DIR
//   build/bench/tindral_sound_capture compare DIR   prints the largest difference of each render
//
// The material is the golden-render drum loop, the benchmark's hits, two seconds of silence (so
// layers fall silent and come back) and the renderer's demo pattern.
#include "BenchSettings.h"
#include "tests/plugin/DrumLoop.h"
#include "dsp/library/LibraryTable.h"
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
    std::function<void (TindralProcessor&, double seconds)> automate = {};  // before each block, if set
};

std::vector<int> rowsWhere (bool (*wanted) (const tdr::TextureInfo&))
{
    std::vector<int> rows;
    for (int row = 0; row < tdr::numTextures; ++row)
        if (wanted (tdr::textures[(size_t) row]))
            rows.push_back (row);
    return rows;
}

// The classic benchmark's settings with every control the classic path reads stepping to a new
// value every 0.2 s: sounds of each kind, octaves, envelopes, solo, trigger modes, characters.
void moveClassicControls (TindralProcessor& p, double seconds)
{
    static const auto loops = rowsWhere ([] (const tdr::TextureInfo& t) { return t.isTexture(); });
    static const auto hits = rowsWhere ([] (const tdr::TextureInfo& t) { return t.hit; });
    static const auto synths = rowsWhere ([] (const tdr::TextureInfo& t) { return t.synth; });
    const int step = (int) (seconds / 0.2);
    const auto cycle = [step] (int stride, int count) { return (float) ((step * stride) % count); };

    p.setParameterValue ("distance", cycle (37, 101));
    p.setParameterValue ("pitchLock", cycle (53, 101));
    p.setParameterValue ("width", cycle (71, 201));
    p.setParameterValue ("mix", 40.0f + cycle (29, 61));
    p.setParameterValue ("shadow", cycle (43, 101));
    p.setParameterValue ("snap", cycle (31, 101));
    p.setParameterValue ("tone", 250.0f + cycle (977, 7251));
    p.setParameterValue ("tightness", 5.0f + cycle (17, 95));
    p.setParameterValue ("threshold", -60.0f + cycle (7, 40));
    p.setParameterValue ("character", cycle (1, 3));
    p.setParameterValue ("trigger", (float) (step / 3 % 3));
    p.setParameterValue ("l1tex", (float) loops[(size_t) step % loops.size()]);
    p.setParameterValue ("l2tex", (float) hits[(size_t) step % hits.size()]);
    p.setParameterValue ("l3tex", (float) synths[(size_t) step % synths.size()]);
    p.setParameterValue ("l1oct", cycle (1, 5) - 2.0f);
    p.setParameterValue ("l3oct", cycle (3, 5) - 2.0f);
    p.setParameterValue ("l1adsr", cycle (1, 2));
    p.setParameterValue ("l3adsr", (float) (step / 2 % 2));
    p.setParameterValue ("l2level", cycle (41, 101));
    p.setParameterValue ("l2solo", step % 7 == 3 ? 1.0f : 0.0f);
    p.setParameterValue ("l1on", step % 5 == 4 ? 0.0f : 1.0f);
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int preset = 0; preset < tdr::numPresets; ++preset)
        all.push_back ({ "preset" + std::to_string (preset), [preset] (TindralProcessor& p) { p.loadPreset (preset); } });
    for (int preset = 0; preset < tdr::numPresets; ++preset)
        all.push_back ({ "preset" + std::to_string (preset) + "classic", [preset] (TindralProcessor& p)
                         {
                             p.loadPreset (preset);
                             p.setParameterValue ("layerMode", 0.0f);
                         } });
    all.push_back ({ "benchClassic", [] (TindralProcessor& p) { bench::configure (p, false); } });
    all.push_back ({ "benchLayer", [] (TindralProcessor& p) { bench::configure (p, true); } });
    all.push_back ({ "classicMoving", [] (TindralProcessor& p) { bench::configure (p, false); }, moveClassicControls });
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
        if (c.automate)
            c.automate (processor, start / s.rate);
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
