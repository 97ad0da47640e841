/*
 * Pins the editor's layout, its bindings to parameters and its look, with a table of expected
 * positions at the centre. The fixture tests open an editor on a processor, change parameters or
 * click controls, and compare the controls, the sound grid and the saved state with fixed values
 * or with the sound library's own table. Layer indexes passed to the editor start at 0, while
 * parameter IDs and button IDs count layers from 1, so selectLayer (1) goes with l2 parameters.
 * The resource and look tests need no editor: they load the embedded files and draw single
 * controls into images to read back pixels.
 */
#include "EditorTestSupport.h"

#include "BinaryData.h"
#include "dsp/library/LibraryTable.h"
#include "ui/SoundGrid.h"

using uitest::EditorFixture;

namespace
{
// Stands in the page column for controls shown on all pages; real pages are 0 to 2, so -1 cannot
// match one.
constexpr int always = -1;

// Every control: where it sits, on which page, and the parameter it is bound to ("@" + key: the
// edited layer's parameter).
struct ControlRow
{
    const char* id;
    juce::Rectangle<int> bounds;
    int page;
    const char* parameter;
};

// Repeated controls follow a fixed pitch, which helps when a row is moved. Layer buttons step by
// 127 pixels (28, 155, 282), the lower knobs by 119 (32, 151, 270) and the FX panels by 274 (32,
// 306, 580, 854). Only the first and last category tabs are listed: five steps of 63 lead from 28
// to 343.
const ControlRow controlTable[] = {
    { "prevPreset", { 324, 14, 26, 28 }, always, "" },
    { "presetName", { 354, 14, 216, 28 }, always, "" },
    { "favourite", { 572, 14, 26, 28 }, always, "" },
    { "nextPreset", { 602, 14, 26, 28 }, always, "" },
    { "slotA", { 642, 14, 28, 28 }, always, "" },
    { "slotB", { 674, 14, 28, 28 }, always, "" },
    { "copy", { 706, 14, 48, 28 }, always, "" },
    { "save", { 762, 14, 56, 28 }, always, "" },
    { "theme0", { 1044, 20, 16, 16 }, always, "" },
    { "theme1", { 1067, 20, 16, 16 }, always, "" },
    { "theme2", { 1090, 20, 16, 16 }, always, "" },
    { "LAYERS", { 16, 66, 116, 28 }, always, "" },
    { "FX", { 138, 66, 116, 28 }, always, "" },
    { "SETTINGS", { 260, 66, 116, 28 }, always, "" },

    { "layer1", { 28, 130, 122, 46 }, 0, "" },
    { "layer2", { 155, 130, 122, 46 }, 0, "" },
    { "layer3", { 282, 130, 122, 46 }, 0, "" },
    { "l1on", { 33, 134, 38, 18 }, 0, "l1on" },
    { "l2on", { 160, 134, 38, 18 }, 0, "l2on" },
    { "l3on", { 287, 134, 38, 18 }, 0, "l3on" },
    { "l1solo", { 124, 134, 20, 18 }, 0, "l1solo" },
    { "l2solo", { 251, 134, 20, 18 }, 0, "l2solo" },
    { "l3solo", { 378, 134, 20, 18 }, 0, "l3solo" },
    { "tab0", { 28, 246, 60, 24 }, 0, "" },
    { "tab5", { 343, 246, 60, 24 }, 0, "" },
    { "gridPrev", { 28, 406, 26, 24 }, 0, "" },
    { "gridNext", { 378, 406, 26, 24 }, 0, "" },
    { "import", { 28, 438, 124, 26 }, 0, "" },
    { "user", { 158, 438, 110, 26 }, 0, "@user" },
    { "track", { 274, 438, 130, 26 }, 0, "@track" },
    { "level", { 72, 473, 128, 20 }, 0, "@level" },
    { "transpose", { 274, 473, 130, 20 }, 0, "@transpose" },
    { "fine", { 72, 498, 128, 20 }, 0, "@fine" },
    { "root", { 274, 498, 130, 20 }, 0, "@root" },
    { "shadow", { 466, 142, 224, 224 }, 0, "shadow" },
    { "VELVET", { 442, 448, 84, 28 }, 0, "" },
    { "CRISP", { 532, 448, 84, 28 }, 0, "" },
    { "HAZE", { 622, 448, 84, 28 }, 0, "" },
    { "undo", { 754, 132, 165, 26 }, 0, "" },
    { "redo", { 925, 132, 165, 26 }, 0, "" },
    { "varyLayer", { 754, 164, 165, 26 }, 0, "" },
    { "rndLayer", { 925, 164, 165, 26 }, 0, "" },
    { "threshold", { 820, 260, 270, 24 }, 0, "threshold" },
    { "ghostGate", { 820, 290, 270, 24 }, 0, "ghostGate" },
    { "mix", { 820, 356, 270, 24 }, 0, "mix" },
    { "output", { 820, 388, 270, 24 }, 0, "output" },
    { "gainMatch", { 754, 442, 164, 28 }, 0, "gainMatch" },
    { "delta", { 926, 442, 164, 28 }, 0, "delta" },
    { "adsr", { 28, 558, 142, 24 }, 0, "@adsr" },
    { "CLICK", { 28, 588, 68, 22 }, 0, "" },
    { "SHORT", { 102, 588, 68, 22 }, 0, "" },
    { "LONG", { 28, 614, 68, 22 }, 0, "" },
    { "PAD", { 102, 614, 68, 22 }, 0, "" },
    { "attack", { 198, 566, 92, 72 }, 0, "@attack" },
    { "decay", { 314, 566, 92, 72 }, 0, "@decay" },
    { "sustain", { 430, 566, 92, 72 }, 0, "@sustain" },
    { "release", { 546, 566, 92, 72 }, 0, "@release" },
    { "attackCaption", { 190, 548, 108, 16 }, 0, "" },
    { "releaseCaption", { 538, 548, 108, 16 }, 0, "" },
    { "tightness", { 32, 687, 100, 80 }, 0, "@tightness" },
    { "pitchLock", { 151, 687, 100, 80 }, 0, "@pitchLock" },
    { "snap", { 270, 687, 100, 80 }, 0, "@snap" },
    { "tone", { 389, 687, 100, 80 }, 0, "@tone" },
    { "distance", { 508, 687, 100, 80 }, 0, "@distance" },
    { "width", { 627, 687, 100, 80 }, 0, "@width" },
    { "low", { 746, 687, 100, 80 }, 0, "@low" },
    { "mid", { 865, 687, 100, 80 }, 0, "@mid" },
    { "high", { 984, 687, 100, 80 }, 0, "@high" },
    { "tightnessCaption", { 28, 670, 108, 14 }, 0, "" },
    { "highCaption", { 980, 670, 108, 14 }, 0, "" },

    { "satOn", { 32, 378, 234, 30 }, 1, "satOn" },
    { "compOn", { 306, 378, 234, 30 }, 1, "compOn" },
    { "clipOn", { 580, 378, 234, 30 }, 1, "clipOn" },
    { "limitOn", { 854, 378, 234, 30 }, 1, "limitOn" },
    { "SOFT", { 100, 560, 52, 24 }, 1, "" },
    { "TAPE", { 156, 560, 52, 24 }, 1, "" },
    { "TUBE", { 212, 560, 52, 24 }, 1, "" },
    { "satDrive", { 100, 594, 168, 24 }, 1, "satDrive" },
    { "satMix", { 100, 628, 168, 24 }, 1, "satMix" },
    { "compAmt", { 374, 560, 168, 24 }, 1, "compAmt" },
    { "compRatio", { 374, 594, 168, 24 }, 1, "compRatio" },
    { "compAttack", { 374, 628, 168, 24 }, 1, "compAttack" },
    { "compRelease", { 374, 662, 168, 24 }, 1, "compRelease" },
    { "clipDrive", { 648, 560, 168, 24 }, 1, "clipDrive" },
    { "limitCeil", { 922, 560, 168, 24 }, 1, "limitCeil" },
    { "limitRelease", { 922, 594, 168, 24 }, 1, "limitRelease" },

    { "classic", { 32, 150, 166, 34 }, 2, "" },
    { "glide", { 204, 150, 166, 34 }, 2, "" },
    { "notes", { 376, 150, 166, 34 }, 2, "" },
    { "pitchHold", { 170, 254, 368, 24 }, 2, "pitchHold" },
    { "pitchGlide", { 170, 290, 368, 24 }, 2, "pitchGlide" },
    { "pitchSmooth", { 170, 326, 368, 24 }, 2, "pitchSmooth" },
    { "pitchSens", { 170, 362, 368, 24 }, 2, "pitchSens" },
    { "pitchLow", { 170, 398, 368, 24 }, 2, "pitchLow" },
    { "pitchHigh", { 170, 434, 368, 24 }, 2, "pitchHigh" },
    { "bendRange", { 170, 470, 368, 24 }, 2, "bendRange" },
    { "saveDefault", { 580, 560, 250, 30 }, 2, "" },
    { "factorySettings", { 838, 560, 250, 30 }, 2, "" },
    { "openPresetFolder", { 580, 598, 250, 30 }, 2, "" },
    { "tooltips", { 838, 598, 250, 30 }, 2, "" },
    { "midiOff", { 32, 618, 122, 24 }, 2, "" },
    { "midiHits", { 160, 618, 122, 24 }, 2, "" },
    { "midiNotes", { 288, 618, 122, 24 }, 2, "" },
    { "midiBoth", { 416, 618, 122, 24 }, 2, "" },
    { "midiHitNote", { 150, 652, 388, 22 }, 2, "midiHitNote" },
    { "midiHitChannel", { 150, 682, 130, 22 }, 2, "midiHitChannel" },
    { "midiNoteChannel", { 408, 682, 130, 22 }, 2, "midiNoteChannel" },
};

// What a screen reader announces: the title, else a button's caption or a label's text.
juce::String accessibleTitle (juce::Component& control)
{
    // An explicit title wins over the caption. A slider has neither caption nor text to fall back
    // on, so without a title it yields an empty string and fails the check.
    if (control.getTitle().isNotEmpty())
        return control.getTitle();
    if (auto* button = dynamic_cast<juce::Button*> (&control))
        return button->getButtonText();
    if (auto* label = dynamic_cast<juce::Label*> (&control))
        return label->getText();
    return {};
}

// The value a bound control shows for its parameter.
double shownValue (juce::Component& control)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        return slider->getValue();
    // The cast to a reference throws for anything that is neither a slider nor a button, so a
    // bound row must name one of the two. 1.0 and 0.0 match the two ends of an on/off parameter.
    return dynamic_cast<juce::Button&> (control).getToggleState() ? 1.0 : 0.0;
}
} // namespace

