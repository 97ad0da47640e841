/*
 * Pins down the parameter list that hosts see: order, ids, names, types, ranges, defaults and
 * displayed texts. The expected list is written out by hand in three tables, and expectedOrder()
 * joins them, repeating the layer table once per layer with composed ids and names. The tests walk
 * that list beside the processor's own parameters, so adding, moving or changing a parameter has
 * to be mirrored in the tables. The remaining tests check value texts and the id tables that other
 * code uses for lookups.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The JUCE parameter class behind a row; kindOf() maps a live parameter to the same values.
enum class Kind { Float, Int, Bool, Choice };

// What a host should see of one parameter. Minimum, maximum, default and skew centre are plain
// values in the parameter's own units, not normalised ones.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
    float skewCentre;  // 0 = linear
};

// Host order of the global parameters around the three layer blocks.
const Row globalsBefore[] = {
    { "shadow", "Shadow", Kind::Float, 0, 100, 55, 0 },
    { "tightness", "Tightness", Kind::Float, 5, 99, 75, 0 },
    { "pitchLock", "Pitch Lock", Kind::Float, 0, 100, 55, 0 },
    { "snap", "Snap Attack", Kind::Float, 0, 100, 45, 0 },
    { "tone", "Color Tone", Kind::Float, 250, 7500, 2400, 2000 },
    { "distance", "Distance", Kind::Float, 0, 100, 35, 0 },
    { "width", "Stereo Width", Kind::Float, 0, 200, 125, 0 },
    { "mix", "Mix", Kind::Float, 0, 100, 100, 0 },
    { "output", "Output", Kind::Float, -12, 6, 0, 0 },
    { "gainMatch", "Gain Match", Kind::Bool, 0, 1, 1, 0 },
    { "delta", "Delta (shadow solo)", Kind::Bool, 0, 1, 0, 0 },
    { "threshold", "Threshold", Kind::Float, -60, -6, -44, 0 },
    { "layerMode", "Independent layer processing", Kind::Bool, 0, 1, 1, 0 },
    { "ghostGate", "Ghost Gate", Kind::Float, 0, 100, 0, 0 },
    { "bendRange", "MIDI Bend Range", Kind::Int, 0, 24, 2, 0 },
};

// Layer 1's block; layers 2 and 3 differ only in id, name, `on` and `tex` defaults.
const Row layerRows[] = {
    { "on", "On", Kind::Bool, 0, 1, 1, 0 },
    { "solo", "Solo", Kind::Bool, 0, 1, 0, 0 },
    { "tex", "Sound", Kind::Choice, 0, 175, 0, 0 },
    { "level", "Level", Kind::Float, 0, 100, 70, 0 },
    { "adsr", "ADSR", Kind::Bool, 0, 1, 0, 0 },
    { "attack", "Attack", Kind::Float, 0.1f, 1000, 2, 30 },
    { "decay", "Decay", Kind::Float, 5, 3000, 180, 250 },
    { "sustain", "Sustain", Kind::Float, 0, 100, 40, 0 },
    { "release", "Release", Kind::Float, 5, 5000, 250, 400 },
    { "oct", "Octave", Kind::Int, -2, 2, 0, 0 },
    { "transpose", "Transpose", Kind::Int, -24, 24, 0, 0 },
    { "fine", "Fine", Kind::Float, -100, 100, 0, 0 },
    { "tightness", "Tightness", Kind::Float, 5, 99, 75, 0 },
    { "pitchLock", "Pitch Lock", Kind::Float, 0, 100, 55, 0 },
    { "snap", "Snap", Kind::Float, 0, 100, 45, 0 },
    { "tone", "Tone", Kind::Float, 250, 7500, 2400, 2000 },
    { "distance", "Distance", Kind::Float, 0, 100, 35, 0 },
    { "width", "Width", Kind::Float, 0, 200, 125, 0 },
    { "low", "low", Kind::Float, -12, 12, 0, 0 },
    { "mid", "mid", Kind::Float, -12, 12, 0, 0 },
    { "high", "high", Kind::Float, -12, 12, 0, 0 },
    { "track", "Track input pitch", Kind::Bool, 0, 1, 0, 0 },
    { "user", "Use user sample", Kind::Bool, 0, 1, 0, 0 },
    { "root", "User sample root note", Kind::Int, 24, 96, 60, 0 },
    { "character", "Character", Kind::Choice, 0, 2, 0, 0 },
};

const Row globalsAfter[] = {
    { "compOn", "Compressor", Kind::Bool, 0, 1, 0, 0 },
    { "compAmt", "Compressor Amount", Kind::Float, 0, 100, 40, 0 },
    { "clipOn", "Clipper", Kind::Bool, 0, 1, 0, 0 },
    { "clipDrive", "Clipper Drive", Kind::Float, 0, 12, 3, 0 },
    { "satOn", "Saturator", Kind::Bool, 0, 1, 0, 0 },
    { "satDrive", "Saturation Drive", Kind::Float, 0, 18, 3, 0 },
    { "satMix", "Saturation Mix", Kind::Float, 0, 100, 30, 0 },
    { "limitOn", "Limiter", Kind::Bool, 0, 1, 0, 0 },
    { "limitCeil", "Limiter Ceiling", Kind::Float, -12, -0.1f, -1, 0 },
    { "limitRelease", "Limiter Release", Kind::Float, 10, 250, 80, 0 },
    { "pitchMode", "Pitch Mode", Kind::Choice, 0, 2, 2, 0 },
    { "pitchSmooth", "Pitch Smoothing", Kind::Float, 0, 200, 15, 40 },
    { "pitchHold", "Note Hold", Kind::Float, 0, 100, 35, 0 },
    { "pitchGlide", "Note Glide", Kind::Float, 0, 300, 0, 60 },
    { "pitchLow", "Lowest Note", Kind::Float, 40, 400, 45, 100 },
    { "pitchHigh", "Highest Note", Kind::Float, 200, 2000, 1100, 800 },
    { "pitchSens", "Pitch Sensitivity", Kind::Float, 0, 100, 50, 0 },
    { "compAttack", "Compressor Attack", Kind::Float, 0.1f, 100, 5, 10 },
    { "compRelease", "Compressor Release", Kind::Float, 10, 1000, 120, 150 },
    { "compRatio", "Compressor Ratio", Kind::Float, 1.5f, 20, 4, 4 },
    { "satMode", "Saturation Type", Kind::Choice, 0, 2, 0, 0 },
    { "trigger", "Trigger", Kind::Choice, 0, 2, 0, 0 },
    { "character", "Character", Kind::Choice, 0, 2, 0, 0 },
    { "midiOut", "MIDI Out", Kind::Choice, 0, 3, 0, 0 },
    { "midiHitNote", "MIDI Hit Note", Kind::Int, 0, 127, 36, 0 },
    { "midiHitChannel", "MIDI Hit Channel", Kind::Int, 1, 16, 10, 0 },
    { "midiNoteChannel", "MIDI Note Channel", Kind::Int, 1, 16, 1, 0 },
};

// Every row in host order; `storage` keeps the composed layer ids and names alive.
std::vector<Row> expectedOrder (std::vector<std::string>& storage)
{
    std::vector<Row> rows (std::begin (globalsBefore), std::end (globalsBefore));
    // The rows keep c_str() pointers into these strings, and a reallocation would move them and
    // leave the pointers dangling, above all for short strings held inside the string object. 25
    // rows times 3 layers make 75 rows with two strings each, so 150 slots are enough; a row added
    // to layerRows needs a larger count here.
    storage.reserve (2 * 75);
    for (int layer = 1; layer <= 3; ++layer)
    {
        for (auto row : layerRows)
        {
            // Copied first, because row.id is pointed at the composed id further down.
            const std::string key = row.id;
            if (key == "on")
                row.defaultValue = layer == 1 ? 1.0f : 0.0f;
            // The three layers start with different sounds: indices 0, 6 and 32.
            if (key == "tex")
                row.defaultValue = (float) std::array<int, 3> { 0, 6, 32 }[(size_t) layer - 1];
            // For layer 2 the row "tex" becomes the id "l2tex" and the name "Layer 2 Sound".
            storage.push_back ("l" + std::to_string (layer) + key);
            row.id = storage.back().c_str();
            storage.push_back ("Layer " + std::to_string (layer) + " " + row.name);
            row.name = storage.back().c_str();
            rows.push_back (row);
        }
    }
    rows.insert (rows.end(), std::begin (globalsAfter), std::end (globalsAfter));
    return rows;
}

// Finds the type by casting. Anything that is not a bool, int or choice parameter counts as Float,
// so a new parameter class would need its own case here.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
        return Kind::Bool;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)
        return Kind::Int;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        return Kind::Choice;
    return Kind::Float;
}

struct ParametersTest : ::testing::Test
{
    TindralProcessor processor;

    // The id must exist, because the lookup result is dereferenced directly.
    juce::RangedAudioParameter& param (const char* id) { return *processor.parameters.getParameter (id); }

    // Goes through the normalised value as a host does, so range conversion and rounding are part
    // of what is tested. The limit of 100 characters leaves the texts uncut.
    juce::String textAt (const char* id, float plain)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (plain), 100);
    }
};
} // namespace

TEST_F (ParametersTest, HostSeesEveryParameterInOrderWithItsRangeAndDefault)
{
    std::vector<std::string> storage;
    const auto expected = expectedOrder (storage);
    const auto& params = processor.getParameters();
    // 15 globals before the layers, 3 times 25 layer parameters and 27 globals after them make
    // 117. The sizes are asserted first, so the loop below cannot index past the end of either
    // list.
    ASSERT_EQ (params.size(), 117);
    ASSERT_EQ (expected.size(), 117u);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        // Positions in failure messages count from 1, while the index counts from 0.
        SCOPED_TRACE ("position " + std::to_string (i + 1) + " " + row.id);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (kindOf (p), row.kind);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        // JUCE stores the default normalised, so it is converted back to plain units; the
        // tolerance takes up the rounding of skewed ranges.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-4);
        // The skew centre is the plain value at the middle of the control's travel: tone runs from
        // 250 to 7500, yet 0.5 must give 2000.
        if (row.skewCentre > 0)
        {
            EXPECT_NEAR (p->convertFrom0to1 (0.5f), row.skewCentre, row.skewCentre * 1e-4);
        }
        else if (row.kind == Kind::Float)
        {
            // In JUCE a skew of 1 means a linear range.
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
        }
    }
}

TEST_F (ParametersTest, SoundChoicesListTheLibraryInRowOrder)
{
    auto& tex = dynamic_cast<juce::AudioParameterChoice&> (param ("l3tex"));
    // 176 entries give the indices 0 to 175, the same top index as the `tex` row's maximum. Saved
    // states hold the index, so the order matters as much as the count.
    ASSERT_EQ (tex.choices.size(), 176);
    EXPECT_EQ (tex.choices[0], "Crushed Leaves");
    EXPECT_EQ (tex.choices[175], "Resonant Zap");
    // Called through the base class, where these functions are public; AudioParameterChoice
    // overrides them privately. Layer 3's default is index 32.
    const juce::AudioProcessorParameter& host = tex;
    EXPECT_EQ (host.getText (host.getDefaultValue(), 100), "Cowbell 808");
}

TEST_F (ParametersTest, ValueTextsReadAsTheUserExpects)
{
    // Several pairs mark a change of format: the global tone switches to kHz while a layer's stays
    // in Hz, and release reads in seconds at 1500 ms. The gate texts fit -40 + 0.37 times the
    // amount, so 50 gives -21.5 dB and 100 gives -3 dB, while 0.4 already reads "Off". Note names
    // put 60 in octave 4, so 61 is C#4 and 36 is C2.
    const struct { const char* id; float plain; const char* text; } cases[] = {
        { "tone", 2400, "2.4 kHz" },       { "tone", 800, "800 Hz" },
        { "l1tone", 2400, "2400 Hz" },     { "l1attack", 2, "2.0 ms" },
        { "l1decay", 180, "180 ms" },      { "l1release", 1500, "1.50 s" },
        { "ghostGate", 50, "-21.5 dB" },   { "ghostGate", 0.4f, "Off" },
        { "ghostGate", 0.3f, "Off" },      { "ghostGate", 100, "-3 dB" },
        { "compRatio", 4, "4.0:1" },       { "limitRelease", 80, "80 ms" },
        { "pitchSmooth", 5, "5.0 ms" },    { "shadow", 55, "55 %" },
        { "output", -1.5f, "-1.5 dB" },    { "bendRange", 2, "2 st" },
        { "l2transpose", -7, "-7 st" },    { "l1oct", -2, "-2" },
        { "pitchHold", 35, "35 ct" },      { "l1fine", 12.5f, "12.5 ct" },
        { "l1root", 60, "60" },            { "pitchMode", 2, "Notes (sync)" },
        { "satMode", 2, "Tube" },          { "trigger", 2, "Tail Duck" },
        { "midiOut", 3, "Hits + Notes" },  { "midiHitNote", 36, "C2 (36)" },
        { "midiHitNote", 0, "C-1 (0)" },   { "midiHitNote", 127, "G9 (127)" },
        { "midiHitNote", 61, "C#4 (61)" }, { "midiHitChannel", 10, "10" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textAt (c.id, c.plain), c.text) << c.id << " at " << c.plain;
}

TEST (ParameterText, RoundsHalvesToEvenAndPicksUnits)
{
    // A value halfway between two integers goes to the even one, so 2.5 falls to 2 and 3.5 rises
    // to 4.
    EXPECT_EQ (paramText::percent (2.5f), "2 %");
    EXPECT_EQ (paramText::percent (3.5f), "4 %");
    // The unit depends on the value before rounding: 999.4 stays in ms, and exactly 1000 is the
    // first of these shown in seconds.
    EXPECT_EQ (paramText::time (999.4f), "999.4 ms");
    EXPECT_EQ (paramText::time (1000.0f), "1.00 s");
    EXPECT_EQ (paramText::tone (999.4f), "999 Hz");
    // Just above the range that reads "Off": -40 + 0.37 * 0.5 = -39.815.
    EXPECT_EQ (paramText::gate (0.5f), "-39.815 dB");
}

// getParameter returns null for an unknown id, so a misspelt or outdated table entry shows up here
// by name.
TEST (ParameterIds, TablesNameExistingParameters)
{
    TindralProcessor processor;
    for (int layer = 1; layer <= 3; ++layer)
    {
        for (auto* key : layerKeys)
            EXPECT_NE (processor.parameters.getParameter (layerParamId (layer, key)), nullptr) << key;
        for (auto* id : TindralProcessor::knobIds)
            EXPECT_NE (processor.parameters.getParameter (layerParamId (layer, id)), nullptr) << id;
    }
    // These entries are looked up as they stand, without layerParamId(), so they must already be
    // complete ids.
    for (auto* id : layerFields)
        EXPECT_NE (processor.parameters.getParameter (id), nullptr) << id;
    for (auto* id : TindralProcessor::settingIds)
        EXPECT_NE (processor.parameters.getParameter (id), nullptr) << id;
    // "character" is the last of the 25 layer keys, as in layerRows; an unknown key gives -1.
    EXPECT_EQ (layerKeyIndex ("character"), 24);
    EXPECT_EQ (layerKeyIndex ("bogus"), -1);
}
