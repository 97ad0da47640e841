// User presets, the user's default settings for new instances, and layer randomisation.
#include "plugin/PluginProcessor.h"
#include "plugin/SafeFileWrite.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier settingsTag { "TindralSettings" };
const juce::Identifier tooltipsKey { "tooltips" };
const juce::Identifier zoomKey { "zoom" };
const char* const presetExtension = "tdrpreset";
constexpr float varyRange = 0.16f;  // a variation moves a knob by at most 8 % of its travel

// A stored preset or settings file, refused unread when it is too large or deeply nested to be ours.
std::unique_ptr<juce::XmlElement> readStoredXml (const juce::File& file)
{
    // Null stands for a missing, oversized, unreadable or refused file alike, so callers need one
    // test. The size is compared before loading, which keeps a huge file out of memory.
    juce::MemoryBlock text;
    if (! file.existsAsFile() || file.getSize() > (juce::int64) TindralProcessor::maxStateSize()
        || ! file.loadFileAsData (text))
        return nullptr;
    return TindralProcessor::parseStoredXml (text.getData(), text.getSize());
}

// The zoom a settings element asks for; a damaged value, or one that is not a zoom step, is 100.
int storedZoom (const juce::XmlElement& settings)
{
    // getIntValue reads leading digits and ignores the rest, so "100abc" would pass as 100; the
    // digits-only test refuses such text. An empty string satisfies containsOnly, hence the
    // separate isNotEmpty.
    const auto text = settings.getStringAttribute (zoomKey).trim();
    const int percent = text.getIntValue();
    const auto& steps = TindralProcessor::zoomSteps;
    const bool isStep = text.isNotEmpty() && text.containsOnly ("0123456789") && std::find (steps.begin(), steps.end(), percent) != steps.end();
    return isStep ? percent : 100;
}
} // namespace

juce::File TindralProcessor::userPresetFolder() const { return userFiles.presetFolder; }
juce::File TindralProcessor::userSettingsFile() const { return userFiles.settingsFile; }

bool TindralProcessor::saveUserPreset (const juce::File& file)
{
    // Held to the end of the function, so the lock covers the file write as well as the copy.
    const juce::ScopedLock lock (stateLock);
    const auto xml = parameters.copyState().createXml();
    // An extension already on the name is replaced, not kept beside the preset one.
    return xml != nullptr && replaceFileSafely (file.withFileExtension (presetExtension), xml->toString());
}

bool TindralProcessor::loadUserPreset (const juce::File& file)
{
    // Reading and checking the root tag come before the StateChange, so a refused file leaves the
    // current state untouched.
    const auto xml = readStoredXml (file);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;

    const StateChange change (*this);
    // Migration, MIDI-out settings and samples are all settled on this local tree first; the live
    // state is replaced only once the tree is complete.
    auto tree = migrateState (juce::ValueTree::fromXml (*xml));
    keepMidiOutSettings (tree);
    restoreSamples (tree);
    replaceLiveState (tree);
    // Set after the replacement, so the file's present name wins over one stored inside the
    // preset, and a renamed file shows its new name.
    stateForChange().setProperty (stateKeys::userPresetName, file.getFileNameWithoutExtension(), nullptr);
    return true;
}

bool TindralProcessor::saveUserDefaults()
{
    const juce::ScopedLock lock (stateLock);
    juce::XmlElement settings (settingsTag);
    // Values are stored in the parameter's own units, not 0 to 1, which is the form
    // applyUserDefaults hands to setParameterValue.
    for (auto* id : settingIds)
        if (auto* parameter = parameters.getParameter (id))
            settings.setAttribute (id, parameter->convertFrom0to1 (parameter->getValue()));
    settings.setAttribute (stateKeys::theme, (int) parameters.state.getProperty (stateKeys::theme, 0));

    // The editor's tooltip switch and zoom live in the same file and must survive a save of the defaults.
    if (const auto previous = readStoredXml (userFiles.settingsFile); previous != nullptr)
    {
        // Copied only when present: an absent switch stays absent and keeps reading as on.
        if (previous->hasAttribute (tooltipsKey))
            settings.setAttribute (tooltipsKey, previous->getBoolAttribute (tooltipsKey) ? 1 : 0);
        if (previous->hasAttribute (zoomKey))
            settings.setAttribute (zoomKey, storedZoom (*previous));
    }
    return replaceFileSafely (userFiles.settingsFile, settings.toString());
}

