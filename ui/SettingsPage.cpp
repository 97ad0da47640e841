// The SETTINGS page: pitch tracking, the user's defaults, the preset folder and tooltips.
#include "ui/PluginEditor.h"

namespace
{
constexpr int settings = TindralEditor::settingsPage;
constexpr auto plain = UndoStep::plain;

const SliderSpec pitchSliders[] = {
    { "pitchHold", false, settings, { 170, 254, 368, 24 }, SliderKind::linear, plain, "Note hold",
      "NOTES mode: how far (cents) past the half-tone the input must move before a new note counts. Higher = vibrato and slides never jump notes." },
    { "pitchGlide", false, settings, { 170, 290, 368, 24 }, SliderKind::linear, plain, "Note glide",
      "NOTES mode: glide time from one detected note to the next. 0 = jump (tight sync)." },
    { "pitchSmooth", false, settings, { 170, 326, 368, 24 }, SliderKind::linear, plain, "Smoothing",
      "GLIDE mode: how slowly the layers follow pitch changes. 0 = instant." },
    { "pitchSens", false, settings, { 170, 362, 368, 24 }, SliderKind::linear, plain, "Sensitivity",
      "How sure the tracker must be before it accepts a pitch. Lower = only clean notes, higher = also noisy / breathy notes." },
    { "pitchLow", false, settings, { 170, 398, 368, 24 }, SliderKind::linear, plain, "Lowest note",
      "Lowest note the tracker looks for. Raise it to stop octave-down errors on leads." },
    { "pitchHigh", false, settings, { 170, 434, 368, 24 }, SliderKind::linear, plain, "Highest note",
      "Highest note the tracker looks for. Lower it to stop octave-up errors on basses." },
    { "bendRange", false, settings, { 170, 470, 368, 24 }, SliderKind::linear, plain, "MIDI bend",
      "MIDI pitch-bend range in semitones (VST3 MIDI input)." },
};

struct PitchMode
{
    const char* id;
    const char* text;
    const char* tooltip;
};
constexpr PitchMode pitchModes[] = {
    { "classic", "CLASSIC", "The 1.2 tracker (old sessions open in this mode, so they sound as they did)" },
    { "glide", "GLIDE", "Free pitch: follows slides and vibrato, smoothed by SMOOTHING" },
    { "notes", "NOTES  /  SYNC",
      "Recognises the notes in the audio, holds each note perfectly in tune (with the source's own tuning) and retriggers the layers on every new note" },
};
} // namespace

void TindralEditor::buildSettingsPage()
{
    for (int i = 0; i < 3; ++i)
    {
        const auto& mode = pitchModes[i];
        pitchModeButtons[(size_t) i] = &addButton ({ mode.id, mode.text, { 32 + 172 * i, 150, 166, 34 }, settings, ButtonKind::plain, mode.tooltip });
        pitchModeButtons[(size_t) i]->onClick = [this, i]
        {
            beginUndoStep (UndoStep::plain);
            setParam ("pitchMode", (float) i);
        };
    }

    for (const auto& spec : pitchSliders)
        addSlider (spec);

    addButton ({ "saveDefault", "SAVE AS MY DEFAULT", { 580, 560, 250, 30 }, settings, ButtonKind::plain,
                 "Pitch settings + theme become the start point of every new Tindral (saved on this computer, not in the project)" })
        .onClick = [this]
    {
        if (processor.saveUserDefaults())
            setStatus ("Saved: new Tindral instances start with these settings", 120);
        else
            setStatus ("Your default could not be saved", 120);
    };
    addButton ({ "factorySettings", "FACTORY SETTINGS", { 838, 560, 250, 30 }, settings }).onClick = [this] { restoreFactorySettings(); };
    addButton ({ "openPresetFolder", "OPEN PRESET FOLDER", { 580, 598, 250, 30 }, settings }).onClick = [this] { revealPresetFolder(); };

    tooltipsToggle = &addButton ({ "tooltips", "TOOLTIPS", { 838, 598, 250, 30 }, settings, ButtonKind::status });
    tooltipsToggle->onClick = [this]
    {
        const bool enabled = tooltipsToggle->getToggleState();
        setTooltipDelay (enabled ? tooltipDelayMs : tooltipsNeverMs);
        processor.saveTooltipsEnabled (enabled);
    };
}

void TindralEditor::restoreFactorySettings()
{
    beginUndoStep (UndoStep::plain);
    for (auto* id : TindralProcessor::settingIds)
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    setStatus ("Pitch settings back to factory (your saved default is kept)", 120);
}

void TindralEditor::revealPresetFolder()
{
    const auto folder = processor.userPresetFolder();
    folder.createDirectory();
    folder.revealToUser();
}
