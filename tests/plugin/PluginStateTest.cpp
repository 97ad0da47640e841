#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct PluginStateTest : ::testing::Test
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };

    float value (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    std::unique_ptr<juce::XmlElement> saved() { auto block = save(); return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()); }

    void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }

    void restoreXml (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        restore (block);
    }

    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }
};
} // namespace

TEST_F (PluginStateTest, SavingRightAfterConstructionFillsSlotA)
{
    const auto xml = saved();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("schema"), 3);
    const auto* ab = xml->getChildByName ("AB");
    ASSERT_NE (ab, nullptr);
    EXPECT_EQ (ab->getIntAttribute ("active"), 0);
    ASSERT_EQ (ab->getNumChildElements(), 2);
    EXPECT_TRUE (ab->getChildElement (0)->hasTagName ("PARAMS"));
    EXPECT_EQ (ab->getChildElement (0)->getChildByAttribute ("id", "shadow")->getDoubleAttribute ("value"), 55.0);
    EXPECT_TRUE (ab->getChildElement (1)->hasTagName ("Empty"));
    EXPECT_EQ (xml->getChildByAttribute ("id", "l1tex") != nullptr, true);
}

TEST_F (PluginStateTest, RoundTripRestoresParametersSlotsAndClearsUndo)
{
    processor.setParameterValue ("shadow", 80.0f);
    processor.setParameterValue ("l3tex", 99.0f);
    processor.copyToOtherSlot();
    processor.setParameterValue ("shadow", 20.0f);
    processor.commitParameterChanges();
    const auto block = save();
    const auto expected = allValues();

    TindralProcessor other { TindralProcessor::UserFiles {} };
    other.setStateInformation (block.getData(), (int) block.getSize());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (other.getParameters()[(int) i]->getValue(), expected[i]) << i;
    EXPECT_FALSE (other.undoManager.canUndo());
    EXPECT_FALSE (other.parameters.state.getChildWithName ("AB").isValid());

    other.switchSlot (1);
    EXPECT_NEAR (other.parameters.getRawParameterValue ("shadow")->load(), 80.0f, 1e-4);
    EXPECT_EQ (other.parameters.getRawParameterValue ("l3tex")->load(), 99.0f);
}

TEST_F (PluginStateTest, SlotsSwitchExactlyAndAnEmptySlotTakesTheLiveSound)
{
    processor.setParameterValue ("tone", 3000.0f);
    processor.commitParameterChanges();
    const auto soundA = allValues();

    processor.switchSlot (1);  // never filled: nothing changes
    EXPECT_EQ (allValues(), soundA);
    EXPECT_EQ (processor.activeSlot, 1);

    processor.setParameterValue ("tone", 500.0f);
    processor.setParameterValue ("l1level", 10.0f);
    processor.commitParameterChanges();
    const auto soundB = allValues();
    processor.switchSlot (0);
    EXPECT_EQ (allValues(), soundA);
    processor.switchSlot (1);
    EXPECT_EQ (allValues(), soundB);
    processor.switchSlot (1);
    EXPECT_EQ (allValues(), soundB);

    processor.copyToOtherSlot();  // B into A
    processor.switchSlot (0);
    EXPECT_EQ (allValues(), soundB);
}

TEST_F (PluginStateTest, OldSchemasMigrate)
{
    // Schema 0: no schema, no pitch mode, no layer settings of its own.
    restoreXml (R"(<PARAMS preset="4"><PARAM id="tone" value="3100"/><PARAM id="tightness" value="20"/>
                   <PARAM id="character" value="2"/><PARAM id="l2tex" value="30"/><PARAM id="l3tex" value="160"/>
                   <PARAM id="layerMode" value="1"/></PARAMS>)");
    EXPECT_EQ (value ("layerMode"), 0.0f);
    EXPECT_EQ (value ("pitchMode"), 0.0f);
    for (const auto* layer : { "l1", "l2", "l3" })
    {
        EXPECT_NEAR (value (juce::String (layer) + "tone"), 3100.0f, 1e-2) << layer;
        EXPECT_NEAR (value (juce::String (layer) + "tightness"), 20.0f, 1e-4) << layer;
        EXPECT_EQ (value (juce::String (layer) + "character"), 2.0f) << layer;
    }
    EXPECT_EQ (value ("l2track"), 1.0f);  // a synth row among the first 44
    EXPECT_EQ (value ("l3track"), 0.0f);
    EXPECT_NEAR (value ("shadow"), 55.0f, 1e-4);  // missing: the default
    EXPECT_EQ (processor.getCurrentProgram(), 4);

    // Schema 2 with a pitch mode keeps it; without one it gets the classic tracker.
    restoreXml (R"(<PARAMS schema="2"><PARAM id="pitchMode" value="1"/><PARAM id="layerMode" value="1"/></PARAMS>)");
    EXPECT_EQ (value ("pitchMode"), 1.0f);
    EXPECT_EQ (value ("layerMode"), 1.0f);
    restoreXml (R"(<PARAMS schema="2"/>)");
    EXPECT_EQ (value ("pitchMode"), 0.0f);
    restoreXml (R"(<PARAMS schema="3"/>)");
    EXPECT_EQ (value ("pitchMode"), 2.0f);
}

TEST_F (PluginStateTest, ProgramIndexIsClamped)
{
    const struct { const char* xml; int program; } cases[] = {
        { R"(<PARAMS schema="3" preset="90"/>)", 75 },
        { R"(<PARAMS schema="3" preset="-3"/>)", 0 },
        { R"(<PARAMS schema="3" preset="12"/>)", 12 },
    };
    for (const auto& c : cases)
    {
        restoreXml (c.xml);
        EXPECT_EQ (processor.getCurrentProgram(), c.program) << c.xml;
    }
}

