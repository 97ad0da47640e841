/*
 * Exercises how a TindralProcessor stores and reads its user files: presets, the settings file
 * with defaults, tooltips and zoom, and the one-shot carried inside a preset. Tests work on a
 * processor whose files lie in a temporary folder, and several build a second processor on the
 * same paths, so that what it holds can only have come from disk or from its own start-up state.
 * Refused loads and failed saves are checked twice: the call returns false, and the previous
 * values or bytes are still there. The last test leaves the files aside and checks randomising one
 * layer together with undo.
 */
#include "FileSizeLimit.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// Members are built in declaration order, so the processor is constructed before the constructor
// body creates the folder. The destructor body runs before the members are destroyed, so the
// folder is emptied and removed while the processor still exists.
struct UserPresetsTest : ::testing::Test
{
    juce::TemporaryFile folder;
    TindralProcessor::UserFiles files { folder.getFile().getChildFile ("presets"),
                                        folder.getFile().getChildFile ("config").getChildFile ("settings.xml") };
    TindralProcessor processor { files };

    UserPresetsTest() { folder.getFile().createDirectory(); }
    ~UserPresetsTest() override { folder.getFile().deleteRecursively(); }

    // Gives the value in the parameter's own units, such as 12 for "l3transpose", while
    // normalised() below gives the 0 to 1 position.
    float value (TindralProcessor& p, const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }
    float normalised (const juce::String& id) { return processor.parameters.getParameter (id)->getValue(); }

    // The values are normalised and in the processor's own parameter order, so the lists of two
    // processors can be compared index by index.
    std::vector<float> allValues (TindralProcessor& p)
    {
        std::vector<float> values;
        for (auto* param : p.getParameters())
            values.push_back (param->getValue());
        return values;
    }
};
} // namespace

TEST_F (UserPresetsTest, PresetsRoundTripEverythingIncludingOneShots)
{
    processor.setParameterValue ("shadow", 12.0f);
    processor.setParameterValue ("l2tex", 140.0f);
    processor.parameters.state.setProperty ("theme", 3, nullptr);
    auto oneShot = std::make_unique<tdr::UserSample>();
    oneShot->left = oneShot->right = { 0.0f, 0.5f, -0.5f, 0.0f };
    processor.installSample (0, std::move (oneShot));
    processor.parameters.state.setProperty ("sample0", "ignored", nullptr);
    {
        // Store the one-shot the way an import does.
        tdr::UserSample stored;
        stored.left = stored.right = { 0.0f, 0.5f, -0.5f, 0.0f };
        juce::MemoryOutputStream out;
        // The block is two ints, a double, then the samples as floats, the whole first channel
        // before the second: 4 + 4 + 8 + 2 * 4 * 4 = 48 bytes. The loop writes the left samples
        // twice, which is right only because both channels are equal here.
        out.writeInt (0x54445331);
        out.writeInt (4);
        out.writeDouble (48000.0);
        for (int ch = 0; ch < 2; ++ch)
            for (float x : stored.left)
                out.writeFloat (x);
        // This is JUCE's own text form, which puts the byte count in front of the encoded data, so
        // it has to be read back with JUCE's matching decoder.
        processor.parameters.state.setProperty ("sample0", out.getMemoryBlock().toBase64Encoding(), nullptr);
    }
    processor.commitParameterChanges();

    // The name has no extension: saving adds "tdrpreset", and loading later reports the bare "My
    // Kick" as the preset name.
    const auto file = processor.userPresetFolder().getChildFile ("My Kick");
    ASSERT_TRUE (processor.saveUserPreset (file));
    const auto saved = file.withFileExtension ("tdrpreset");
    ASSERT_TRUE (saved.existsAsFile());
    // The AB slots belong to the session and must stay out of a preset file.
    EXPECT_FALSE (saved.loadFileAsString().contains ("<AB"));

    TindralProcessor other { files };
    ASSERT_TRUE (other.loadUserPreset (saved));
    // An exact comparison, so writing the values as text and reading them back must not lose a bit
    // that matters.
    EXPECT_EQ (allValues (other), allValues (processor));
    EXPECT_EQ ((int) other.parameters.state.getProperty ("theme"), 3);
    EXPECT_EQ (other.parameters.state.getProperty ("userPresetName").toString(), "My Kick");
    // Fatal on null, because the next line reads through the pointer.
    ASSERT_NE (other.userSamples[0].load(), nullptr);
    EXPECT_EQ (other.userSamples[0].load()->left[1], 0.5f);
    // Loading a preset into a new instance must not leave a step that undo could take back.
    EXPECT_FALSE (other.undoManager.canUndo());
}

