// The editor shell: construction, page switching, themes, the status line and the refresh timer.
#include "ui/PluginEditor.h"

#include "BinaryData.h"
#include "ui/FxPageLayout.h"
#include "ui/NoteNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int refreshRateHz = 60;
constexpr int titleBarAllowance = 32;  // a host's or the desktop's title bar above the window
// The button property under which bindButton stores a parameter id and echoesItsParameter finds it
// again.
const juce::Identifier boundParameter { "parameter" };

const char* const pageHints[] = {
    "176 SOUNDS   /   3 LAYERS   /   SELECT A LAYER TO EDIT",
    "OUTPUT CHAIN   /   SATURATION  >  COMPRESSOR  >  CLIPPER  >  LIMITER",
    "PITCH TRACKING   /   NOTE SYNC   /   YOUR DEFAULTS",
};
} // namespace

// Order matters here: the build calls create the controls that applyTheme, selectLayer and
// showPage then reach through stored pointers, and the timer starts last so that no tick meets a
// half-built editor. The zoom is set once the controls are placed, because setting it resizes the
// editor and resized walks the placed list.
TindralEditor::TindralEditor (TindralProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    content.setOpaque (true);
    addAndMakeVisible (content);
    setWantsKeyboardFocus (true);  // for the zoom keys
    // Keeps a pointer to each layer parameter's value cell, so lval needs two indexes and builds
    // no id string while painting or refreshing. Ids number the layers from 1, the array from 0.
    for (int layer = 0; layer < numLayers; ++layer)
        for (size_t key = 0; key < layerKeys.size(); ++key)
            layerCells[(size_t) layer][key] = processor.parameters.getRawParameterValue (layerParamId (layer + 1, layerKeys[key]));

    buildTopBar();
    buildLayersPage();
    buildSoundGrid();
    buildFxPage();
    buildSettingsPage();
    buildLivePictures();
    setLookAndFeel (&look);
    logo = juce::ImageFileFormat::loadFrom (BinaryData::halvanelogo_png, (size_t) BinaryData::halvanelogo_pngSize);

    tooltipsToggle->setToggleState (processor.tooltipsEnabled(), juce::dontSendNotification);
    applyTheme ((int) stateProperty (stateKeys::theme, 0));
    showFittingZoom (processor.editorZoom());
    selectLayer (juce::jlimit (0, numLayers - 1, (int) stateProperty (editorKeys::layer, 0)));
    if (! tooltipsToggle->getToggleState())
        setTooltipDelay (tooltipsNeverMs);

    // State without a page number falls back to the fx flag. The check has to come before
    // showPage, which writes both properties.
    const bool hasPage = processor.parameters.state.hasProperty (editorKeys::page);
    showPage (hasPage ? (int) stateProperty (editorKeys::page, 0) : ((bool) stateProperty (editorKeys::fx, false) ? fxPage : layersPage));

    // Runs one tick at once, without waiting for the timer's first interval.
    timerCallback();
    startTimerHz (refreshRateHz);
}

TindralEditor::~TindralEditor()
{
    // The timer stops before anything is torn down, and the look is detached because JUCE requires
    // that no component still uses a LookAndFeel when it is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
// Controls

void TindralEditor::place (juce::Component& component, const juce::String& id, juce::Rectangle<int> bounds, int onPage)
{
    // Registers a control in two ways: through the placed list resized gives it its bounds and
    // showPage its visibility, and through its id control() finds it. Both keep bare pointers, so
    // the component has to outlive their use. Ids must be unique, since a repeated one would
    // replace the earlier entry in the map while both stay in the list.
    component.setComponentID (id);
    component.setBufferedToImage (true);  // the 60 Hz repaint of the window then reuses each control's last drawing
    content.addAndMakeVisible (component);
    placed.push_back ({ &component, bounds, onPage });
    controlsById[id] = &component;
}

// Builds a button from its table row. ownedControls holds it by pointer, so the returned reference
// stays good when that vector grows.
EditorButton& TindralEditor::addButton (const ButtonSpec& row)
{
    auto button = std::make_unique<EditorButton> (row.text);
    auto& b = *button;
    b.setTooltip (row.tooltip);
    // Screen readers announce the caption; a button without one is named by its tooltip.
    if (row.text.isEmpty())
        b.setTitle (row.tooltip);
    // A plain button does not flip its toggle state when clicked; the theme swatches, for example,
    // are lit by applyTheme alone.
    b.setClickingTogglesState (row.kind != ButtonKind::plain);
    if (row.kind == ButtonKind::status)
        b.getProperties().set ("status", true);
    if (row.undo != UndoStep::none)
        b.beforeClick = [this, &b, step = row.undo]
        {
            // A parameter change from elsewhere also arrives as a click, through the attachment,
            // and must not open an undo step of its own.
            if (! echoesItsParameter (b))
                beginUndoStep (step);
        };

    place (b, row.id, row.bounds, row.page);
    ownedControls.push_back (std::move (button));
    return b;
}

// Builds a slider from its table row, owned in the same way as the buttons. A drag is one undo
// step: it is opened when the drag starts, and the parameter changes are committed when it ends.
juce::Slider& TindralEditor::addSlider (const SliderSpec& row)
{
    auto slider = std::make_unique<juce::Slider>();
    auto& s = *slider;
    switch (row.kind)
    {
        case SliderKind::linear:
            s.setSliderStyle (juce::Slider::LinearHorizontal);
            s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 18);
            break;
        case SliderKind::knob:
            s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, row.boxWidth, 16);
            break;
        case SliderKind::bigKnob:
            s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            break;
    }
    s.setTooltip (row.tooltip);
    s.setTitle (row.title);
    s.onDragStart = [this, step = row.undo] { beginUndoStep (step); };
    s.onDragEnd = [this] { processor.commitParameterChanges(); };

    place (s, row.id, row.bounds, row.page);
    // A per-layer slider's parameter id depends on the edited layer, so row.id is not bound to a
    // parameter here.
    if (! row.perLayer)
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (processor.parameters, row.id, s));
    ownedControls.push_back (std::move (slider));
    return s;
}