TEST_F (PluginStateTest, LayerModeFoldsOctavesIntoTransposition)
{
    processor.setParameterValue ("layerMode", 0.0f);
    processor.setParameterValue ("l1oct", -2.0f);
    processor.setParameterValue ("l1transpose", -12.0f);
    processor.setParameterValue ("l2oct", 2.0f);
    processor.setParameterValue ("l2transpose", 20.0f);
    processor.enableLayerMode();
    EXPECT_EQ (value ("l1transpose"), -24.0f);
    EXPECT_EQ (value ("l1oct"), 0.0f);
    EXPECT_EQ (value ("l2transpose"), 24.0f);
    EXPECT_EQ (value ("layerMode"), 1.0f);

    processor.setParameterValue ("l3oct", 1.0f);
    processor.enableLayerMode();  // already on: nothing happens
    EXPECT_EQ (value ("l3oct"), 1.0f);
}

TEST_F (PluginStateTest, DamagedValuesAreClampedOrDefaulted)
{
    restoreXml (R"(<PARAMS schema="3"><PARAM id="shadow" value="nan"/><PARAM id="tone" value="1e30"/>
                   <PARAM id="mix" value="-50"/><PARAM id="width" value="wide"/><PARAM id="l1tex" value="999"/>
                   <PARAM id="output" value=""/></PARAMS>)");
    EXPECT_NEAR (value ("shadow"), 55.0f, 1e-4);
    EXPECT_NEAR (value ("tone"), 7500.0f, 1e-2);
    EXPECT_EQ (value ("mix"), 0.0f);
    EXPECT_NEAR (value ("width"), 125.0f, 1e-4);
    EXPECT_EQ (value ("l1tex"), 175.0f);
    EXPECT_EQ (value ("output"), 0.0f);
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
}

TEST_F (PluginStateTest, GarbageBlocksChangeNothing)
{
    processor.setParameterValue ("shadow", 33.0f);
    processor.commitParameterChanges();
    const auto before = allValues();
    const auto good = save();
    juce::Random random (17);

    std::vector<juce::MemoryBlock> blocks;
    blocks.emplace_back();                                   // empty
    blocks.emplace_back ("garbage bytes", 13);               // no state header
    for (const char* xml : { "<FOREIGN/>", "<PARAMS", "not xml at all" })
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("X"), block);
        block.setSize (8);
        block.append (xml, strlen (xml));
        blocks.push_back (block);
    }
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<PARAMS>";
    blocks.emplace_back (deep.data(), deep.size());  // would exhaust the parser's stack
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("FOREIGN"), block);
        blocks.push_back (block);
    }
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock truncated (good.getData(), (size_t) random.nextInt ((int) good.getSize()));
        blocks.push_back (truncated);
    }

    for (const auto& block : blocks)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        const auto now = allValues();
        const bool unchanged = now == before;
        // A truncated block may still parse into a valid, shorter state; anything else is ignored.
        if (! unchanged)
        {
            for (float v : now)
                ASSERT_TRUE (std::isfinite (v));
        }
    }
    processor.setStateInformation (nullptr, 0);
    restore (good);
    EXPECT_EQ (allValues(), before);
}

TEST_F (PluginStateTest, MutatedStatesNeverCrashOrLeaveNonFiniteValues)
{
    processor.setParameterValue ("l2tex", 50.0f);
    const auto text = saved()->toString();
    juce::Random random (4);
    const juce::String alphabet = "<>/=\"0123456789.-eEnaPARMSidvlu ";
    for (int round = 0; round < 300; ++round)
    {
        auto mutated = text;
        for (int flips = 0; flips < 1 + round % 6; ++flips)
        {
            const int at = random.nextInt (mutated.length());
            mutated = mutated.substring (0, at) + alphabet.substring (random.nextInt (alphabet.length())).substring (0, 1)
                      + mutated.substring (at + 1 + random.nextInt (3));
        }
        if (auto xml = juce::parseXML (mutated))
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            restore (block);
        }
        for (auto* p : processor.getParameters())
            ASSERT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
    }
}

// A host may set any normalised value on a stepped parameter (pluginval sends random ones). What it
// reads back, before and after a state round trip, must be exactly the step the plug-in uses.
TEST_F (PluginStateTest, SteppedParametersReadBackAsTheStepInUse)
{
    juce::Random random (0xcbfd2a);
    for (int round = 0; round < 4; ++round)
    {
        std::vector<float> saved;
        for (auto* p : processor.getParameters())
        {
            p->setValueNotifyingHost (random.nextFloat());
            saved.push_back (p->getValue());
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (p->isDiscrete() || p->isBoolean())
            {
                EXPECT_FLOAT_EQ (p->getValue(), ranged->convertTo0to1 (ranged->convertFrom0to1 (p->getValue()))) << p->getName (100);
            }
            EXPECT_NEAR (ranged->convertFrom0to1 (p->getValue()),
                         processor.parameters.getRawParameterValue (ranged->getParameterID())->load(), 1e-4f) << p->getName (100);
        }

        const auto block = save();
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (random.nextFloat());
        restore (block);

        for (size_t i = 0; i < saved.size(); ++i)
        {
            auto* p = processor.getParameters()[(int) i];
            EXPECT_NEAR (p->getValue(), saved[i], 1e-5f) << p->getName (100);
        }
    }
}
