// User presets, the user's default settings for new instances, and layer randomisation.
#include "plugin/PluginProcessor.h"

namespace
{
const juce::Identifier settingsTag { "TindralSettings" };
const juce::Identifier themeKey { "theme" };
const juce::Identifier userPresetNameKey { "userPresetName" };
const char* const presetExtension = "tdrpreset";
constexpr float varyRange = 0.16f;  // a variation moves a knob by at most 8 % of its travel

// Writes next to the target first and swaps it in, so a failed write never destroys the
// previous good file.
bool replaceFileSafely (const juce::File& target, const juce::String& text)
{
    if (! target.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (target);
    return temporary.getFile().replaceWithText (text) && temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::File TindralProcessor::userPresetFolder() const { return userFiles.presetFolder; }
juce::File TindralProcessor::userSettingsFile() const { return userFiles.settingsFile; }

bool TindralProcessor::saveUserPreset (const juce::File& file)
{
    const auto xml = parameters.copyState().createXml();
    return xml != nullptr && replaceFileSafely (file.withFileExtension (presetExtension), xml->toString());
}

bool TindralProcessor::loadUserPreset (const juce::File& file)
{
    juce::MemoryBlock text;
    if (! file.loadFileAsData (text) || ! isPlausibleState (text.getData(), text.getSize()))
        return false;
    const auto xml = juce::parseXML (text.toString());
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return false;

    undoManager.beginNewTransaction();
    auto tree = migrateState (juce::ValueTree::fromXml (*xml));
    restoreSamples (tree);
    replaceLiveState (tree);
    parameters.state.setProperty (userPresetNameKey, file.getFileNameWithoutExtension(), nullptr);
    return true;
}

bool TindralProcessor::saveUserDefaults()
{
    juce::XmlElement settings (settingsTag);
    for (auto* id : settingIds)
        if (auto* parameter = parameters.getParameter (id))
            settings.setAttribute (id, parameter->convertFrom0to1 (parameter->getValue()));
    settings.setAttribute (themeKey, (int) parameters.state.getProperty (themeKey, 0));
    return replaceFileSafely (userFiles.settingsFile, settings.toString());
}

void TindralProcessor::applyUserDefaults()
{
    if (! userFiles.settingsFile.existsAsFile())
        return;
    const auto settings = juce::XmlDocument::parse (userFiles.settingsFile);
    if (settings == nullptr)
        return;

    for (auto* id : settingIds)
        if (parameters.getParameter (id) != nullptr && settings->hasAttribute (id))
            setParameterValue (id, (float) settings->getDoubleAttribute (id));
    if (settings->hasAttribute (themeKey.toString()))
        parameters.state.setProperty (themeKey, settings->getIntAttribute (themeKey.toString()), nullptr);
}

void TindralProcessor::randomise (bool vary, int layer)
{
    undoManager.beginNewTransaction();
    enableLayerMode();

    const int number = juce::jlimit (1, numLayers, layer + 1);
    for (auto* id : knobIds)
    {
        auto* parameter = parameters.getParameter (layerParamId (number, id));
        const float r = random.nextFloat();
        const float normalised = vary ? juce::jlimit (0.0f, 1.0f, parameter->getValue() + (r - 0.5f) * varyRange)
                                      : r * 0.8f + 0.1f;
        parameter->setValueNotifyingHost (normalised);
    }

    if (! vary)
    {
        for (auto* key : { "tex", "character" })
        {
            auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (layerParamId (number, key)));
            const int count = parameter->choices.size();
            const int choice = random.nextInt (count);
            parameter->setValueNotifyingHost (count >= 3 ? (float) choice / (float) (count - 1) : (float) choice);
        }
    }
    commitParameterChanges();
}