// A caption lets mouse clicks through to what lies under it. Its id shares one map with the
// buttons and sliders, so it must differ from theirs.
juce::Label& TindralEditor::addCaption (const juce::String& id, const juce::String& text, juce::Rectangle<int> bounds, int onPage)
{
    auto label = std::make_unique<juce::Label> (id, text);
    auto& l = *label;
    l.setFont (juce::Font (10.0f, juce::Font::bold));
    l.setJustificationType (juce::Justification::centred);
    l.setInterceptsMouseClicks (false, false);
    place (l, id, bounds, onPage);
    ownedControls.push_back (std::move (label));
    return l;
}

// Binds a button for as long as the editor keeps its attachment list; bindButton hands the
// attachment to its caller instead, who decides how long the binding lasts.
void TindralEditor::attachButton (juce::Button& button, const juce::String& parameterId)
{
    buttonAttachments.push_back (bindButton (button, parameterId));
}

std::unique_ptr<TindralEditor::ButtonAttachment> TindralEditor::bindButton (juce::Button& button, const juce::String& parameterId)
{
    // The id is stored before the attachment is made, because a new attachment at once sets the
    // button to the parameter's value with a click notification, and echoesItsParameter needs the
    // id to recognise that as an echo.
    button.getProperties().set (boundParameter, parameterId);
    return std::make_unique<ButtonAttachment> (processor.parameters, parameterId, button);
}

// An attachment shows a parameter change by toggling the button with a click notification. Only a
// real click leaves the button out of step with its parameter at that moment.
bool TindralEditor::echoesItsParameter (const juce::Button& button) const
{
    // The parameter object holds the new value before it tells its listeners; the tree's raw
    // value cell may not have it yet.
    const auto* parameter = processor.parameters.getParameter (button.getProperties()[boundParameter].toString());
    // A button that was never bound finds no parameter, so its clicks count as real ones. For a
    // bound one, a real click from off to on reads toggle true against a value of 0 and returns
    // false; an echo reads true against 1 and returns true.
    return parameter != nullptr && button.getToggleState() == (parameter->getValue() > 0.5f);
}

// Returns null for an unknown id. Live pictures and live areas are in the placed list but not in
// this map, so they cannot be found here.
juce::Component* TindralEditor::control (const juce::String& id) const
{
    const auto found = controlsById.find (id);
    return found != controlsById.end() ? found->second : nullptr;
}