TEST_F (EditorFixture, EveryControlSitsOnItsPageAndFollowsItsParameter)
{
    auto& e = openEditor();
    // Editing the second layer, not the default first, shows that the "@" rows follow the
    // selection.
    e.selectLayer (1);

    // The whole table is checked on each page, so a control that fails to hide elsewhere is caught
    // as well as one that fails to show.
    for (int page = 0; page < 3; ++page)
    {
        e.showPage (page);
        for (const auto& row : controlTable)
        {
            SCOPED_TRACE (row.id);
            auto& control = find (row.id);
            EXPECT_EQ (control.getBounds(), row.bounds);
            EXPECT_EQ (control.isVisible(), row.page == always || row.page == page);
            EXPECT_TRUE (accessibleTitle (control).isNotEmpty());
        }
    }

    for (const auto& row : controlTable)
    {
        if (*row.parameter == 0)
            continue;
        SCOPED_TRACE (row.id);
        // "@level" drops its first character and becomes the level parameter of layer 2, the layer
        // selected above.
        const juce::String id = row.parameter[0] == '@' ? layerParamId (2, row.parameter + 1) : juce::String (row.parameter);
        auto* parameter = processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        // Both ends are tried, so the control has to move at least once whatever its starting
        // value. It is read with no tick or message pump in between, so the binding must update at
        // once.
        for (const float normalised : { 1.0f, 0.0f })
        {
            parameter->setValueNotifyingHost (normalised);
            EXPECT_NEAR (shownValue (find (row.id)), parameter->convertFrom0to1 (normalised), 1.0e-3);
        }
    }
}

