/*
 * Exercises saving, restoring and migrating the processor's whole state, A/B slots included, with
 * sound, old, damaged and random input. save() and restore() move the binary block a host would
 * store, while saved() and restoreXml() unwrap or build the XML inside it, so tests can inspect or
 * choose its content. Results are compared as plain values or as normalised snapshots of all
 * parameters. The order of edits, commits and slot calls matters, because each slot call works on
 * the sound that is live at that moment. The last test makes such calls while a second thread
 * renders audio.
 */
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct PluginStateTest : ::testing::Test
{
    TindralProcessor processor { TindralProcessor::UserFiles {} };

    float value (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Returns the block a host would store; JUCE replaces what a MemoryBlock held, so each call
    // starts from an empty one.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // The block is a local that has to outlive the parsing; the returned XML is a separate tree
    // owned by the caller.
    std::unique_ptr<juce::XmlElement> saved() { auto block = save(); return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()); }

    void restore (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), (int) block.getSize()); }

    // The text must be well-formed, because parseXML returns null otherwise and its result is
    // dereferenced. Broken text is tested through hand-built blocks instead.
    void restoreXml (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        restore (block);
    }

    // Normalised values in host order. Several tests compare these exactly, which also catches
    // small drift from converting to plain values and back.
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
    // Slot A must hold the live sound although no slot call was made, and slot B is marked by an
    // "Empty" element, so both children exist and their position tells which slot is which.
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
    // Slot B now holds a shadow of 80 while the live sound moves on to 20, so the round trip must
    // carry two different sounds.
    processor.copyToOtherSlot();
    processor.setParameterValue ("shadow", 20.0f);
    processor.commitParameterChanges();
    const auto block = save();
    const auto expected = allValues();

    TindralProcessor other { TindralProcessor::UserFiles {} };
    other.setStateInformation (block.getData(), (int) block.getSize());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (other.getParameters()[(int) i]->getValue(), expected[i]) << i;
    // Otherwise an undo after opening a project could step back to the sound from before the
    // restore.
    EXPECT_FALSE (other.undoManager.canUndo());
    // The slots travel inside the saved XML only; they must not stay behind as a child of the live
    // tree.
    EXPECT_FALSE (other.parameters.state.getChildWithName ("AB").isValid());

    // Slot B came through the saved block, so switching brings back 80 instead of the live 20.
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

    // Slot B is now the active one, so these edits belong to it and slot A keeps its tone of 3000.
    processor.setParameterValue ("tone", 500.0f);
    processor.setParameterValue ("l1level", 10.0f);
    processor.commitParameterChanges();
    const auto soundB = allValues();
    // Leaving a slot has to store its live sound, since nothing else fills slot B before the
    // switch back below expects it.
    processor.switchSlot (0);
    EXPECT_EQ (allValues(), soundA);
    processor.switchSlot (1);
    EXPECT_EQ (allValues(), soundB);
    // Switching to the slot that is already active must change nothing.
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
    // The stored 1 is overridden: a state this old plays in classic mode whatever it says.
    EXPECT_EQ (value ("layerMode"), 0.0f);
    EXPECT_EQ (value ("pitchMode"), 0.0f);
    // The global tone, tightness and character are copied to all three layers, which had no such
    // settings of their own in this state.
    for (const auto* layer : { "l1", "l2", "l3" })
    {
        EXPECT_NEAR (value (juce::String (layer) + "tone"), 3100.0f, 1e-2) << layer;
        EXPECT_NEAR (value (juce::String (layer) + "tightness"), 20.0f, 1e-4) << layer;
        EXPECT_EQ (value (juce::String (layer) + "character"), 2.0f) << layer;
    }
    EXPECT_EQ (value ("l2track"), 1.0f);  // a synth row among the first 44
    // Row 160 lies outside the first 44, so pitch tracking stays off for layer 3.
    EXPECT_EQ (value ("l3track"), 0.0f);
    EXPECT_NEAR (value ("shadow"), 55.0f, 1e-4);  // missing: the default
    EXPECT_EQ (processor.getCurrentProgram(), 4);

    // Schema 2 with a pitch mode keeps it; without one it gets the classic tracker.
    restoreXml (R"(<PARAMS schema="2"><PARAM id="pitchMode" value="1"/><PARAM id="layerMode" value="1"/></PARAMS>)");
    EXPECT_EQ (value ("pitchMode"), 1.0f);
    EXPECT_EQ (value ("layerMode"), 1.0f);
    restoreXml (R"(<PARAMS schema="2"/>)");
    EXPECT_EQ (value ("pitchMode"), 0.0f);
    // A current state without a pitch mode is not migrated, so it gets the parameter's default of
    // 2.
    restoreXml (R"(<PARAMS schema="3"/>)");
    EXPECT_EQ (value ("pitchMode"), 2.0f);
}