void TindralEditor::buildTopBar()
{
    addButton ({ "prevPreset", "<", { 324, 14, 26, 28 } }).onClick = [this] { stepPreset (-1); };
    presetName = &addButton ({ "presetName", {}, { 354, 14, 216, 28 } });
    presetName->onClick = [this] { showPresetMenu(); };
    place (star, "favourite", { 572, 14, 26, 28 }, topBar);
    star.onClick = [this] { toggleFavourite(); };
    addButton ({ "nextPreset", ">", { 602, 14, 26, 28 } }).onClick = [this] { stepPreset (1); };

    slotA = &addButton ({ "slotA", "A", { 642, 14, 28, 28 } });
    slotB = &addButton ({ "slotB", "B", { 674, 14, 28, 28 } });
    // The index captured here, 0 for A and 1 for B, is the number refreshControls compares with
    // activeSlot to light the button.
    for (auto* slot : { slotA, slotB })
        slot->onClick = [this, index = slot == slotB ? 1 : 0]
        {
            processor.switchSlot (index);
            selectLayer (currentLayer);
        };

    addButton ({ "copy", "COPY", { 706, 14, 48, 28 } }).onClick = [this]
    {
        processor.copyToOtherSlot();
        setStatus ("Copied to the other slot", 60);
    };
    addButton ({ "save", "SAVE", { 762, 14, 56, 28 }, topBar, ButtonKind::plain,
                 "Save these settings as your own preset (Music / Halvane Audio / Tindral Presets). Your presets appear in the preset list under MY PRESETS." })
        .onClick = [this] { showSaveDialog(); };

    for (int i = 0; i < numThemes; ++i)
    {
        auto& swatch = addButton ({ "theme" + juce::String (i), {}, { 1044 + 23 * i, 20, 16, 16 }, topBar, ButtonKind::plain, themes[(size_t) i].name });
        swatch.setColour (juce::TextButton::buttonOnColourId, themes[(size_t) i].accent);
        swatch.onClick = [this, i]
        {
            // applyTheme does not store the theme, as the constructor calls it with the value it
            // has just read; a click stores it as well.
            applyTheme (i);
            setStateProperty (stateKeys::theme, i);
        };
        themeSwatches[(size_t) i] = &swatch;
    }

    // A name's position is the page number passed to showPage and the index into pageHints, so the
    // two lists must keep the same order.
    const char* const pageNames[] = { "LAYERS", "FX", "SETTINGS" };
    for (int i = 0; i < 3; ++i)
    {
        pageButtons[(size_t) i] = &addButton ({ pageNames[i], pageNames[i], { 16 + 122 * i, 66, 116, 28 } });
        pageButtons[(size_t) i]->onClick = [this, i] { showPage (i); };
    }
}

void TindralEditor::resized()
{
    // Positions in the placed list are in unscaled surface units and stay the same at every zoom
    // step.
    content.setBounds (0, 0, width, height);  // its transform scales it to the window
    for (const auto& p : placed)
        p.component->setBounds (p.bounds);
    layoutTextureGrid();
}

//==============================================================================
// Parameters and state

juce::String TindralEditor::lid (const char* key) const { return layerParamId (currentLayer + 1, key); }

// Reads a layer parameter in its own units, not normalised to 0..1, which is why callers can cast
// a choice such as "tex" straight to an index. A layer out of range or an unknown key reads as 0.
float TindralEditor::lval (int layer, const char* key) const
{
    const int index = layerKeyIndex (key);
    if (layer < 0 || layer >= numLayers || index < 0)
        return 0.0f;
    return layerCells[(size_t) layer][(size_t) index]->load();
}

float TindralEditor::raw (const char* id) const
{
    // Looked up by name once: the refresh and painting read these on every frame.
    auto& cell = globalCells[id];
    // An id that names no parameter leaves the cell null, so it is looked up again on the next
    // call and reads as 0.
    if (cell == nullptr)
        cell = processor.parameters.getRawParameterValue (id);
    return cell != nullptr ? cell->load() : 0.0f;
}