TEST_F (EditorFixture, OpensWhereTheProjectLeftIt)
{
    struct Case
    {
        // An empty var means the property is missing from the saved state, which differs from
        // being set to 0 or false.
        juce::var layer, page, fx, theme;
        int expectedLayer, expectedPage, expectedTheme;
    };
    // With nothing stored, all start at 0. fx opens page 1 if no page is stored, and a stored page
    // wins over it: 2 with fx true opens page 2. Values out of range go to the nearest end, so
    // layer 7 and theme 5 become 2, and -2, -4 and -1 become 0.
    const Case cases[] = {
        { {}, {}, {}, {}, 0, 0, 0 },
        { {}, {}, true, {}, 0, 1, 0 },
        { 7, 2, true, 5, 2, 2, 2 },
        { -2, -4, {}, -1, 0, 0, 0 },
        { 1, 1, false, 1, 1, 1, 1 },
    };
    const juce::Identifier keys[] = { editorKeys::layer, editorKeys::page, editorKeys::fx, stateKeys::theme };
    for (const auto& c : cases)
    {
        auto& state = processor->parameters.state;
        const juce::var values[] = { c.layer, c.page, c.fx, c.theme };
        for (int i = 0; i < 4; ++i)
        {
            // The state is shared by all cases, so a property left over from the previous one has
            // to be removed.
            if (values[i].isVoid())
                state.removeProperty (keys[i], nullptr);
            else
                state.setProperty (keys[i], values[i], nullptr);
        }

        auto& e = openEditor();
        EXPECT_EQ (e.currentLayer, c.expectedLayer);
        EXPECT_EQ (e.page, c.expectedPage);
        EXPECT_EQ (e.themeIndex, c.expectedTheme);
        // The corrected index is written back, so a stored 7 now reads 2. The key is spelled out
        // here, so changing its stored name breaks this check.
        EXPECT_EQ ((int) state["uiLayer"], c.expectedLayer);
        EXPECT_EQ (e.getWidth(), 1120);
        EXPECT_EQ (e.getHeight(), 800);
        EXPECT_TRUE (find<juce::Button> ("layer" + juce::String (c.expectedLayer + 1)).getToggleState());
    }
}

