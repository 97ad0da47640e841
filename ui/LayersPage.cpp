// The LAYERS page: layer selection, the sound grid, tuning, the shadow knob, the envelope and the
// layer knobs, all bound to the layer being edited.
#include "ui/PluginEditor.h"

#include "dsp/library/LibraryTable.h"
#include "ui/NoteNames.h"
#include "ui/SoundGrid.h"

namespace
{
// attack ms, decay ms, sustain %, release ms
struct Shape
{
    // Used as both the id and the caption of the shape's button.
    const char* name;
    float attack, decay, sustain, release;
};
// The index runs through buildLayersPage and applyShape: button i applies row i. Both count on
// four rows, the loop by its limit of 4 and applyShape by clamping to 3, so a new row needs both
// changed.
constexpr Shape shapes[] = {
    { "CLICK", 0.1f, 25.0f, 0.0f, 20.0f },
    { "SHORT", 1.0f, 160.0f, 0.0f, 120.0f },
    { "LONG", 3.0f, 600.0f, 45.0f, 900.0f },
    { "PAD", 120.0f, 1200.0f, 70.0f, 2500.0f },
};

// Read in step with adsrKeys: entry i captions the knob whose id is key i. The keys are also what
// attachLayerControls passes to lid, so they have to match the layer's parameter names.
constexpr const char* adsrLabels[] = { "ATTACK", "DECAY", "SUSTAIN", "RELEASE" };
constexpr const char* adsrKeys[] = { "attack", "decay", "sustain", "release" };
// Paired by position with layerKnobIds, nine entries each. The loop in buildLayersPage has the 9
// written out.
constexpr const char* knobLabels[] = { "TIGHTNESS", "PITCH LOCK", "SNAP", "TONE", "DISTANCE", "WIDTH", "LOW", "MID", "HIGH" };
constexpr const char* layerKnobIds[] = { "tightness", "pitchLock", "snap", "tone", "distance", "width", "low", "mid", "high" };

constexpr int layers = TindralEditor::layersPage;
constexpr auto withLayerMode = UndoStep::withLayerMode;

// The rows marked true are the ones whose ids also stand in layerControls, so attachLayerControls
// binds them again on each layer change. The rows of inputOutputSliders are marked false and are
// not in that list.
const SliderSpec tuningSliders[] = {
    { "level", true, layers, { 72, 473, 128, 20 }, SliderKind::linear, withLayerMode, "Level" },
    { "transpose", true, layers, { 274, 473, 130, 20 }, SliderKind::linear, withLayerMode, "Transpose",
      "Selected layer: coarse tuning in semitones, for synth, foley and user one-shots." },
    { "fine", true, layers, { 72, 498, 128, 20 }, SliderKind::linear, withLayerMode, "Fine",
      "Selected layer: fine tuning in cents (100 cents = 1 semitone)." },
    { "root", true, layers, { 274, 498, 130, 20 }, SliderKind::linear, withLayerMode, "User root",
      "Set the original note of your imported one-shot. Used by Track Pitch; C4 is the default, not a detected note." },
};

const SliderSpec inputOutputSliders[] = {
    { "shadow", false, layers, { 466, 142, 224, 224 }, SliderKind::bigKnob, UndoStep::plain, "Shadow" },
    { "threshold", false, layers, { 820, 260, 270, 24 }, SliderKind::linear, withLayerMode, "Threshold",
      "Raise to ignore quiet bleed. The white line on IN is this threshold." },
    { "ghostGate", false, layers, { 820, 290, 270, 24 }, SliderKind::linear, withLayerMode, "Ghost gate",
      "Ghost Gate: ignores hits much quieter than your main hits (kick tails, bleed, ghost notes) without raising the threshold. Off = every hit above the threshold counts." },
    { "mix", false, layers, { 820, 356, 270, 24 }, SliderKind::linear, withLayerMode, "Mix" },
    { "output", false, layers, { 820, 388, 270, 24 }, SliderKind::linear, withLayerMode, "Output" },
};
} // namespace