void TindralEditor::setParam (const juce::String& id, float value)
{
    // Any id that begins with "l" switches layer mode on before the value is set, apart from
    // limitOn. Another global parameter whose id began with "l" would need the same exception.
    if (id.startsWith ("l") && id != "limitOn")
        processor.enableLayerMode();

    if (auto* parameter = processor.parameters.getParameter (id))
    {
        // The value comes in the parameter's own units and is normalised for the host. The begin
        // and end calls mark it as one complete gesture, which hosts rely on when they record
        // automation. No undo step is opened here; that is the caller's part.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

void TindralEditor::beginUndoStep (UndoStep step)
{
    // Controls whose edits are not to be undone pass none and leave the history untouched.
    if (step == UndoStep::none)
        return;
    {
        // The braces end this object's life before the asynchronous commit is queued; both calls
        // below run while it exists.
        const TindralProcessor::StateChange change (processor);
        processor.beginUndoStep();  // an earlier edit keeps its own step
        if (step == UndoStep::withLayerMode)
            processor.enableLayerMode();
    }

    // The tree records parameter changes on a slow timer; recording this edit as soon as it is
    // made lets UNDO light up at once.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TindralEditor> (this)]
    {
        // By the time this message runs, the click or drag start that queued it has been handled,
        // so a clicked button's new value is included. The editor may have been closed in between,
        // which leaves the pointer null.
        if (editor != nullptr)
        {
            const juce::ScopedLock lock (editor->processor.stateLock);
            editor->processor.commitParameterChanges();
        }
    });
}

// Reads a property of the state tree under the lock, since a host may replace the state from
// another thread. A missing property gives the fallback.
juce::var TindralEditor::stateProperty (const juce::Identifier& key, const juce::var& fallback) const
{
    const juce::ScopedLock lock (processor.stateLock);
    return processor.parameters.state.getProperty (key, fallback);
}

void TindralEditor::setStateProperty (const juce::Identifier& key, const juce::var& value)
{
    const juce::ScopedLock lock (processor.stateLock);
    // The null undo manager keeps view settings such as the page and the theme out of the undo
    // history: UNDO does not switch pages.
    processor.parameters.state.setProperty (key, value, nullptr);
}

//==============================================================================
// Pages and themes

void TindralEditor::showPage (int newPage)
{
    // A stored page number may be out of range; the limit keeps it a valid index for pageButtons
    // and pageHints.
    page = juce::jlimit (0, 2, newPage);
    setStateProperty (editorKeys::page, page);
    setStateProperty (editorKeys::fx, newPage == fxPage);

    for (int i = 0; i < 3; ++i)
        pageButtons[(size_t) i]->setToggleState (i == page, juce::dontSendNotification);
    // Top bar controls are left alone, so they stay visible on each page.
    for (const auto& p : placed)
        if (p.page != topBar)
            p.component->setVisible (p.page == page);
    // The histories go on being recorded while another page is shown, so an image kept from the
    // last visit would be out of date. Dropping it makes the next paint draw from the current
    // data.
    for (auto* picture : std::initializer_list<LivePicture*> { &scopePicture, &compPicture, &limiterPicture, &rollPicture })
        picture->invalidate();
    if (page == fxPage)
        updateGainReductions();
    else if (page == settingsPage)
        updatePitchRoll();

    layoutTextureGrid();
    repaint();
}

void TindralEditor::applyTheme (int index)
{
    // The index can come from saved state, so it is limited before it is used on the theme table.
    // The palette is set next, because the two pictures below copy their colours out of the look.
    themeIndex = juce::jlimit (0, numThemes - 1, index);
    look.setPalette (themes[(size_t) themeIndex]);
    scopePicture.setColours (look.soft, look.accent);
    rollPicture.setColours (look.accent, look.soft);
    for (int i = 0; i < numThemes; ++i)
        themeSwatches[(size_t) i]->setToggleState (i == themeIndex, juce::dontSendNotification);
    // Placed controls are buffered to images, which a new palette alone would leave in the old
    // colours. This call repaints each child component and so renews its buffer.
    sendLookAndFeelChange();
    repaint();
}

// Tooltips are turned off by a very long delay rather than by removing the window; the constructor
// passes tooltipsNeverMs for that.
void TindralEditor::setTooltipDelay (int milliseconds)
{
    tooltipDelay = milliseconds;
    tooltipWindow.setMillisecondsBeforeTipAppears (milliseconds);
}

juce::String TindralEditor::statusLine() const
{
    return statusTicks > 0 ? statusText : juce::String ("Green = ON   /   Red = OFF");
}

// Shows a message for a number of ticks, replacing one still on show. timerCallback counts down on
// every second timer call, about 30 times a second, so 60 ticks last about two seconds and 180
// about six.
void TindralEditor::setStatus (const juce::String& text, int ticks)
{
    statusText = text;
    statusTicks = ticks;
    content.repaint (statusLineArea);
    // Recorded here so that repaintStatusLine does not ask for the same repaint again.
    shownStatus = statusTicks > 0;
}

// Repaints only when the line switches between a message and the standing hint, chiefly when the
// countdown reaches 0. The countdown itself changes nothing on screen.
void TindralEditor::repaintStatusLine()
{
    if (shownStatus != statusTicks > 0)
        content.repaint (statusLineArea);
    shownStatus = statusTicks > 0;
}

//==============================================================================
// Zoom

namespace
{
// An editor not yet on screen, as during construction, has no position to go by, so the display
// under the mouse stands in for it, then the primary one. Without any display the result is empty,
// which fittingZoom takes as no limit.
juce::Rectangle<int> displayArea (const juce::Component& editor)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = editor.isShowing() ? displays.getDisplayForRect (editor.getScreenBounds())
                                             : displays.getDisplayForPoint (juce::Desktop::getMousePosition());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

// A percentage that is not a zoom step gives the size of the list, one past its last index;
// callers have to limit or test the result before using it.
int stepIndex (int percent)
{
    const auto& steps = TindralProcessor::zoomSteps;
    return (int) (std::find (steps.begin(), steps.end(), percent) - steps.begin());
}
} // namespace

// Walks down from the wanted step to the first that fits the area. The host's scale multiplies the
// zoom: 150 % under a host scale of 2 takes three times the surface's size. The title bar
// allowance is added to the height unscaled. A wanted value that is no step starts the walk at the
// largest one.
int TindralEditor::fittingZoom (int wanted, juce::Rectangle<int> area, float hostScale)
{
    const auto& steps = TindralProcessor::zoomSteps;
    if (area.isEmpty())
        return wanted;
    for (int i = std::min (stepIndex (wanted), (int) steps.size() - 1); i > 0; --i)
    {
        const float scale = hostScale * (float) steps[(size_t) i] / 100.0f;
        if ((float) width * scale <= (float) area.getWidth() && (float) height * scale + (float) titleBarAllowance <= (float) area.getHeight())
            return steps[(size_t) i];
    }
    // The smallest step is returned without a test, so a very small screen still gets a usable
    // answer even if the window overflows it.
    return steps.front();
}

// A uniform scale s has the determinant s * s, so the root gives s back: 1.5 makes 2.25, and its
// root is 1.5.
float TindralEditor::hostScale() const
{
    // The host's content scale is the editor's own transform; the zoom is the surface's.
    return std::sqrt (std::abs (getTransform().getDeterminant()));
}

void TindralEditor::setZoom (int percent)
{
    // A percentage that is not one of the steps is replaced by 100, so zoomPercent can be looked
    // up in the list later.
    zoomPercent = stepIndex (percent) < (int) TindralProcessor::zoomSteps.size() ? percent : 100;
    const float scale = (float) zoomPercent / 100.0f;
    content.setTransform (juce::AffineTransform::scale (scale));
    // A new size reaches the host as the wrapper's resize request; the standalone window follows.
    setSize (juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale));
}