TEST_F (UserPresetsTest, ForeignOrOldFiles)
{
    const auto foreign = folder.getFile().getChildFile ("foreign.tdrpreset");
    // Well-formed XML, so only its root element tells it from a preset.
    foreign.replaceWithText ("<TindralSettings pitchMode=\"1\"/>");
    const auto before = allValues (processor);
    EXPECT_FALSE (processor.loadUserPreset (foreign));
    EXPECT_FALSE (processor.loadUserPreset (folder.getFile().getChildFile ("missing.tdrpreset")));
    // 200000 elements opened and none closed, 1.6 MB in all. A parser that calls itself once per
    // level could run out of stack here, so the load has to refuse the text before going that
    // deep.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<PARAMS>";
    const auto nested = folder.getFile().getChildFile ("nested.tdrpreset");
    nested.replaceWithData (deep.data(), deep.size());
    EXPECT_FALSE (processor.loadUserPreset (nested));
    const auto brokenText = folder.getFile().getChildFile ("broken.tdrpreset");
    // The count is 8 bytes for the tag, 1 for the newline and 1 for 0xf0, which announces three
    // more bytes that never come.
    brokenText.replaceWithData ("<PARAMS>\n\xf0", 10);  // ends inside a UTF-8 sequence
    EXPECT_FALSE (processor.loadUserPreset (brokenText));
    // One check covers all four refusals above: none of them may have changed a parameter on the
    // way to returning false.
    EXPECT_EQ (allValues (processor), before);

    // A preset carrying slots of its own loads without them.
    const auto withSlots = folder.getFile().getChildFile ("slots.tdrpreset");
    withSlots.replaceWithText (R"(<PARAMS schema="3"><PARAM id="snap" value="20"/><AB active="1"><PARAMS/><Empty/></AB></PARAMS>)");
    ASSERT_TRUE (processor.loadUserPreset (withSlots));
    EXPECT_FALSE (processor.parameters.state.getChildWithName ("AB").isValid());

    const auto old = folder.getFile().getChildFile ("old.tdrpreset");
    // Without a schema attribute the file is read by older rules: its layerMode of 1 arrives as 0,
    // and its single snap of 90 reaches layer 3's own snap.
    old.replaceWithText (R"(<?xml version="1.0"?><PARAMS><PARAM id="snap" value="90"/><PARAM id="layerMode" value="1"/></PARAMS>)");
    ASSERT_TRUE (processor.loadUserPreset (old));
    EXPECT_EQ (value (processor, "layerMode"), 0.0f);
    EXPECT_NEAR (value (processor, "l3snap"), 90.0f, 1e-4);
}