// With 76 presets the valid programs are 0 to 75; an index outside goes to the nearer end.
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

// Each octave counts as 12 semitones and the sum is clamped to the transpose range of -24 to 24.
// Layer 1 has -2 octaves and -12 semitones, -36 in all, and ends at -24; layer 2 has 24 + 20 = 44
// and ends at 24. The octave returns to 0 so that the shift is not counted twice.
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

// Numbers outside the range go to its nearer end: 1e30 gives the maximum tone of 7500, -50 gives a
// mix of 0 and sound 999 gives 175. Text that is no finite number, such as "nan" or "wide", gives
// the parameter's default.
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
    // A state unlike INIT in every part a restore replaces: parameters, a one-shot and slot B.
    juce::TemporaryFile wav (".wav");
    {
        // The inner scope destroys the writer before the import, which completes the WAV header
        // and closes the file.
        juce::AudioBuffer<float> audio (2, 4800);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * std::sin (0.01f * (float) i + (float) ch));
        juce::WavAudioFormat format;
        // Once created, the writer owns the stream and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav.getFile()), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    ASSERT_EQ (processor.importSample (1, wav.getFile()), "");
    processor.setParameterValue ("shadow", 80.0f);
    // Slot B gets 80 and the live sound then moves to 33, so a block that disturbed only one of
    // them would still be noticed.
    processor.copyToOtherSlot();
    processor.setParameterValue ("shadow", 33.0f);
    processor.commitParameterChanges();
    const auto before = allValues();
    const auto good = save();
    const auto sampleName = processor.getSampleName (1);
    ASSERT_TRUE (sampleName.isNotEmpty());
    // A fixed seed cuts the blocks at the same places in every run, so a failing block number can
    // be reproduced.
    juce::Random random (17);

    std::vector<juce::MemoryBlock> blocks;
    blocks.emplace_back();                                   // empty
    blocks.emplace_back ("garbage bytes", 13);               // no state header
    for (const char* xml : { "<FOREIGN/>", "<PARAMS", "not xml at all" })
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("X"), block);
        // Keeps the first 8 bytes, the magic number and the text length, and puts other text
        // behind them, so the stored length no longer belongs to the text.
        block.setSize (8);
        block.append (xml, strlen (xml));
        blocks.push_back (block);
    }
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<PARAMS>";
    blocks.emplace_back (deep.data(), deep.size());  // would exhaust the parser's stack
    // Text that ends inside a UTF-8 sequence, which JUCE's parser would read past, and an
    // instruction before text inside an element, on which it would never return.
    for (const char* text : { "<?xml version=\"1.0\"?>\n\xf0", "<PARAMS schema=\"3\"><?x?>text</PARAMS>" })
    {
        // Laid out by hand, because copyXmlToBinary starts from an XmlElement and so cannot
        // produce text like this.
        juce::MemoryOutputStream block;
        block.writeInt (0x21324356);  // the state block's magic number
        block.writeInt ((int) strlen (text));
        block.write (text, strlen (text));
        blocks.push_back (block.getMemoryBlock());
    }
    {
        // Well-formed in every way except that the root has the wrong tag.
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("FOREIGN"), block);
        blocks.push_back (block);
    }
    for (int i = 0; i < 40; ++i)
    {
        // nextInt stays below its argument, so each copy lacks at least the last byte and may be
        // empty.
        juce::MemoryBlock truncated (good.getData(), (size_t) random.nextInt ((int) good.getSize()));
        blocks.push_back (truncated);
    }

    // A block cut short of its text is refused; one cut only at the closing zero still holds the
    // whole state, so after every block the state is exactly the one saved.
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        processor.setStateInformation (blocks[i].getData(), (int) blocks[i].getSize());
        // Asserts instead of expectations, because one changed value would make every later block
        // fail as well.
        ASSERT_EQ (allValues(), before) << "block " << i;
        ASSERT_EQ (processor.getSampleName (1), sampleName) << "block " << i;
        // Compares byte for byte, which also requires that saving an unchanged state gives the
        // same block each time.
        ASSERT_TRUE (save() == good) << "block " << i;  // slots and one-shots included
    }
    // An empty call must be accepted too, and the good block must still restore after all the bad
    // ones.
    processor.setStateInformation (nullptr, 0);
    restore (good);
    EXPECT_EQ (allValues(), before);
}