// screenArea, when set, replaces the desktop query, so the fitting can work with a given area
// instead of a real display.
juce::Rectangle<int> TindralEditor::availableArea() const
{
    return screenArea != nullptr ? screenArea (*this) : displayArea (*this);
}

void TindralEditor::showFittingZoom (int wanted)
{
    // The wanted step is kept apart from the shown one, so that setScaleFactor can try it again
    // when the scale changes and return to it once there is room.
    wantedZoom = wanted;
    const int shown = fittingZoom (wanted, availableArea(), hostScale());
    setZoom (shown);
    if (shown != wanted)
        setStatus ("Zoom " + juce::String (wanted) + " % does not fit this screen: shown at " + juce::String (shown) + " %", 180);
}

void TindralEditor::setScaleFactor (float newScale)
{
    // The base class goes first: it puts the new scale into the editor's transform, which
    // hostScale reads below.
    AudioProcessorEditor::setScaleFactor (newScale);
    // Resizing only when the shown step changes leaves the wrapper's own resize for the new scale
    // as the one the host sees.
    if (fittingZoom (wantedZoom, availableArea(), hostScale()) != zoomPercent)
        showFittingZoom (wantedZoom);
}

// The step that was asked for is what gets saved, even when a smaller one is shown because the
// screen has no room.
void TindralEditor::chooseZoom (int percent)
{
    const bool saved = processor.saveEditorZoom (percent);  // other editors open at it from now on
    showFittingZoom (percent);
    // Comes after showFittingZoom so that this message replaces the one about a zoom that does not
    // fit.
    if (! saved)
        setStatus ("The zoom could not be saved for new windows", 120);
}

void TindralEditor::stepZoom (int steps)
{
    const auto& all = TindralProcessor::zoomSteps;
    // Counts from the step on show, not the wanted one. At either end the limit returns the same
    // step, and then nothing is saved or resized.
    const int index = juce::jlimit (0, (int) all.size() - 1, stepIndex (zoomPercent) + steps);
    if (all[(size_t) index] != zoomPercent)
        chooseZoom (all[(size_t) index]);
}

bool TindralEditor::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;
    const int code = key.getKeyCode();
    // Both '=' and '+' zoom in, since on many keyboards they share a key and '+' needs Shift.
    if (code == '=' || code == '+' || code == juce::KeyPress::numberPadAdd)
        stepZoom (1);
    else if (code == '-' || code == juce::KeyPress::numberPadSubtract)
        stepZoom (-1);
    else if (code == '0' || code == juce::KeyPress::numberPad0)
        chooseZoom (100);
    else
        return false;
    // A zoom key counts as handled even at the last step; other keys return false and can travel
    // on to the host.
    return true;
}

juce::PopupMenu TindralEditor::buildZoomMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("ZOOM");
    // The percentage itself is the item's id, which works because the steps are above 0 and a menu
    // uses 0 for no choice.
    for (const int step : TindralProcessor::zoomSteps)
        menu.addItem (juce::PopupMenu::Item (juce::String (step) + " %").setID (step).setTicked (step == zoomPercent));
    return menu;
}

void TindralEditor::showZoomMenu()
{
    buildZoomMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                   [editor = juce::Component::SafePointer<TindralEditor> (this)] (int result)
                                   {
                                       // The menu runs asynchronously, so the editor may be gone
                                       // when it closes. A result of 0 means it was dismissed.
                                       if (editor != nullptr && result > 0)
                                           editor->chooseZoom (result);
                                   });
}

//==============================================================================
// Refresh

void TindralEditor::timerCallback()
{
    // On FX the scope moves every tick while the rest of the page refreshes on every second one.
    if (page == fxPage && (tickCount & 1) == 0)
    {
        // Setting the low bit sends the next call past this branch to the full refresh, whose
        // increment makes the count even again: 8 becomes 9 here, and the next call refreshes and
        // leaves 10.
        tickCount |= 1;
        repaintScope();
        return;
    }

    {
        // A host may restore the state from another thread meanwhile.
        const juce::ScopedLock lock (processor.stateLock);
        // The lock covers just the controls, which read the state tree; the histories below are
        // taken from the processor's atomic values and the threshold's value cell.
        refreshControls();
    }
    recordHistories();

    const auto previous = tickCount++;
    // Counting only on odd ticks keeps messages equally long on each page: on FX every full
    // refresh is an odd tick but happens on every second call, while elsewhere each call is full
    // and every second one is odd.
    if (statusTicks > 0 && (previous & 1) != 0)
        --statusTicks;
    repaintLiveAreas();
}