// Stored text is read only when it is UTF-8 in its one valid form, so what loads always saves as a
// file that loads again (JUCE reads an overlong form and writes it back as a lone invalid byte).
TEST_F (UserPresetsTest, OnlyStrictlyValidUtf8Loads)
{
    // The refused rows are otherwise acceptable presets, so the bytes alone decide. The rows with
    // f4 90 and f4 8f lie on either side of the upper limit: the first must fail, the second must
    // load.
    const struct { const char* name; std::string text; bool loads; } cases[] = {
        { "overlong in an element name", "<PARAMS schema=\"3\"><N\xc1\xb2/></PARAMS>", false },
        { "two-byte overlong", "<PARAMS schema=\"3\" note=\"\xc1\xb2\"/>", false },
        { "three-byte overlong", "<PARAMS schema=\"3\" note=\"\xe0\x80\xaf\"/>", false },
        { "four-byte overlong", "<PARAMS schema=\"3\" note=\"\xf0\x8f\xbf\xbf\"/>", false },
        { "surrogate", "<PARAMS schema=\"3\" note=\"\xed\xa0\x80\"/>", false },
        { "past U+10FFFF", "<PARAMS schema=\"3\" note=\"\xf4\x90\x80\x80\"/>", false },
        { "lead byte past F4", "<PARAMS schema=\"3\" note=\"\xf5\x80\x80\x80\"/>", false },
        { "stray continuation byte", "<PARAMS schema=\"3\" note=\"\x80\"/>", false },
        { "two, three and four bytes", "<PARAMS schema=\"3\" note=\"\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf\"/>", true },
    };
    const auto file = folder.getFile().getChildFile ("text.tdrpreset");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));
        EXPECT_EQ (processor.loadUserPreset (file), c.loads) << c.name;
        if (c.loads)
        {
            // Saves over the file just loaded and reads it again, which shows that the writer's
            // output passes the same check as the input. The note attribute is no parameter, yet
            // it has to survive in the state.
            ASSERT_TRUE (processor.saveUserPreset (file));
            EXPECT_TRUE (processor.loadUserPreset (file)) << c.name;
            EXPECT_EQ (processor.parameters.state.getProperty ("note").toString(), juce::CharPointer_UTF8 ("\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf"));
        }
    }
}

TEST_F (UserPresetsTest, AFailedWriteKeepsThePreviousFile)
{
    const auto preset = processor.userPresetFolder().getChildFile ("Keep.tdrpreset");
    // Both files must exist before the loop, since each failed write is compared with the bytes
    // already there.
    ASSERT_TRUE (processor.saveUserPreset (preset));
    ASSERT_TRUE (processor.saveEditorZoom (150));
    const auto settings = processor.userSettingsFile();

    // Each writer of a user file, on a disk that takes no more than a few bytes per file: the write
    // is refused, the previous file stays byte for byte, and no temporary file is left beside it.
    processor.setParameterValue ("shadow", 99.0f);
    // Three of the writers share the settings file. The new values differ from the stored ones,
    // such as zoom 200 against 150, so a write that got through would show in the bytes.
    const struct { const char* name; juce::File file; std::function<bool()> save; } writers[] = {
        { "preset", preset, [&] { return processor.saveUserPreset (preset); } },
        { "defaults", settings, [&] { return processor.saveUserDefaults(); } },
        { "tooltips", settings, [&] { return processor.saveTooltipsEnabled (false); } },
        { "zoom", settings, [&] { return processor.saveEditorZoom (200); } },
    };
    for (const auto& writer : writers)
    {
        juce::MemoryBlock before;
        ASSERT_TRUE (writer.file.loadFileAsData (before));
        // The folder is listed before and after the write, so a leftover temporary file shows up
        // as an extra entry.
        const auto neighbours = writer.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        {
            // The inner block keeps the limit around the save alone; reading the file back comes
            // after it.
            TINDRAL_LIMIT_FILE_SIZE (limit, 16);
            EXPECT_FALSE (writer.save()) << writer.name;
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (writer.file.loadFileAsData (after));
        EXPECT_EQ (after, before) << writer.name;
        EXPECT_EQ (writer.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no), neighbours)
            << writer.name;
    }
    // The refused 200 must not linger in memory either: the processor still reports the zoom that
    // was stored.
    EXPECT_EQ (processor.editorZoom(), 150);

    // An ordinary file stands where the parent folder should be, so the folder cannot be created
    // and the save has to report failure.
    const auto blocked = folder.getFile().getChildFile ("not a folder");
    blocked.replaceWithText ("x");
    EXPECT_FALSE (processor.saveUserPreset (blocked.getChildFile ("p.tdrpreset")));
}

