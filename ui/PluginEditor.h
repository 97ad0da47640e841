#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/EditorControls.h"
#include "ui/FavouriteStar.h"
#include "ui/FxPageLayout.h"
#include "ui/HistoryPictures.h"
#include "ui/PresetFavorites.h"
#include "ui/ScopePicture.h"
#include "ui/TdrLook.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Editor properties kept in the project state, so the window reopens as it was left.
namespace editorKeys
{
inline const juce::Identifier layer { "uiLayer" };
inline const juce::Identifier page { "uiPage" };
inline const juce::Identifier fx { "uiFx" };
} // namespace editorKeys

// The plug-in window: a 1120 x 800 surface with a top bar (presets, A/B slots, themes, page tabs)
// and three pages of controls (LAYERS, FX, SETTINGS). Controls edit the processor's parameters
// through attachments, each user edit as its own undo step; commands call the processor.
// The surface is laid out and painted in its own 1120 x 800 pixels and shown zoomed (75 to 200 %)
// inside the window, which takes the zoomed size; a host's content scale multiplies with it.
class TindralEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    static constexpr int width = 1120;
    static constexpr int height = 800;
    static constexpr int headerHeight = 56;  // the header band; a right-click on it opens the zoom menu
    static constexpr int historyLength = 240;
    static constexpr int tooltipDelayMs = 650;
    static constexpr int tooltipsNeverMs = 1000000;

    enum Page { layersPage = 0, fxPage = 1, settingsPage = 2 };

    explicit TindralEditor (TindralProcessor&);
    ~TindralEditor() override;

    // What the surface paints under and over its controls, in surface pixels.
    void paintSurface (juce::Graphics&);
    void paintSurfaceOverChildren (juce::Graphics&);
    void resized() override;

    // The surface every control sits on, scaled by the zoom; bounds and areas are in its pixels.
    juce::Component& surface() { return content; }

    // Presses on the painted surface (positions in surface pixels): the threshold handle on the
    // IN meter, and the zoom menu on the header band.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void setThresholdFromX (float x);
    bool isOnThresholdHandle (juce::Point<int> position) const;
    static float thresholdHandleX (float thresholdDb);

    // The nearest note of a frequency ("A4" for 440 Hz); a peak in dB, "-inf" for silence.
    static juce::String noteName (float hz);
    static juce::String peakText (float peak);

    // What the status line shows: the pending message, else the colour key.
    juce::String statusLine() const;

    // The frequency the edited layer plays at its current settings; 0 when it has no pitch.
    float playedPitch (int layer) const;
    float historyCentreNote() const;

    // Per-layer parameter ids: lid names `key` of the edited layer, lval reads any layer's raw value.
    juce::String lid (const char* key) const;
    float lval (int layer, const char* key) const;
    float raw (const char* id) const;  // a global parameter's raw value

    // Sets a parameter from its plain value as one host gesture. Ids of layer parameters switch
    // the processor to independent layer processing first.
    void setParam (const juce::String& id, float value);

    void selectLayer (int layer);
    void showPage (int page);
    void layoutTextureGrid();
    void applyTheme (int index);
    void applyShape (int index);

    // File dialogs, each asynchronous and replacing any dialog still open; the three functions
    // after them act on the file a dialog returns.
    void showImportDialog();
    void showSaveDialog();
    void showLoadDialog();
    void importOneShot (int layer, const juce::File& file);
    void savePresetTo (const juce::File& file);
    void loadPresetFrom (const juce::File& file);

    // The preset browser of the top bar: its menu and the ids it returns, the arrows and the star.
    juce::PopupMenu buildPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int result);
    void stepPreset (int direction);
    void toggleFavourite();

    // TOOLTIPS off sets a delay so long that tips never appear.
    void setTooltipDelay (int milliseconds);

    // Zoom. The user's choice (menu, Ctrl+= / Ctrl+- / Ctrl+0) is stored for every instance and
    // shown at the largest step up to it that fits the screen; setZoom shows a step as it is.
    int zoom() const { return zoomPercent; }
    void setZoom (int percent);
    void chooseZoom (int percent);
    void stepZoom (int steps);
    bool keyPressed (const juce::KeyPress&) override;
    // The plug-in wrappers set the host's content scale after the editor is made: the zoom is
    // checked against the screen again at it, and changes (with its message) only if the fit does.
    void setScaleFactor (float newScale) override;
    juce::PopupMenu buildZoomMenu() const;
    void showZoomMenu();

    // The largest zoom step up to `wanted` whose window, with room for a title bar, fits `area` at
    // the host's scale; the smallest step when none fits, `wanted` when the area is unknown (empty).
    static int fittingZoom (int wanted, juce::Rectangle<int> area, float hostScale);

    // The area a window may take on the screen the editor is on (or, before it is shown, the
    // screen under the pointer). Tests put a small screen here.
    static inline std::function<juce::Rectangle<int> (const juce::Component&)> screenArea;

    // Reports an action in the status line for `ticks` refresh ticks (30 ticks a second).
    void setStatus (const juce::String& text, int ticks);

    // The editor's refresh: control states from the processor, histories, status countdown.
    void timerCallback() override;

    // Whether what the LAYERS page paints from parameters and the state (sounds, one-shot names,
    // shadow, envelope) changed since the last call; the refresh repaints those parts only then.
    bool layersShownValuesChanged();

    // The name of the preset on show, and whether it is one of the user's own.
    juce::String currentPresetName (bool& isUser) const;

    // Looks a control up by its component id (parameter key, or a name such as "slotA").
    juce::Component* control (const juce::String& id) const;

    TindralProcessor& processor;
    TdrLook look;
    juce::Image logo;

    int themeIndex = 0;
    int gridCategory = 0;
    int currentLayer = 0;
    int gridPage = 0;
    int gridPageCount = 1;
    int page = layersPage;
    bool thresholdDragging = false;
    std::uint32_t tickCount = 0;  // only its parity is used: it wraps after years without harm

    std::array<float, historyLength> compHistory {};
    std::array<float, historyLength> limiterHistory {};
    std::array<float, historyLength> pitchHistory {};
    std::array<float, historyLength> confidenceHistory {};
    int historyIndex = 0;

    halvane::PresetFavorites favourites { "Tindral" };
    halvane::FavouriteStar star;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::TooltipWindow tooltipWindow { this, tooltipDelayMs };
    int tooltipDelay = tooltipDelayMs;

    juce::String statusText;
    int statusTicks = 0;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Building the window, one page at a time; every control is created from its table row.
    void buildTopBar();
    void buildLayersPage();
    void buildSoundGrid();
    void buildFxPage();
    void buildSettingsPage();

    EditorButton& addButton (const ButtonSpec& row);
    juce::Slider& addSlider (const SliderSpec& row);
    void attachButton (juce::Button& button, const juce::String& parameterId);
    std::unique_ptr<ButtonAttachment> bindButton (juce::Button& button, const juce::String& parameterId);
    bool echoesItsParameter (const juce::Button& button) const;
    juce::Label& addCaption (const juce::String& id, const juce::String& text, juce::Rectangle<int> bounds, int page);
    void place (juce::Component& component, const juce::String& id, juce::Rectangle<int> bounds, int page);

    // Starts an undo step, optionally switching independent layer processing on with it.
    void beginUndoStep (UndoStep step);

    void attachLayerControls();
    void selectSound (int sound);
    void restoreFactorySettings();
    void revealPresetFolder();
    void launchChooser (const juce::String& title, const juce::File& folder, const juce::String& patterns, int chooserFlags,
                        std::function<void (TindralEditor&, const juce::File&)> onResult);
    juce::Array<juce::File> userPresetFiles() const;

    // The surface: the editor's painting and pointer handling, at the zoom's scale.
    struct Surface : juce::Component
    {
        explicit Surface (TindralEditor& e) : editor (e) {}
        void paint (juce::Graphics& g) override { editor.paintSurface (g); }
        void paintOverChildren (juce::Graphics& g) override { editor.paintSurfaceOverChildren (g); }
        void mouseDown (const juce::MouseEvent& event) override { editor.mouseDown (event); }
        void mouseDrag (const juce::MouseEvent& event) override { editor.mouseDrag (event); }
        void mouseUp (const juce::MouseEvent& event) override { editor.mouseUp (event); }
        void mouseMove (const juce::MouseEvent& event) override { editor.mouseMove (event); }
        TindralEditor& editor;
    };
    Surface content { *this };
    int zoomPercent = 100;
    int wantedZoom = 100;  // the step asked for, shown smaller while it does not fit
    float hostScale() const;
    void showFittingZoom (int wanted);
    juce::Rectangle<int> availableArea() const;

    void refreshControls();
    void refreshPresetName();
    void repaintLiveAreas();
    void repaintFxReadouts();
    void repaintLiveNote();
    void repaintScope();
    void repaintStatusLine();
    // Repaints `area` of the surface when `now` differs from what it showed at its last repaint.
    template <size_t n>
    void repaintOnChange (std::array<float, n>& shown, const std::array<float, n>& now, juce::Rectangle<int> area)
    {
        if (shown != now)
            content.repaint (area);
        shown = now;
    }
    std::array<float, 4> shownPitchSource {}, shownPlayedPitch {}, shownEnvelope {};
    std::array<float, 2> shownPeaks {}, shownMeterSettings {}, shownMeterEnds {};
    static float tenthsOfHz (float hz);
    void repaintMeter (int which, float peak);
    std::array<std::array<float, 4>, 4> shownSections {};
    std::array<std::array<float, 1>, 2> shownReductions {};
    std::array<float, 1> shownPitchMode {}, shownHz {};
    std::array<float, 2> shownNoteName {}, shownSource {}, shownConfidence {};
    bool shownStatus = false;
    using ShownValues = std::array<float, 12>;  // what the LAYERS page paints from parameters
    ShownValues shownValues {};
    std::uint32_t shownStateChanges = 0;  // one-shots and their names change only with the state
    static inline const juce::Rectangle<int> statusLineArea { 16, 782, 860, 14 };
    void recordHistories();
    const juce::Image& pageFrame (float scale);
    void paintBackground (juce::Graphics&) const;
    void paintHeader (juce::Graphics&) const;
    void paintPageFrame (juce::Graphics&) const;
    void paintLayersFrame (juce::Graphics&) const;
    void paintFxFrame (juce::Graphics&) const;
    void paintSettingsFrame (juce::Graphics&) const;
    void paintPage (juce::Graphics&);
    void paintPanel (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, bool translucent) const;
    void paintLayersPage (juce::Graphics&);
    void paintWave (juce::Graphics&);
    void paintAdsr (juce::Graphics&) const;
    void paintMeters (juce::Graphics&) const;
    void paintPitchSource (juce::Graphics&) const;
    void paintPlayedPitch (juce::Graphics&) const;
    void paintFxPage (juce::Graphics&);
    void paintSectionCurve (juce::Graphics&, int section) const;
    void paintSettingsPage (juce::Graphics&);
    void paintLiveNote (juce::Graphics&, int mode) const;
    void paintStatusLine (juce::Graphics&) const;

    // The live pictures over the pages. Each paints the page frame and its own fixed parts under
    // its drawing, keyed by what they show; a refresh hands them new data.
    void addLivePicture (LivePicture&, juce::Rectangle<int> bounds, int page, std::function<void (juce::Graphics&)> paintUnder,
                         std::function<std::uint64_t()> underKey);
    void buildLivePictures();
    void buildLayersLiveAreas();
    void buildSettingsLiveAreas();
    void addLiveArea (juce::Rectangle<int> bounds, int page, std::function<void (juce::Graphics&)> paintPart);
    std::vector<std::unique_ptr<LiveArea>> liveAreas;
    void paintFrame (juce::Graphics&);
    std::uint64_t frameKeyValue() const;
    static std::uint64_t pictureKey (const float* values, size_t count, std::uint64_t seed = 0);
    void paintScopeScale (juce::Graphics&) const;
    static void foldScope (const TindralProcessor::Scope&, int columns, std::int64_t first, std::int64_t newest, int position,
                           float* highs, float* lows);
    std::int64_t readScopeTraces (int columns, float* inputHighs, float* inputLows, float* outputHighs, float* outputLows);
    std::int64_t scopeEntriesWritten = 0;  // entries the input ring has taken since the editor opened
    int scopeRingPosition = 0;
    std::array<int, 2> scopeRefreshedAt { -1, -1 };  // the rings' write positions at the scope's last refresh
    void paintGainReductionTexts (juce::Graphics&, int which) const;
    std::uint64_t gainReductionKey (int which) const;
    static juce::Rectangle<float> gainReductionBox (int which);
    void updateGainReductions();
    void paintPitchRollKeys (juce::Graphics&, float centre) const;
    void updatePitchRoll();

    ScopePicture scopePicture { fxPageLayout::scopeArea };
    GainReductionPicture compPicture { gainReductionBox (0).reduced (8.0f), historyLength };
    GainReductionPicture limiterPicture { gainReductionBox (1).reduced (8.0f), historyLength };
    static juce::Rectangle<float> rollPlot();
    PitchRollPicture rollPicture { rollPlot(), historyLength };
    float rollCentre = 57.0f;  // the note the roll's keys are centred on
    std::array<float, historyLength> oldestFirst {}, oldestFirstAlphas {};

    // Library previews are rendered once per sound and kept for the editor's life.
    const std::vector<float>& libraryPreview (int sound);
    std::map<int, std::vector<float>> previewCache;
    std::vector<float> userPreview;
    juce::Image frame;  // at the physical pixel scale it was drawn for
    std::array<int, 3> frameKey {};
    float frameScale = 0.0f;

    juce::var stateProperty (const juce::Identifier& key, const juce::var& fallback) const;
    void setStateProperty (const juce::Identifier& key, const juce::var& value);

    // Every control, with the page it belongs to (-1: the top bar, always visible).
    struct Placed
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
        int page;
    };
    std::vector<std::unique_ptr<juce::Component>> ownedControls;
    std::vector<Placed> placed;
    std::map<juce::String, juce::Component*> controlsById;

    // Controls bound to the edited layer, in the order they are attached.
    std::vector<std::pair<const char*, juce::Component*>> layerControls;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<SliderAttachment>> layerSliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> layerButtonAttachments;

    std::array<EditorButton*, numLayers> layerButtons {};
    std::array<EditorButton*, numLayers> layerOnButtons {};
    std::array<EditorButton*, 6> categoryTabs {};
    std::vector<EditorButton*> soundButtons;
    std::array<EditorButton*, 3> pageButtons {};
    std::array<EditorButton*, numThemes> themeSwatches {};
    std::array<EditorButton*, 3> characterButtons {};
    std::array<EditorButton*, 3> satModeButtons {};
    std::array<EditorButton*, 3> pitchModeButtons {};
    std::array<EditorButton*, 4> midiOutButtons {};
    EditorButton* gridPrev = nullptr;
    EditorButton* gridNext = nullptr;
    EditorButton* slotA = nullptr;
    EditorButton* slotB = nullptr;
    EditorButton* undoButton = nullptr;
    EditorButton* redoButton = nullptr;
    EditorButton* presetName = nullptr;
    EditorButton* useUser = nullptr;
    EditorButton* tooltipsToggle = nullptr;
    juce::Slider* userRoot = nullptr;

    std::array<std::array<std::atomic<float>*, layerKeys.size()>, numLayers> layerCells {};
    mutable std::map<const char*, std::atomic<float>*> globalCells;

    // The preset on show as the top bar last showed it.
    struct ShownPreset
    {
        juce::String name;
        bool isUser = false;
        int program = -1;
        bool favourite = false;
    };
    ShownPreset shownPreset;

    // User preset files of the last preset menu; a user item's id is 10001 + its place here.
    juce::Array<juce::File> presetMenuFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindralEditor)
};

// Hands a file dialog's outcome to the editor, unless the dialog was cancelled (no file) or the
// editor has been closed in the meantime.
void deliverChooserResult (juce::Component::SafePointer<TindralEditor> editor, const juce::File& file,
                           const std::function<void (TindralEditor&, const juce::File&)>& onResult);