void TindralEditor::repaintScope()
{
    // The scope moves only when the processor writes to its rings.
    const std::array<int, 2> written { processor.inputScope.writePos.load(), processor.outputScope.writePos.load() };
    // A dropped picture, or one whose scale or key has changed, needs a refresh even when no new
    // samples arrive.
    if (written != scopeRefreshedAt || ! scopePicture.isReady())
        scopePicture.refresh();
    // These positions were read before the refresh, so samples written while it ran still show up
    // as a difference on the next tick.
    scopeRefreshedAt = written;
    // The peak readout sits in the scope's panel and repaints when its text changes.
    const auto tenths = [] (float peak) { return peak <= 0.00001f ? -1.0e9f : std::round (200.0f * std::log10 (peak)); };
    // Levels are compared in tenths of a decibel: a peak of 0.5 gives 200 * log10 (0.5) = -60.2,
    // rounded to -60, or -6.0 dB. Near silence a fixed low value stands in for the logarithm, so
    // silence compares equal to itself and causes no repaint.
    repaintOnChange (shownPeaks, { tenths (processor.inputPeak.load()), tenths (processor.outputPeak.load()) }, fxPageLayout::peakReadout);
}

// Pulls what the controls show from the processor on each full refresh, so changes made by a host,
// a preset or an undo appear without listeners. The caller must hold stateLock. Toggle states are
// set without notification, or each refresh would run the click handlers and change the very
// values it reads.
void TindralEditor::refreshControls()
{
    const int sound = (int) lval (currentLayer, "tex");
    const bool usesOneShot = lval (currentLayer, "user") > 0.5f;
    // While the layer plays its own one-shot, none of the built-in sounds is lit, although "tex"
    // still holds the last choice.
    for (size_t i = 0; i < soundButtons.size(); ++i)
        soundButtons[i]->setToggleState ((int) i == sound && ! usesOneShot, juce::dontSendNotification);

    const int character = (int) lval (currentLayer, "character");
    for (int i = 0; i < 3; ++i)
        characterButtons[(size_t) i]->setToggleState (i == character, juce::dontSendNotification);

    static const juce::String onText { "ON" }, offText { "OFF" };
    for (int layer = 0; layer < numLayers; ++layer)
        layerOnButtons[(size_t) layer]->setButtonText (lval (layer, "on") > 0.5f ? onText : offText);

    slotA->setToggleState (processor.activeSlot == 0, juce::dontSendNotification);
    slotB->setToggleState (processor.activeSlot == 1, juce::dontSendNotification);
    undoButton->setEnabled (processor.undoManager.canUndo());
    redoButton->setEnabled (processor.undoManager.canRedo());

    refreshPresetName();

    // The one-shot can be switched on only once the edited layer has a sample loaded; its root
    // setting follows the switch itself.
    useUser->setEnabled (processor.userSamples[(size_t) currentLayer].load() != nullptr);
    userRoot->setEnabled (usesOneShot);
    processor.collectRetiredSamples();

    for (int i = 0; i < 3; ++i)
    {
        // Each row shows one choice parameter: the lit button is the one whose position equals the
        // value.
        satModeButtons[(size_t) i]->setToggleState (i == (int) raw ("satMode"), juce::dontSendNotification);
        pitchModeButtons[(size_t) i]->setToggleState (i == (int) raw ("pitchMode"), juce::dontSendNotification);
    }
    for (int i = 0; i < 4; ++i)
        midiOutButtons[(size_t) i]->setToggleState (i == (int) raw ("midiOut"), juce::dontSendNotification);
}

void TindralEditor::refreshPresetName()
{
    // The name is rebuilt, and the favourites asked, only when the preset on show has changed or
    // another instance has rewritten the favourites.
    const auto& state = processor.parameters.state;
    // The presence of this property marks the state as a user preset; without it, the program
    // number identifies the preset.
    const bool isUser = state.hasProperty (stateKeys::userPresetName);
    const int program = processor.getCurrentProgram();
    const bool sameUserName = isUser && shownPreset.isUser && state[stateKeys::userPresetName].toString() == shownPreset.name;
    const bool sameFactory = ! isUser && ! shownPreset.isUser && program == shownPreset.program;
    if (! (sameUserName || sameFactory) || favourites.hasChanged())
    {
        shownPreset.name = currentPresetName (shownPreset.isUser);
        shownPreset.program = program;
        shownPreset.favourite = favourites.isFavourite (shownPreset.name, shownPreset.isUser);
        presetName->setButtonText (shownPreset.name);
    }
    // Set on every refresh, not only when the preset changes, because a theme change alters the
    // star's colours as well.
    star.setState (shownPreset.favourite, look.accent, look.muted);
}