TEST_F (UserPresetsTest, DefaultsHoldExactlyThePitchSettingsAndTheme)
{
    processor.setParameterValue ("pitchMode", 1.0f);
    processor.setParameterValue ("pitchLow", 80.0f);
    processor.setParameterValue ("bendRange", 7.0f);
    processor.parameters.state.setProperty ("theme", 2, nullptr);
    ASSERT_TRUE (processor.saveUserDefaults());

    const auto settings = juce::XmlDocument::parse (processor.userSettingsFile());
    // The parse gives null for text it cannot read, and the checks below dereference the result.
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->hasTagName ("TindralSettings"));
    // The exact count together with the loop over the ids rules out both a missing setting and an
    // extra one.
    EXPECT_EQ (settings->getNumAttributes(), (int) TindralProcessor::settingIds.size() + 1);  // and the theme
    for (auto* id : TindralProcessor::settingIds)
        EXPECT_TRUE (settings->hasAttribute (id)) << id;
    EXPECT_EQ (settings->getIntAttribute ("theme"), 2);

    // A new instance starts from preset 1's sound with the saved settings laid over it.
    processor.setParameterValue ("shadow", 1.0f);
    // The shadow of 1 was set on the other instance and is not among the saved settings, so the 55
    // expected below has to come from preset 1.
    TindralProcessor fresh { files };
    EXPECT_EQ (fresh.getCurrentProgram(), 1);
    EXPECT_NEAR (value (fresh, "shadow"), 55.0f, 1e-4);
    EXPECT_EQ (value (fresh, "pitchMode"), 1.0f);
    EXPECT_NEAR (value (fresh, "pitchLow"), 80.0f, 1e-3);
    EXPECT_EQ (value (fresh, "bendRange"), 7.0f);
    EXPECT_EQ ((int) fresh.parameters.state.getProperty ("theme"), 2);
    EXPECT_FALSE (fresh.undoManager.canUndo());

    // A damaged settings file leaves a new instance at preset 1; a damaged value leaves only
    // that setting alone.
    processor.userSettingsFile().replaceWithText ("<<<");
    TindralProcessor damaged { files };
    EXPECT_EQ (value (damaged, "pitchMode"), 2.0f);
    // Three values that are not finite numbers and one good one: the first three settings keep
    // their starting values of 15, 45 and 1100, while bendRange still takes its 5.
    processor.userSettingsFile().replaceWithText (R"(<TindralSettings pitchSmooth="nan" pitchLow="inf" pitchHigh="x" bendRange="5"/>)");
    TindralProcessor partly { files };
    EXPECT_NEAR (value (partly, "pitchSmooth"), 15.0f, 1e-4);
    EXPECT_NEAR (value (partly, "pitchLow"), 45.0f, 1e-4);
    EXPECT_NEAR (value (partly, "pitchHigh"), 1100.0f, 1e-2);
    EXPECT_EQ (value (partly, "bendRange"), 5.0f);
}