void TindralEditor::buildLayersPage()
{
    // The index counts from 0 but ids and parameter names count from 1: i = 0 builds "layer1" and
    // asks layerParamId for layer 1.
    for (int i = 0; i < numLayers; ++i)
    {
        const juce::String number (i + 1);
        layerButtons[(size_t) i] = &addButton ({ "layer" + number, {}, { 28 + 127 * i, 130, 122, 46 }, layers });
        layerButtons[(size_t) i]->setTitle ("Layer " + number);
        layerButtons[(size_t) i]->onClick = [this, i] { selectLayer (i); };

        const auto onId = layerParamId (i + 1, "on");
        // ON and S lie within the bounds of the layer button (for i = 1 that spans x 155 to 277,
        // ON 160 to 198, S 251 to 271), so they must be in front of it to get their clicks. Each
        // is bound here to its own layer for good and therefore stays out of layerControls.
        layerOnButtons[(size_t) i] = &addButton ({ onId, "ON", { 33 + 127 * i, 134, 38, 18 }, layers, ButtonKind::status, "Layer " + number + " on / off", UndoStep::plain });
        attachButton (*layerOnButtons[(size_t) i], onId);

        const auto soloId = layerParamId (i + 1, "solo");
        attachButton (addButton ({ soloId, "S", { 124 + 127 * i, 134, 20, 18 }, layers, ButtonKind::toggle, {}, UndoStep::plain }), soloId);
    }

    addButton ({ "import", "IMPORT ONE-SHOT", { 28, 438, 124, 26 }, layers }).onClick = [this] { showImportDialog(); };
    // USE USER, TRACK PITCH and ADSR are created without an attachment. Their ids are in
    // layerControls, and attachLayerControls binds them to the edited layer.
    useUser = &addButton ({ "user", "USE USER", { 158, 438, 110, 26 }, layers, ButtonKind::status, {}, withLayerMode });
    addButton ({ "track", "TRACK PITCH", { 274, 438, 130, 26 }, layers, ButtonKind::status,
                                    "On: follow the input note. Off: synths play C4; tonal foley/user samples keep their original root. Transpose + Fine apply in either mode.",
                                    withLayerMode });

    for (const auto& row : tuningSliders)
        addSlider (row);
    // Needs the tuning rows added first. attachLayerControls compares against this pointer to
    // recognise the slider that shows note names.
    userRoot = dynamic_cast<juce::Slider*> (control ("root"));
    for (const auto& row : inputOutputSliders)
        addSlider (row);

    const char* const characters[] = { "VELVET", "CRISP", "HAZE" };
    for (int i = 0; i < 3; ++i)
    {
        characterButtons[(size_t) i] = &addButton ({ characters[i], characters[i], { 442 + 90 * i, 448, 84, 28 }, layers });
        // No attachment here: the click writes the button's index, 0 to 2, as the parameter value.
        // lid is evaluated at the click, so the write goes to the layer being edited then.
        characterButtons[(size_t) i]->onClick = [this, i]
        {
            beginUndoStep (UndoStep::plain);
            setParam (lid ("character"), (float) i);
        };
    }

    undoButton = &addButton ({ "undo", "UNDO", { 754, 132, 165, 26 }, layers });
    undoButton->onClick = [this] { processor.undo(); };
    redoButton = &addButton ({ "redo", "REDO", { 925, 132, 165, 26 }, layers });
    redoButton->onClick = [this] { processor.redo(); };
    addButton ({ "varyLayer", "VARY LAYER", { 754, 164, 165, 26 }, layers, ButtonKind::plain, "Vary only the selected layer" })
        .onClick = [this] { processor.randomise (true, currentLayer); };
    addButton ({ "rndLayer", "RND LAYER", { 925, 164, 165, 26 }, layers, ButtonKind::plain, "Randomise only the selected layer" })
        .onClick = [this]
    {
        processor.randomise (false, currentLayer);
        // The layer's sound may have changed, so selecting the same layer again reads "tex" anew
        // and moves the grid to that sound's tab and page.
        selectLayer (currentLayer);
    };

    // These two are bound by plain parameter name, without lid, so a layer change leaves them
    // alone.
    attachButton (addButton ({ "gainMatch", "GAIN MATCH", { 754, 442, 164, 28 }, layers, ButtonKind::status, {}, withLayerMode }), "gainMatch");
    attachButton (addButton ({ "delta", "SHADOW SOLO", { 926, 442, 164, 28 }, layers, ButtonKind::status, {}, withLayerMode }), "delta");

    addButton ({ "adsr", "ADSR", { 28, 558, 142, 24 }, layers, ButtonKind::status, {}, withLayerMode });
    // Two columns, filled row by row: i = 3 gives x = 28 + 74 = 102 and y = 588 + 26 = 614.
    for (int i = 0; i < 4; ++i)
        addButton ({ shapes[i].name, shapes[i].name, { 28 + 74 * (i % 2), 588 + 26 * (i / 2), 68, 22 }, layers })
            .onClick = [this, i] { applyShape (i); };

    // Caption and knob share a centre line: for i = 0, 190 + 108 / 2 and 198 + 92 / 2 are both
    // 244. Change the offsets together. The layer knobs below do the same around 82.
    for (int i = 0; i < 4; ++i)
    {
        addCaption (juce::String (adsrKeys[i]) + "Caption", adsrLabels[i], { 190 + 116 * i, 548, 108, 16 }, layers);
        addSlider ({ adsrKeys[i], true, layers, { 198 + 116 * i, 566, 92, 72 }, SliderKind::knob, withLayerMode, adsrLabels[i], "", 84 });
    }
    for (int i = 0; i < 9; ++i)
    {
        addCaption (juce::String (layerKnobIds[i]) + "Caption", knobLabels[i], { 28 + 119 * i, 670, 108, 14 }, layers);
        addSlider ({ layerKnobIds[i], true, layers, { 32 + 119 * i, 687, 100, 80 }, SliderKind::knob, withLayerMode, knobLabels[i], "", 98 });
    }

    // Controls of the edited layer, in the order they are attached whenever it changes.
    for (auto* key : { "adsr", "level", "transpose", "fine", "root", "track", "user", "attack", "decay", "sustain", "release" })
        layerControls.emplace_back (key, control (key));
    // The list keeps pointers looked up by id, so both loops must come after the controls they
    // name have been added.
    for (auto* key : layerKnobIds)
        layerControls.emplace_back (key, control (key));
}