// Writes one entry into four ring buffers that share an index, so the same slot in each belongs to
// the same moment. After the step at the end, historyIndex points at the oldest entry, the next to
// be overwritten.
void TindralEditor::recordHistories()
{
    const auto i = (size_t) historyIndex;
    compHistory[i] = processor.compReduction.load();
    limiterHistory[i] = processor.limiterReduction.load();

    // Below the threshold the input is tails and bleed: no pitch is recorded for it.
    const float hz = processor.displayHz.load();
    const float threshold = raw ("threshold");
    // The floor of -1000 dB replaces JUCE's default of -100, at or below which the gain becomes 0.
    // A threshold of -100 dB thus still gives 0.00001 and keeps its meaning.
    const bool audible = processor.inputPeak.load() > juce::Decibels::decibelsToGain (threshold, -1000.0f);
    // Pitch is kept as a fractional note number: 440 Hz gives 69 and 880 Hz gives 81. An entry of
    // 0 means that no pitch was recorded.
    pitchHistory[i] = audible && hz > 0.0f ? 12.0f * std::log2 (hz / 440.0f) + 69.0f : 0.0f;
    confidenceHistory[i] = processor.pitchConfidence.load();
    historyIndex = (historyIndex + 1) % historyLength;
}

//==============================================================================
// Painting

void TindralEditor::paintSurface (juce::Graphics& g)
{
    // The frame covers the whole surface, so it has to be painted before the page's moving parts
    // and the status line.
    paintFrame (g);
    paintPage (g);
    // The rectangle spans both texts of the line, from 16 to 1104, where the right-hand one ends
    // (916 + 188). Repaints elsewhere skip the text drawing.
    if (g.clipRegionIntersects ({ 16, 782, 1088, 14 }))
        paintStatusLine (g);
}

void TindralEditor::paintFrame (juce::Graphics& g)
{
    // Drawn at the physical pixel scale, the frame lands on the screen pixel for pixel.
    const auto& image = pageFrame (g.getInternalContext().getPhysicalPixelScaleFactor());
    // The factor comes from the image's real size, not from the scale asked for, because pageFrame
    // rounds the size and limits the scale; the image fills the surface in either case.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) width / (float) image.getWidth(),
                                                                 (float) height / (float) image.getHeight()));
}

std::uint64_t TindralEditor::frameKeyValue() const
{
    // Packs the values the frame depends on into separate bytes: theme 2, page 1 and layer 1 give
    // 2 + 256 + 65536 = 65794. The pixel scale is left out because LivePicture checks it itself.
    // Anything new that the frame depends on belongs both here and in pageFrame's key.
    return (std::uint64_t) themeIndex | ((std::uint64_t) page << 8) | ((std::uint64_t) currentLayer << 16);
}

// Hashes the bit patterns of the values, in order, on top of the seed. Going by bits keeps the key
// steady even for a NaN, which never equals itself as a float and would otherwise look like a
// change on each check.
std::uint64_t TindralEditor::pictureKey (const float* values, size_t count, std::uint64_t seed)
{
    std::uint64_t key = 14695981039346656037ull ^ seed;
    for (size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, values + i, sizeof bits);
        key = (key ^ bits) * 1099511628211ull;
    }
    return key;
}

//==============================================================================
// Live pictures

void TindralEditor::addLivePicture (LivePicture& picture, juce::Rectangle<int> bounds, int onPage,
                                    std::function<void (juce::Graphics&)> paintUnder, std::function<std::uint64_t()> underKey)
{
    picture.paintUnder = std::move (paintUnder);
    picture.underKey = std::move (underKey);
    content.addAndMakeVisible (picture);
    // Sent behind its siblings so that controls lying over the picture stay visible and clickable.
    // The placed entry makes it follow resized and showPage like any control.
    picture.toBack();
    placed.push_back ({ &picture, bounds, onPage });
}

// A live area is opaque and nothing beneath it is drawn, so its painter lays down the page frame
// first and then the moving part.
void TindralEditor::addLiveArea (juce::Rectangle<int> bounds, int onPage, std::function<void (juce::Graphics&)> paintPart)
{
    auto area = std::make_unique<LiveArea>();
    area->paintArea = [this, paintPart = std::move (paintPart)] (juce::Graphics& g)
    {
        paintFrame (g);
        paintPart (g);
    };
    content.addAndMakeVisible (*area);
    area->toBack();
    // The bare pointer is taken before the area moves into liveAreas below; after the move, area
    // is null.
    placed.push_back ({ area.get(), bounds, onPage });
    liveAreas.push_back (std::move (area));
}