TEST_F (EditorFixture, ThemesSetThePaletteAndLightTheirSwatch)
{
    auto& e = openEditor();

    // Out-of-range themes go to the nearest end: 5 becomes 2, and -1 further down becomes 0.
    e.applyTheme (5);
    EXPECT_EQ (e.themeIndex, 2);
    EXPECT_EQ (e.look.accent, juce::Colour (0xFF38BDF8));
    EXPECT_EQ (e.look.panel, juce::Colour (0xFF111B22));
    EXPECT_TRUE (find<juce::Button> ("theme2").getToggleState());
    EXPECT_FALSE (find<juce::Button> ("theme0").getToggleState());

    e.applyTheme (-1);
    EXPECT_EQ (e.look.accent, juce::Colour (0xFFB6D93B));
    EXPECT_EQ (e.look.muted, juce::Colour (0xFF7C9085));

    e.applyTheme (1);
    EXPECT_EQ (e.look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xFFE87A24).withAlpha (0.25f));
    EXPECT_EQ (e.look.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xFF17181C).darker (0.3f));
    EXPECT_EQ (e.look.text, juce::Colour (0xFFE8F0EC));
    EXPECT_FALSE (processor->parameters.state.hasProperty (stateKeys::theme));  // only the swatch stores it

    // A lit swatch shows its own theme's accent, whatever the current one.
    EXPECT_EQ (find<juce::Button> ("theme0").findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xFFB6D93B));
    click ("theme0");
    EXPECT_EQ (e.themeIndex, 0);
    EXPECT_EQ ((int) processor->parameters.state[stateKeys::theme], 0);
}

