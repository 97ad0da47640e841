/*
 * Checks what loading a factory preset writes to the processor, what it leaves alone and how undo
 * takes it back. The fixture builds a fresh processor for each test, so every test starts from a
 * new instance's sound. Results are read as plain parameter values, as properties of the state
 * tree or as a normalised snapshot of all parameters. The undo tests depend on the exact order of
 * edit, load and undo calls.
 */
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct FactoryPresetsTest : ::testing::Test
{
    TindralProcessor processor;

    // Gives the plain value in the parameter's own units; the id must name an existing parameter,
    // because the pointer is dereferenced directly.
    float value (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Normalised values in host order, so two snapshots compare element by element.
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }
};
} // namespace

TEST_F (FactoryPresetsTest, NewInstanceStartsAtPresetOneWithNothingToUndo)
{
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (value ("l2tex"), 6.0f);
    EXPECT_FLOAT_EQ (value ("pitchLock"), 60.0f);
    // The starting sound differs from the parameter defaults (pitchLock defaults to 55, not 60),
    // yet setting it up must not leave an undo step.
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("preset"), 1);
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("schema"), 3);
}

TEST_F (FactoryPresetsTest, IndicesOutsideTheTableChangeNothing)
{
    const auto before = allValues();
    // Valid indices run from 0 to 75, so these are the nearest ones outside on either side.
    processor.loadPreset (76);
    processor.loadPreset (-1);
    EXPECT_EQ (allValues(), before);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

TEST_F (FactoryPresetsTest, InitTurnsLayersOffButKeepsTheirSounds)
{
    processor.setParameterValue ("l3tex", 40.0f);
    processor.loadPreset (0);
    EXPECT_EQ (value ("l2on"), 0.0f);
    EXPECT_EQ (value ("l3on"), 0.0f);
    EXPECT_EQ (value ("l2tex"), 6.0f);
    EXPECT_EQ (value ("l3tex"), 40.0f);
    EXPECT_EQ (value ("shadow"), 0.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (FactoryPresetsTest, LayerThreeOctaveBecomesTransposeAndSynthRowsTrack)
{
    processor.setCurrentProgram (36);  // "FM Glass Pluck": layer 3 is a synth row an octave up
    EXPECT_EQ (value ("l3transpose"), 12.0f);
    // The row's octave arrives as 12 semitones of transpose; a leftover octave here would count
    // the shift twice.
    EXPECT_EQ (value ("l3oct"), 0.0f);
    EXPECT_EQ (value ("l3track"), 1.0f);
    EXPECT_EQ (value ("l1track"), 0.0f);
    EXPECT_EQ (value ("l3tex"), 27.0f);
    EXPECT_NEAR (value ("l3level"), 60.0f, 1e-4);
    EXPECT_NEAR (value ("l3attack"), 0.5f, 1e-4);
    EXPECT_NEAR (value ("l1tone"), 6000.0f, 1e-2);
}

TEST_F (FactoryPresetsTest, EveryPresetSetsFixedLevelsAndResetsTheChain)
{
    for (int index = 0; index < tdr::numPresets; ++index)
    {
        SCOPED_TRACE (tdr::presets[(size_t) index].name);
        // Dirtied again for every preset, because the previous load has already reset these three.
        processor.setParameterValue ("limitOn", 1.0f);
        processor.setParameterValue ("mix", 20.0f);
        processor.setParameterValue ("l1user", 1.0f);
        processor.loadPreset (index);
        EXPECT_FLOAT_EQ (value ("l1level"), 72.0f);
        EXPECT_FLOAT_EQ (value ("l2level"), 35.0f);
        EXPECT_EQ (value ("limitOn"), 0.0f);
        EXPECT_EQ (value ("layerMode"), 1.0f);
        EXPECT_FLOAT_EQ (value ("mix"), 100.0f);
        EXPECT_FLOAT_EQ (value ("threshold"), -44.0f);
        EXPECT_EQ (value ("l1user"), 0.0f);
        EXPECT_NEAR (value ("ghostGate"), tdr::presets[(size_t) index].ghostGate, 1e-4);
    }
}

TEST_F (FactoryPresetsTest, PitchSettingsAndChainDetailsSurvive)
{
    // Each value differs from its parameter's default, so a load that reset one would show.
    const struct { const char* id; float plain; } userSettings[] = {
        { "pitchMode", 0 }, { "bendRange", 7 }, { "limitCeil", -3 }, { "pitchLow", 80 },
        { "compRatio", 8 }, { "l2root", 48 }, { "satMode", 1 },
    };
    for (const auto& s : userSettings)
        processor.setParameterValue (s.id, s.plain);
    processor.loadPreset (70);
    for (const auto& s : userSettings)
        EXPECT_NEAR (value (s.id), s.plain, 1e-3) << s.id;
}

TEST_F (FactoryPresetsTest, AnEditJustBeforeAPresetKeepsItsOwnUndoStep)
{
    processor.undoManager.beginNewTransaction();
    processor.setParameterValue ("shadow", 10.0f);  // not yet recorded by the tree's timer
    processor.loadPreset (5);
    // The first undo takes back only the preset, so the edited 10 returns; the second takes back
    // the edit and gives the starting 55.
    processor.undoManager.undo();
    EXPECT_NEAR (value ("shadow"), 10.0f, 1e-4);
    processor.undoManager.undo();
    EXPECT_NEAR (value ("shadow"), 55.0f, 1e-4);
}

TEST_F (FactoryPresetsTest, LoadingIsOneUndoableChangeOfTheTree)
{
    // Set without an undo manager, so this adds no step that would upset the last check.
    processor.parameters.state.setProperty ("userPresetName", "Mine", nullptr);
    processor.loadPreset (40);
    EXPECT_FALSE (processor.parameters.state.hasProperty ("userPresetName"));
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("preset"), 40);
    EXPECT_EQ (value ("l1tex"), 32.0f);

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (value ("l1tex"), 0.0f);
    EXPECT_FLOAT_EQ (value ("pitchLock"), 60.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}