void TindralEditor::buildLivePictures()
{
    addLivePicture (scopePicture, fxPageLayout::scopeWithEdges, fxPage, [this] (juce::Graphics& g)
    {
        paintFrame (g);
        paintScopeScale (g);
    }, [this] { return frameKeyValue(); });
    scopePicture.readTraces = [this] (int columns, float* inputHighs, float* inputLows, float* outputHighs, float* outputLows)
    { return readScopeTraces (columns, inputHighs, inputLows, outputHighs, outputLows); };

    for (int which = 0; which < 2; ++which)
    {
        // Both pictures are members of the editor, so the reference and the callbacks set through
        // it do not depend on this loop.
        auto& picture = which == 0 ? compPicture : limiterPicture;
        addLivePicture (picture, gainReductionBox (which).toNearestInt(), fxPage, [this, which] (juce::Graphics& g)
        {
            paintFrame (g);
            // The compressor and the limiter stand at places 1 and 3 of the output chain, counted
            // from 0.
            paintSectionCurve (g, which == 0 ? 1 : 3);
        }, [this, which] { return gainReductionKey (which) ^ frameKeyValue(); });
        picture.paintOver = [this, which] (juce::Graphics& g) { paintGainReductionTexts (g, which); };
    }

    buildLayersLiveAreas();
    buildSettingsLiveAreas();

    addLivePicture (rollPicture, { 580, 180, 508, 330 }, settingsPage, [this] (juce::Graphics& g)
    {
        // The keys belong to the base and are drawn around rollCentre. The centre is therefore
        // part of the picture's key: when it moves, the base is painted anew, and while it rests
        // the keys cost nothing.
        paintFrame (g);
        paintPitchRollKeys (g, rollCentre);
    }, [this] { return pictureKey (&rollCentre, 1, frameKeyValue()); });
}

// Everything that does not move between repaints (background, header, panels, captions) is drawn
// once per theme, page, edited layer and pixel scale (zoom times the display's or host's scale);
// a refresh then paints only the live parts over it.
const juce::Image& TindralEditor::pageFrame (float scale)
{
    // The limits keep the image from shrinking to nothing or growing to an enormous size at an odd
    // scale.
    scale = juce::jlimit (0.25f, 8.0f, scale);
    const std::array<int, 3> key { themeIndex, page, currentLayer };
    if (! frame.isValid() || key != frameKey || scale != frameScale)
    {
        // The new image is not cleared, since paintBackground fills all of it; that call has to
        // stay first. One frame is kept at a time, so a changed key or scale replaces it, and a
        // returned reference shows the new frame from then on.
        frame = juce::Image (juce::Image::RGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), false);
        juce::Graphics g (frame);
        // Scales by the rounded pixel size, so that the drawing reaches the image's last row and
        // column exactly.
        g.addTransform (juce::AffineTransform::scale ((float) frame.getWidth() / (float) width, (float) frame.getHeight() / (float) height));
        paintBackground (g);
        paintHeader (g);
        paintPageFrame (g);
        frameKey = key;
        frameScale = scale;
    }
    return frame;
}

void TindralEditor::paintBackground (juce::Graphics& g) const
{
    const auto& theme = themes[(size_t) themeIndex];
    // A radial gradient: the edge colour is reached at the distance from (560, 320) to (0, 800),
    // about 738 units, and holds beyond it.
    g.setGradientFill (juce::ColourGradient (theme.backgroundCentre, 560.0f, 320.0f, theme.backgroundEdge, 0.0f, 800.0f, true));
    g.fillAll();
}

// Drawn into the cached frame, so nothing may be added here that changes without the theme, page,
// layer or scale changing too.
void TindralEditor::paintHeader (juce::Graphics& g) const
{
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0, 0, width, 56);

    if (logo.isValid())
        g.drawImage (logo, { 14.0f, 13.0f, 116.0f, 30.0f }, juce::RectanglePlacement::centred);

    g.setColour (look.text);
    g.setFont (look.displayFont (15.0f));
    g.drawText ("TINDRAL", 150, 12, 168, 20, juce::Justification::centredLeft);
    g.setColour (look.accent);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText ("ORGANIC LAYERS   v" + juce::String (JucePlugin_VersionString), 151, 33, 168, 12, juce::Justification::centredLeft);

    g.setColour (look.muted);
    g.setFont (juce::Font (11.0f));
    // Relies on showPage having limited page to 0..2.
    g.drawText (pageHints[page], 396, 66, 700, 28, juce::Justification::centredLeft);
}

void TindralEditor::paintStatusLine (juce::Graphics& g) const
{
    g.setFont (juce::Font (10.0f));
    // Stays outside the cached frame because the text and its colour change with the countdown:
    // accent for a message, muted for the hint.
    g.setColour (statusTicks > 0 ? look.accent : look.muted);
    g.drawText (statusLine(), statusLineArea, juce::Justification::centredLeft);
    g.setColour (look.muted);
    g.drawText ("halvane.audio", 916, 782, 188, 14, juce::Justification::centredRight);
}