TEST_F (EditorFixture, CategoryTabsShowTheirSoundsInPages)
{
    auto& e = openEditor();
    const int expectedPages[] = { 2, 2, 2, 3, 4, 3 };
    // Tabs and library categories are numbered differently: tab 4 shows category 5 and tab 5 shows
    // category 4, while the first four agree.
    const int expectedCategory[] = { 0, 1, 2, 3, 5, 4 };
    for (int tab = 0; tab < 6; ++tab)
    {
        click ("tab" + juce::String (tab));
        EXPECT_EQ (e.gridCategory, tab);
        EXPECT_EQ (e.gridPageCount, expectedPages[tab]);
        EXPECT_TRUE (find<juce::Button> ("tab" + juce::String (tab)).getToggleState());

        int visible = 0;
        for (int sound = 0; sound < tdr::numTextures; ++sound)
            if (find ("sound" + juce::String (sound)).isVisible())
            {
                ++visible;
                EXPECT_EQ (tdr::textures[(size_t) sound].category, expectedCategory[tab]);
            }
        // A page holds 12 sounds and each tab opens on a full one.
        EXPECT_EQ (visible, 12);
    }

    // PERC holds 48 sounds: ">" stops on the fourth page, "<" from the second goes to the first.
    click ("tab4");
    // Three clicks reach the last page, 48 / 12 = 4 pages; the two extra ones must change nothing.
    for (int i = 0; i < 5; ++i)
        click ("gridNext");
    EXPECT_EQ (e.gridPage, 3);
    EXPECT_FALSE (find ("gridNext").isEnabled());
    EXPECT_TRUE (find ("gridPrev").isEnabled());
    // Writing gridPage does not move any buttons, so the layout has to be run by hand before the
    // click.
    e.gridPage = 1;
    e.layoutTextureGrid();
    click ("gridPrev");
    EXPECT_EQ (e.gridPage, 0);
    EXPECT_FALSE (find ("gridPrev").isEnabled());

    // Three columns, four rows.
    EXPECT_EQ (find ("sound0").getBounds(), juce::Rectangle<int> (28, 278, 122, 28));
    click ("tab0");
    int lastVisible = -1;
    for (int sound = 0; sound < tdr::numTextures; ++sound)
        if (find ("sound" + juce::String (sound)).isVisible())
            lastVisible = sound;
    // The twelfth button sits in the third column, 28 + 2 * 127 = 282, and the fourth row, 278 + 3
    // * 31 = 371.
    EXPECT_EQ (find ("sound" + juce::String (lastVisible)).getBounds(), juce::Rectangle<int> (282, 371, 122, 28));

    // Off the LAYERS page no sound button shows.
    e.showPage (TindralEditor::fxPage);
    for (int sound = 0; sound < tdr::numTextures; ++sound)
        EXPECT_FALSE (find ("sound" + juce::String (sound)).isVisible());
}

TEST_F (EditorFixture, SelectingALayerShowsItsSoundInTheGrid)
{
    auto& e = openEditor();
    struct Case
    {
        int sound, tab, page;
    };
    // Sound 175 is expected on the last page of its category, worked out from the table so that it
    // follows the library's size. Note that pageCount takes the library's category, while the tab
    // comes from tabOfSound; the two numberings differ.
    for (const auto& c : { Case { 40, 4, 0 }, Case { 0, 0, 0 }, Case { 175, soundGrid::tabOfSound (175), soundGrid::pageCount (tdr::textures[175].category) - 1 } })
    {
        processor->setParameterValue (layerParamId (2, "tex"), (float) c.sound);
        e.selectLayer (1);
        EXPECT_EQ (e.gridCategory, c.tab) << c.sound;
        EXPECT_EQ (e.gridPage, c.page) << c.sound;
        EXPECT_TRUE (find ("sound" + juce::String (c.sound)).isVisible());
    }

    // The new layer's sound lights on the next refresh.
    processor->setParameterValue (layerParamId (3, "tex"), 12.0f);
    // With the one-shot switched off, the layer's library sound is the one to light.
    processor->setParameterValue (layerParamId (3, "user"), 0.0f);
    click ("layer3");
    EXPECT_EQ (e.currentLayer, 2);
    e.timerCallback();
    EXPECT_TRUE (find<juce::Button> ("sound12").getToggleState());
    EXPECT_FALSE (find<juce::Button> ("sound40").getToggleState());
}