bool TindralProcessor::tooltipsEnabled() const
{
    const auto settings = readStoredXml (userFiles.settingsFile);
    return settings == nullptr || settings->getBoolAttribute (tooltipsKey, true);
}

bool TindralProcessor::saveTooltipsEnabled (bool enabled)
{
    // The whole element is read, changed in one attribute and rewritten, so the saved defaults,
    // theme and zoom survive. With no readable file a new element holds just the switch.
    auto settings = readStoredXml (userFiles.settingsFile);
    if (settings == nullptr)
        settings = std::make_unique<juce::XmlElement> (settingsTag);
    settings->setAttribute (tooltipsKey, enabled ? 1 : 0);
    return replaceFileSafely (userFiles.settingsFile, settings->toString());
}

int TindralProcessor::editorZoom() const
{
    const auto settings = readStoredXml (userFiles.settingsFile);
    return settings != nullptr ? storedZoom (*settings) : 100;
}

bool TindralProcessor::saveEditorZoom (int percent)
{
    // Any other value would be read back as 100 by storedZoom, so it is refused before the file is
    // touched.
    if (std::find (zoomSteps.begin(), zoomSteps.end(), percent) == zoomSteps.end())
        return false;
    auto settings = readStoredXml (userFiles.settingsFile);
    if (settings == nullptr)
        settings = std::make_unique<juce::XmlElement> (settingsTag);
    settings->setAttribute (zoomKey, percent);
    return replaceFileSafely (userFiles.settingsFile, settings->toString());
}

void TindralProcessor::applyUserDefaults()
{
    const auto settings = readStoredXml (userFiles.settingsFile);
    if (settings == nullptr)
        return;

    const StateChange change (*this);
    // A damaged value ("nan", text) leaves that setting alone.
    for (auto* id : settingIds)
    {
        // A missing attribute gives empty text, which would convert to 0; isNotEmpty keeps that
        // setting as it is. The finite test covers text made of permitted characters whose number
        // overflows.
        const auto text = settings->getStringAttribute (id).trim();
        const double value = text.getDoubleValue();
        if (parameters.getParameter (id) != nullptr && text.containsOnly ("0123456789.-+eE") && text.isNotEmpty() && std::isfinite (value))
            setParameterValue (id, (float) value);
    }
    if (settings->hasAttribute (stateKeys::theme.toString()))
        stateForChange().setProperty (stateKeys::theme, settings->getIntAttribute (stateKeys::theme.toString()), nullptr);
}

void TindralProcessor::randomise (bool vary, int layer)
{
    const StateChange change (*this);
    beginUndoStep();  // earlier edits keep their own undo step
    enableLayerMode();

    // Layers arrive 0-based but parameter ids count from 1; out-of-range layers are clamped, so -1
    // edits layer 1.
    const int number = juce::jlimit (1, numLayers, layer + 1);
    for (auto* id : knobIds)
    {
        auto* parameter = parameters.getParameter (layerParamId (number, id));
        const float r = random.nextFloat();
        // With r = 0.75 a variation moves a knob from 0.5 to 0.54; near the ends the clamp
        // shortens the move. A full randomise ignores the old value and stays within 0.1 to 0.9,
        // away from the extremes.
        const float normalised = vary ? juce::jlimit (0.0f, 1.0f, parameter->getValue() + (r - 0.5f) * varyRange)
                                      : r * 0.8f + 0.1f;
        setParameterNormalised (parameter->paramID, normalised);
    }

    if (! vary)
    {
        for (auto* key : { "tex", "character" })
        {
            auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (layerParamId (number, key)));
            const int count = parameter->choices.size();
            const int choice = random.nextInt (count);
            // The index is scaled to 0 to 1: choice 3 of 5 entries becomes 3 / 4 = 0.75. With two
            // entries the index is already 0 or 1, and with one the division by zero is avoided.
            setParameterNormalised (parameter->paramID, count >= 3 ? (float) choice / (float) (count - 1) : (float) choice);
        }
    }
    commitParameterChanges();
}