// Text editors often start a hand-edited file with a UTF-8 byte-order mark; the file still reads,
// and every other check on the text still holds.
TEST_F (UserPresetsTest, FilesStartingWithAByteOrderMarkRead)
{
    // A fatal assertion returns from the function it stands in, so the lambda has to return
    // nothing, and a failure in it ends the lambda but not the test.
    const auto withMark = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes ("\xEF\xBB\xBF", 3);
        juce::MemoryBlock text;
        ASSERT_TRUE (file.loadFileAsData (text));
        bytes.append (text.getData(), text.getSize());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    };

    processor.setParameterValue ("shadow", 80.0f);
    const auto preset = files.presetFolder.getChildFile ("Edited.tdrpreset");
    ASSERT_TRUE (processor.saveUserPreset (preset));
    withMark (preset);
    processor.setParameterValue ("pitchMode", 1.0f);
    ASSERT_TRUE (processor.saveUserDefaults());
    // Written to the same file as the defaults. The new instance below must see both, so this save
    // has to keep what the one before it stored.
    ASSERT_TRUE (processor.saveTooltipsEnabled (false));
    withMark (processor.userSettingsFile());

    // The settings are read during construction, so the mark has to be in the file by now.
    TindralProcessor fresh { files };
    EXPECT_EQ (value (fresh, "pitchMode"), 1.0f);
    EXPECT_FALSE (fresh.tooltipsEnabled());
    ASSERT_TRUE (fresh.loadUserPreset (preset));
    EXPECT_NEAR (value (fresh, "shadow"), 80.0f, 1e-4);

    // The mark, then a document type: still refused.
    const auto foreign = files.presetFolder.getChildFile ("Foreign.tdrpreset");
    // Presets without a schema attribute are accepted elsewhere, which leaves the document type as
    // the reason for refusal.
    foreign.replaceWithText ("<?xml version=\"1.0\"?><!DOCTYPE PARAMS []><PARAMS/>");
    withMark (foreign);
    EXPECT_FALSE (fresh.loadUserPreset (foreign));
}

TEST_F (UserPresetsTest, RandomiseVariesOrRedrawsOneLayerAsOneUndoStep)
{
    // Layers are counted from 1 here, as in the parameter ids, so knobs (2) belongs to index 1 in
    // randomise().
    const auto knobs = [this] (int layer)
    {
        std::vector<float> v;
        for (auto* id : TindralProcessor::knobIds)
            v.push_back (normalised (layerParamId (layer, id)));
        return v;
    };

    // Starts from an empty history, so the single undo() further down can only take back the
    // randomising.
    processor.undoManager.clearUndoHistory();
    const auto before = knobs (2);
    const auto first = knobs (1);
    const auto third = knobs (3);
    const float tex = value (processor, "l2tex");
    processor.randomise (true, 1);  // layers are counted from 0 here: layer 2
    const auto varied = knobs (2);
    EXPECT_NE (varied, before);
    EXPECT_EQ (knobs (1), first);
    EXPECT_EQ (knobs (3), third);
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Varying moves a knob by at most 0.08 of its range and stays inside it: from 0.5 it can
        // land between 0.42 and 0.58, from 0.97 no higher than 1. The 1e-6 allows for float
        // rounding.
        EXPECT_LE (std::abs (varied[i] - before[i]), 0.08f + 1e-6f);
        EXPECT_TRUE (varied[i] >= 0.0f && varied[i] <= 1.0f);
    }
    EXPECT_EQ (value (processor, "l2tex"), tex);

    // One call has to bring back all the knobs of the layer, so they must have been changed as one
    // step.
    processor.undoManager.undo();
    EXPECT_EQ (knobs (2), before);

    // Sets up the older layer mode with an octave on layer 3. The redraw must switch the mode to 1
    // and carry the octave over, so l3oct of 1 becomes l3transpose of 12 and l3oct returns to 0.
    processor.setParameterValue ("layerMode", 0.0f);
    processor.setParameterValue ("l3oct", 1.0f);
    processor.randomise (false, 5);  // beyond the last layer: layer 3
    const auto redrawn = knobs (3);
    // A redraw ignores the old position and keeps to the middle of the range, a tenth away from
    // either end.
    for (float v : redrawn)
        EXPECT_TRUE (v >= 0.1f - 1e-6f && v <= 0.9f + 1e-6f) << v;
    EXPECT_NE (redrawn, third);
    EXPECT_EQ (knobs (1), first);
    // Layer 2 equals its first reading because the variation was undone above and this redraw left
    // it alone.
    EXPECT_EQ (knobs (2), before);
    EXPECT_EQ (value (processor, "layerMode"), 1.0f);
    EXPECT_EQ (value (processor, "l3transpose"), 12.0f);
    EXPECT_EQ (value (processor, "l3oct"), 0.0f);
}