TEST_F (EditorFixture, PickingASoundIsOneUndoStep)
{
    openEditor();
    const int before = undoSteps();
    for (const int sound : { 24, 50 })
    {
        const bool synth = tdr::textures[(size_t) sound].synth;
        // Starts from a layer that is off and set to its one-shot, so a pick has to change several
        // parameters and still count as one step.
        processor->setParameterValue ("l1user", 1.0f);
        processor->setParameterValue ("l1on", 0.0f);
        processor->commitParameterChanges();
        processor->undoManager.beginNewTransaction();
        const int steps = undoSteps();

        // The sound's button is on show only on its own tab and page, so the grid is moved there
        // before the click.
        editor->selectLayer (0);
        editor->gridCategory = soundGrid::tabOfSound (sound);
        editor->gridPage = soundGrid::pageOfSound (sound);
        editor->layoutTextureGrid();
        click ("sound" + juce::String (sound));

        EXPECT_EQ ((int) raw ("l1tex"), sound);
        EXPECT_EQ (raw ("l1on"), 1.0f);
        EXPECT_EQ (raw ("l1user"), 0.0f);
        // Picking a synth sound turns tracking on, any other turns it off.
        EXPECT_EQ (raw ("l1track"), synth ? 1.0f : 0.0f) << sound;
        EXPECT_EQ (undoSteps(), steps + 1);
    }
    EXPECT_GT (undoSteps(), before);
}

TEST_F (EditorFixture, EnvelopeShapesSetTheEditedLayer)
{
    auto& e = openEditor();
    e.selectLayer (2);
    const int before = undoSteps();
    // The shape also switches the envelope on. All five values belong to layer index 2, hence the
    // l3 IDs, and make a single undo step.
    click ("CLICK");
    EXPECT_EQ (raw ("l3adsr"), 1.0f);
    EXPECT_NEAR (raw ("l3attack"), 0.1f, 1e-4f);
    EXPECT_NEAR (raw ("l3decay"), 25.0f, 1e-3f);
    EXPECT_NEAR (raw ("l3sustain"), 0.0f, 1e-4f);
    EXPECT_NEAR (raw ("l3release"), 20.0f, 1e-3f);
    EXPECT_EQ (undoSteps(), before + 1);

    e.applyShape (3);
    EXPECT_NEAR (raw ("l3attack"), 120.0f, 1e-2f);
    EXPECT_NEAR (raw ("l3sustain"), 70.0f, 1e-3f);
    EXPECT_NEAR (raw ("l3release"), 2500.0f, 0.1f);
}

TEST_F (EditorFixture, UserRootReadsAndWritesNoteNames)
{
    openEditor();
    auto& root = find<juce::Slider> ("root");
    // A note is 12 * (octave + 1) plus its place in the octave, so A#3 is 48 + 10 = 58 and G#5 is
    // 72 + 8 = 80. Case and outer spaces do not matter, flats are accepted, a bare number is taken
    // as the note itself, and text that cannot be read gives 0, the same as C-1.
    const std::pair<const char*, int> cases[] = { { "c4", 60 }, { "Db4", 61 }, { "A#3", 58 }, { "64", 64 }, { "C-1", 0 }, { " g#5 ", 80 }, { "xyz", 0 } };
    for (const auto& [text, note] : cases)
        EXPECT_EQ ((int) root.getValueFromText (text), note) << text;

    root.setValue (61.0);
    // Black keys are written back as sharps, even if they were typed as flats.
    EXPECT_EQ (root.getTextFromValue (61.0), "C#4");
    EXPECT_EQ (root.getTextFromValue (0.0), "C-1");

    // Re-binding to another layer keeps the note names.
    editor->selectLayer (2);
    // JUCE's SliderAttachment sets a slider's text conversion when it is built, so a re-bind
    // through it has to put the note names back afterwards.
    EXPECT_EQ (root.getTextFromValue (58.0), "A#3");
}