// Creates a button for each texture once; layoutTextureGrid later only places, shows and hides
// them. Position i in soundButtons has to stay equal to the texture's index, because the layout
// and selectSound both use it that way.
void TindralEditor::buildSoundGrid()
{
    for (int i = 0; i < soundGrid::numTabs; ++i)
    {
        categoryTabs[(size_t) i] = &addButton ({ "tab" + juce::String (i), soundGrid::catNames[(size_t) i], { 28 + 63 * i, 246, 60, 24 }, layers });
        categoryTabs[(size_t) i]->onClick = [this, i]
        {
            // The tab's position, not a texture category: layoutTextureGrid translates it through
            // catOrder.
            gridCategory = i;
            gridPage = 0;
            layoutTextureGrid();
            repaint();
        };
    }

    gridPrev = &addButton ({ "gridPrev", "<", { 28, 406, 26, 24 }, layers });
    gridPrev->onClick = [this]
    {
        // Stops at the first page: 2 goes to 1, while 1 and 0 both give 0.
        gridPage = gridPage < 2 ? 0 : gridPage - 1;
        layoutTextureGrid();
        repaint();
    };
    gridNext = &addButton ({ "gridNext", ">", { 378, 406, 26, 24 }, layers });
    gridNext->onClick = [this]
    {
        // gridPageCount is whatever the last layoutTextureGrid found for the open tab. With 3
        // pages, 1 goes to 2 and 2 stays.
        gridPage = std::min (gridPage + 1, gridPageCount - 1);
        layoutTextureGrid();
        repaint();
    };

    // The sound buttons are placed by the grid layout, not by the page.
    for (int i = 0; i < tdr::numTextures; ++i)
    {
        const juce::String name = tdr::textures[(size_t) i].name;
        const auto root = soundGrid::rootLabel (i);
        auto button = std::make_unique<EditorButton> (name + "\n" + root);
        button->setComponentID ("sound" + juce::String (i));
        button->setTooltip (name + "  /  " + root);
        button->setTitle (name + "  /  " + root);
        button->onClick = [this, i] { selectSound (i); };
        button->setBufferedToImage (true);
        // Added without being made visible; layoutTextureGrid decides which buttons show.
        content.addChildComponent (*button);
        controlsById[button->getComponentID()] = button.get();
        soundButtons.push_back (button.get());
        // Must come last, since the move leaves button empty. The raw pointers stored above stay
        // valid as long as ownedControls keeps the object.
        ownedControls.push_back (std::move (button));
    }
}