TEST_F (PluginStateTest, AStateWhoseTextStartsWithAByteOrderMarkRestores)
{
    processor.setParameterValue ("shadow", 80.0f);
    const auto xml = saved();
    ASSERT_NE (xml, nullptr);
    const auto text = xml->toString();

    // The block as copyXmlToBinary lays it out, with the mark before the text.
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    // The stored length covers the text, the 3 bytes of the mark and the closing zero.
    block.writeInt ((int) text.getNumBytesAsUTF8() + 3 + 1);
    block.write ("\xEF\xBB\xBF", 3);
    block.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);

    // Moves shadow away from the saved value, so that the 80 below can only come from the restore.
    processor.setParameterValue ("shadow", 10.0f);
    processor.setStateInformation (block.getData(), (int) block.getDataSize());
    EXPECT_NEAR (value ("shadow"), 80.0f, 1e-4);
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
        // One to six edits per round, rising with the round number and starting over.
        for (int flips = 0; flips < 1 + round % 6; ++flips)
        {
            const int at = random.nextInt (mutated.length());
            // Puts one character from the alphabet at a random place and drops one to three
            // characters there, so the text can shrink as well as change. The alphabet holds
            // markup, digits and letters found in the state's tags and ids, which keeps many
            // results close to valid.
            mutated = mutated.substring (0, at) + alphabet.substring (random.nextInt (alphabet.length())).substring (0, 1)
                      + mutated.substring (at + 1 + random.nextInt (3));
        }
        // Only text that still parses goes on to restore(); this test is about odd content in
        // well-formed XML, as broken text is covered above.
        if (auto xml = juce::parseXML (mutated))
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            restore (block);
        }
        // The processor is not reset between rounds, so each restore starts from whatever the
        // previous one left.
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
            // Remembers what the host reads back, not the random number sent, because a stepped
            // parameter may have moved it to a step.
            saved.push_back (p->getValue());
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (p->isDiscrete() || p->isBoolean())
            {
                // Converting to a plain value and back must change nothing, which is true only if
                // the value already lies on a step.
                EXPECT_FLOAT_EQ (p->getValue(), ranged->convertTo0to1 (ranged->convertFrom0to1 (p->getValue()))) << p->getName (100);
            }
            // The value the host reads and the atomic read by the rest of the plug-in must
            // describe the same setting.
            EXPECT_NEAR (ranged->convertFrom0to1 (p->getValue()),
                         processor.parameters.getRawParameterValue (ranged->getParameterID())->load(), 1e-4f) << p->getName (100);
        }

        const auto block = save();
        // Scrambles everything, so a parameter that the restore skipped would keep a different
        // value.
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

// A host saves, restores, changes programs and slots and automates on its message thread while
// its audio thread keeps calling back. Under ThreadSanitizer this shows everything the two share.
TEST_F (PluginStateTest, StateCallsAndAutomationWhileAudioRuns)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);
    // Saved with the limiter on, so each restore turns it back on after a preset load has switched
    // it off.
    processor.setParameterValue ("limitOn", 1.0f);
    const auto saved = save();

    // Both threads use these, so they are atomic; `finite` only ever goes from true to false, so
    // one bad sample anywhere is remembered.
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        // Runs at least 40 blocks even if the calls on the other thread finish first, which is
        // what the count at the end relies on.
        for (int block = 0; running || block < 40; ++block)
        {
            // A 40-sample pulse of 0.9 every 9000 samples in both channels, counted across blocks,
            // so triggers keep coming throughout. The buffer is refilled each time because
            // processBlock overwrites it.
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, (block * blockSize + i) % 9000 < 40 ? 0.9f : 0.0f), buffer.setSample (1, i, buffer.getSample (0, i));
            midi.clear();
            // A note every eighth block; since the block number is then a multiple of 8, the notes
            // cycle through 40, 48 and 56.
            if (block % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 24, 0.8f), 17);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (0, i)) || ! std::isfinite (buffer.getSample (1, i)))
                    finite = false;
            ++blocks;
        }
    });

    juce::Random random (11);
    auto& parameters = processor.getParameters();
    for (int round = 0; round < 80; ++round)
    {
        parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        // Each round sets one random parameter and then makes one of four calls in turn, so 80
        // rounds make each call 20 times between automation changes.
        switch (round % 4)
        {
            case 0: restore (saved); break;
            case 1: (void) save(); break;
            case 2: processor.setCurrentProgram (round % tdr::numPresets); break;
            default: processor.switchSlot (1 - processor.activeSlot); break;
        }
    }
    // The thread uses locals of this test by reference, so it must be stopped and joined before
    // they go away and before the results are read.
    running = false;
    audio.join();
    EXPECT_GE (blocks.load(), 40);
    EXPECT_TRUE (finite.load());
}