TEST_F (EditorFixture, SoundButtonsNameTheirRoot)
{
    openEditor();
    for (int sound = 0; sound < tdr::numTextures; ++sound)
    {
        const auto& info = tdr::textures[(size_t) sound];
        const auto label = soundGrid::rootLabel (sound);
        // The order of the cases matters: a synth sound is labelled by its kind whatever its root
        // says, and a negative root means no pitch. Among the rest, "~" goes before the roots of
        // sounds 0 to 43, and the later ones show the plain note.
        if (info.synth)
            EXPECT_EQ (label, "C / TRACK");
        else if (info.root < 0)
            EXPECT_EQ (label, info.hit ? "UNPITCHED" : "TEXTURE");
        else
            EXPECT_EQ (label.startsWith ("~"), sound < 44) << sound;
        EXPECT_EQ (find<juce::Button> ("sound" + juce::String (sound)).getButtonText(), juce::String (info.name) + "\n" + label);
    }

    // Roots of the library's rows (keys 42, coin 98, fork 104, seed crack 60, acorn drop 72) by
    // name, middle C being C4.
    const std::pair<int, const char*> named[] = { { 12, "~F#2" }, { 13, "~D7" }, { 17, "~G#7" }, { 44, "C4" }, { 46, "C5" } };
    // The octave is the note divided by 12, less one: 98 is 8 * 12 + 2, so it reads D7.
    for (const auto& [sound, label] : named)
        EXPECT_EQ (soundGrid::rootLabel (sound), label) << sound;
}

TEST (EditorResources, LogoAndFontAreCompiledInByName)
{
    int size = 0;
    // Resources are looked up by a name made from the file name, with the dash dropped and the dot
    // turned into an underscore. An unknown name gives null, as checked below.
    const auto* logo = BinaryData::getNamedResource ("halvanelogo_png", size);
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename ("halvanelogo_png")), "halvane-logo.png");
    const auto image = juce::ImageFileFormat::loadFrom (logo, (size_t) size);
    EXPECT_EQ (image.getWidth(), 242);
    EXPECT_EQ (image.getHeight(), 63);

    ASSERT_NE (BinaryData::getNamedResource ("MichromaRegular_ttf", size), nullptr);
    EXPECT_GT (size, 50000);
    EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename ("MichromaRegular_ttf")), "Michroma-Regular.ttf");
    EXPECT_EQ (BinaryData::getNamedResource ("missing_png", size), nullptr);

    TdrLook look;
    ASSERT_NE (look.typeface, nullptr);
    // FreeType names the family ("Michroma"), Windows' GDI the full name ("Michroma Regular").
    EXPECT_TRUE (look.typeface->getName().startsWith ("Michroma")) << look.typeface->getName();

    // Its capitals are equally tall on every system (GDI on Windows sizes Michroma by other metrics
    // than FreeType): at 15, the cap height of 1536 units over the horizontal header's ascent plus
    // descent of 2368 + 544 units.
    juce::GlyphArrangement glyphs;
    // A capital H is flat at top and bottom, so the height of its outline is the cap height.
    glyphs.addLineOfText (look.displayFont (15.0f), "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    // 15 * 1536 / 2912 is about 7.91 pixels.
    EXPECT_NEAR (outline.getBounds().getHeight(), 15.0f * 1536.0f / 2912.0f, 0.05f);
}

TEST (EditorLook, StatusTogglesShowOnAndOffInGreenAndRed)
{
    TdrLook look;
    EditorButton toggle ("GAIN MATCH");
    toggle.setLookAndFeel (&look);
    toggle.getProperties().set ("status", true);
    toggle.setSize (164, 28);

    // The image starts fully transparent, so the alpha read back is that of the button's own fill.
    // The background is drawn by a direct call, which leaves the caption out.
    const auto bodyColour = [&] (bool on)
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 164, 28, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, toggle, {}, false, false);
        return image.getPixelAt (6, 14);  // inside the body, clear of the caption
    };
    const auto off = bodyColour (false), on = bodyColour (true);
    EXPECT_NEAR (off.getFloatAlpha(), 0.16f, 0.02f);
    // At an alpha of 0.16 a stored channel has only about 41 levels, so one level is worth about 6
    // of 255 once the alpha is divided out, and rounding can be off by about 3.
    EXPECT_NEAR (off.withAlpha (1.0f).getRed(), TdrLook::red.getRed(), 3);  // premultiplied rounding
    EXPECT_NEAR (on.getFloatAlpha(), 0.7f, 0.02f);
    EXPECT_NEAR (on.withAlpha (1.0f).getGreen(), TdrLook::green.getGreen(), 3);
    // The button must not keep pointing at a look that is gone; look is declared first and so is
    // destroyed last.
    toggle.setLookAndFeel (nullptr);
}