// Sets currentLayer before anything else, because the attachments and the sound lookup below
// depend on it. An index out of range is clamped to the nearest layer.
void TindralEditor::selectLayer (int layer)
{
    currentLayer = juce::jlimit (0, numLayers - 1, layer);
    setStateProperty (editorKeys::layer, currentLayer);
    // Without dontSendNotification the state change would fire onClick and call selectLayer again.
    for (int i = 0; i < numLayers; ++i)
        layerButtons[(size_t) i]->setToggleState (i == currentLayer, juce::dontSendNotification);

    attachLayerControls();

    const int sound = (int) lval (currentLayer, "tex");
    gridCategory = soundGrid::tabOfSound (sound);
    gridPage = soundGrid::pageOfSound (sound);
    layoutTextureGrid();
    repaint();
}

void TindralEditor::attachLayerControls()
{
    // The old attachments must go before new ones are made. A new attachment sets the slider to
    // its parameter's value, and an old one still listening would write that value into the
    // previous layer's parameter.
    layerSliderAttachments.clear();
    layerButtonAttachments.clear();

    for (const auto& [key, component] : layerControls)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (component))
            layerSliderAttachments.push_back (std::make_unique<SliderAttachment> (processor.parameters, lid (key), *slider));
        else if (auto* button = dynamic_cast<juce::Button*> (component))
            layerButtonAttachments.push_back (bindButton (*button, lid (key)));

        // The root is shown and typed as a note name.
        if (component == userRoot)
        {
            // Has to follow the attachment, which installs the parameter's own text functions on
            // the slider. Values are rounded to the nearest note, so 59.6 reads as note 60.
            userRoot->textFromValueFunction = [] (double value) { return noteNames::fromMidi ((int) std::lround (value)); };
            userRoot->valueFromTextFunction = [] (const juce::String& text) { return (double) noteNames::toMidi (text); };
            // Replacing the functions does not refresh the text already shown.
            userRoot->updateText();
        }
    }
}

// Shows one page of one category. Callers set gridCategory and gridPage first; both may be out of
// range, as the category is clamped for the lookup and the page once the count is known.
void TindralEditor::layoutTextureGrid()
{
    const int category = soundGrid::catOrder[(size_t) juce::jlimit (0, soundGrid::numTabs - 1, gridCategory)];
    gridPageCount = soundGrid::pageCount (category);
    gridPage = juce::jlimit (0, gridPageCount - 1, gridPage);

    int ordinal = 0;
    for (int i = 0; i < (int) soundButtons.size(); ++i)
    {
        auto* button = soundButtons[(size_t) i];
        const bool inCategory = tdr::textures[(size_t) i].category == category;
        // ordinal numbers the category's sounds in table order and advances for hidden ones too; d
        // is the place on the open page. If a page held 12, ordinal 14 would give d = 14 on page 0
        // (hidden), 2 on page 1 (shown) and -10 on page 2 (hidden).
        const int d = inCategory ? ordinal++ - soundGrid::soundsPerPage * gridPage : -1;
        // The page test keeps the grid hidden when the layout runs while another page is open.
        const bool visible = page == layersPage && inCategory && d >= 0 && d < soundGrid::soundsPerPage;
        if (visible)
            button->setBounds (soundGrid::buttonBounds (d));
        button->setVisible (visible);
    }

    gridPrev->setEnabled (gridPage > 0);
    gridNext->setEnabled (gridPage + 1 < gridPageCount);
    // A notification here would run the tab's onClick, which resets the page and calls this layout
    // again.
    for (int i = 0; i < soundGrid::numTabs; ++i)
        categoryTabs[(size_t) i]->setToggleState (i == gridCategory, juce::dontSendNotification);
}