TEST (EditorLook, OnlyTheLargeKnobGlows)
{
    TdrLook look;
    juce::Slider slider;
    // Draws a knob at full position and returns the pixel straight above its centre, radiusOffset
    // pixels outside the arc. At 224 the radius is 108 and the arc 7 thick, so offset 0 reads row
    // 112 - 101 = 11 and offset 7 reads row 4. At 80 the radius is 36 and the arc 3.5 thick,
    // giving rows 7 and 4.
    const auto drawAt = [&] (int size, float radiusOffset)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const auto params = slider.getRotaryParameters();
        look.drawRotarySlider (g, 0, 0, size, size, 1.0f, params.startAngleRadians, params.endAngleRadians, slider);
        // Straight up from the centre lies on the value arc at full position.
        const float radius = (float) (size - 8) / 2.0f;
        // Has to match the arc widths the look draws with; otherwise the probe lands beside the
        // arc.
        const float thickness = radius > 60.0f ? 7.0f : 3.5f;
        return image.getPixelAt (size / 2, (int) (size / 2.0f - (radius - thickness) - radiusOffset));
    };

    // 224 x 224 (the shadow knob): the glow reaches well beyond the 7-pixel value arc.
    EXPECT_GT (drawAt (224, 7.0f).getAlpha(), 20);
    // Both alphas are forced to 1, so the colours alone are compared.
    EXPECT_EQ (drawAt (224, 0.0f).withAlpha (1.0f), look.accent.withAlpha (1.0f));
    // 100 x 80 (a layer knob, drawn square here): a thin arc and nothing around it.
    EXPECT_EQ (drawAt (80, 3.5f).getAlpha(), 0);
    EXPECT_GT (drawAt (80, 0.0f).getAlpha(), 200);
}

// The MIDI OUT group sits in the pitch panel under its help text, clear of every other control,
// and its buttons choose what is sent.
TEST_F (EditorFixture, MidiOutGroupFitsThePitchPanelAndSetsTheMode)
{
    auto& e = openEditor();
    e.showPage (TindralEditor::settingsPage);
    const juce::Rectangle<int> underTheHelpText { 16, 594, 540, 124 };  // the panel's part below the text
    // Collected after the page change, so hidden controls of other pages that share the same area
    // do not count as overlaps.
    std::vector<juce::Component*> shown;
    for (auto* child : e.getChildren())
        if (child->isVisible())
            shown.push_back (child);
    for (const char* id : { "midiOff", "midiHits", "midiNotes", "midiBoth", "midiHitNote", "midiHitChannel", "midiNoteChannel" })
    {
        SCOPED_TRACE (id);
        auto& control = find (id);
        EXPECT_TRUE (underTheHelpText.contains (control.getBounds()));
        auto* tooltip = dynamic_cast<juce::SettableTooltipClient*> (&control);
        EXPECT_TRUE (tooltip != nullptr && tooltip->getTooltip().isNotEmpty());
        // A child that covers the whole editor overlaps everything and is left out. The report
        // names the other control, while the trace names the one under test.
        for (auto* other : shown)
            if (other != &control && other->getBounds().intersects (control.getBounds()) && ! other->getBounds().contains (e.getLocalBounds()))
                ADD_FAILURE() << "overlaps " << other->getComponentID();
    }

    // The position in this array is the value midiOut takes, from 0 for off to 3 for both.
    const char* const buttons[] = { "midiOff", "midiHits", "midiNotes", "midiBoth" };
    // Each mode differs from the one before, so none of the later clicks can pass without changing
    // the parameter.
    for (int mode : { 2, 1, 3, 0 })
    {
        click (buttons[mode]);
        e.timerCallback();
        EXPECT_EQ ((int) processor->parameters.getRawParameterValue ("midiOut")->load(), mode);
        // Exactly one of the four buttons may be lit after the tick.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (find<juce::Button> (buttons[i]).getToggleState(), i == mode) << buttons[i];
    }
    // 36 is 3 * 12, so it reads C2, with the plain number in brackets.
    EXPECT_EQ (find<juce::Slider> ("midiHitNote").getTextFromValue (36.0), "C2 (36)");
}