void TindralEditor::selectSound (int sound)
{
    // Opened before the writes so that the sound and the three switches set with it belong to one
    // step.
    beginUndoStep (UndoStep::withLayerMode);
    setParam (lid ("tex"), (float) sound);
    setParam (lid ("on"), 1.0f);
    setParam (lid ("user"), 0.0f);
    // Synth sounds turn pitch tracking on, the others turn it off. The index is clamped for the
    // table lookup.
    setParam (lid ("track"), tdr::textures[(size_t) tdr::clampRow (sound)].synth ? 1.0f : 0.0f);
}

void TindralEditor::applyShape (int index)
{
    // Index 1, SHORT, writes attack 1, decay 160, sustain 0 and release 120, and switches the
    // envelope on with them.
    const auto& shape = shapes[juce::jlimit (0, 3, index)];
    beginUndoStep (UndoStep::plain);
    setParam (lid ("adsr"), 1.0f);
    setParam (lid ("attack"), shape.attack);
    setParam (lid ("decay"), shape.decay);
    setParam (lid ("sustain"), shape.sustain);
    setParam (lid ("release"), shape.release);
}

//==============================================================================
// The threshold handle on the IN meter, dragged on the editor's own surface.

namespace
{
const juce::Rectangle<int> thresholdHitArea { 796, 204, 298, 26 };  // x 796..1093, y 204..229
} // namespace

bool TindralEditor::isOnThresholdHandle (juce::Point<int> position) const
{
    // The area is in surface coordinates, which the other pages share, so the page must be checked
    // too.
    return page == layersPage && thresholdHitArea.contains (position);
}

void TindralEditor::setThresholdFromX (float x)
{
    if (auto* threshold = processor.parameters.getParameter ("threshold"))
    {
        // 290 pixels span 60 dB from x = 800: 945 gives -30 dB and 1061 gives -6, where the handle
        // stops even if the pointer goes on.
        const float db = juce::jlimit (-60.0f, -6.0f, (x - 800.0f) * 60.0f / 290.0f - 60.0f);
        // The host takes values from 0 to 1, so the dB value is converted through the parameter's
        // range.
        threshold->setValueNotifyingHost (threshold->convertTo0to1 (db));
    }
}

void TindralEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() && event.getPosition().y < headerHeight)
    {
        showZoomMenu();
        return;
    }
    if (! isOnThresholdHandle (event.getPosition()))
        return;

    // mouseDrag and mouseUp act on this flag alone, so a drag goes on when the pointer leaves the
    // hit area, and one begun elsewhere does nothing.
    thresholdDragging = true;
    beginUndoStep (UndoStep::plain);
    // Tells the host a continuous change begins; mouseUp must end it. The first value is set
    // inside the gesture, so a press without a drag already moves the threshold.
    if (auto* threshold = processor.parameters.getParameter ("threshold"))
        threshold->beginChangeGesture();
    setThresholdFromX (event.position.x);
    repaint();
}

void TindralEditor::mouseDrag (const juce::MouseEvent& event)
{
    if (thresholdDragging)
        setThresholdFromX (event.position.x);
}

void TindralEditor::mouseUp (const juce::MouseEvent&)
{
    if (! thresholdDragging)
        return;
    thresholdDragging = false;
    if (auto* threshold = processor.parameters.getParameter ("threshold"))
        threshold->endChangeGesture();
    processor.commitParameterChanges();
    repaint();
}

void TindralEditor::mouseMove (const juce::MouseEvent& event)
{
    content.setMouseCursor (isOnThresholdHandle (event.getPosition()) ? juce::MouseCursor::LeftRightResizeCursor
                                                                      : juce::MouseCursor::NormalCursor);
}
