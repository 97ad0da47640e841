// The editor's file dialogs: one-shot import, saving and loading user presets.
#include "ui/PluginEditor.h"

// Takes the editor as a SafePointer, which turns null when the component is deleted, and passes it
// on as a reference only after that check. The callbacks therefore never need to hold an editor
// pointer of their own.
void deliverChooserResult (juce::Component::SafePointer<TindralEditor> editor, const juce::File& file,
                           const std::function<void (TindralEditor&, const juce::File&)>& onResult)
{
    // A cancelled dialog returns no file; a closed editor no longer wants the answer.
    if (editor == nullptr || file == juce::File())
        return;
    onResult (*editor, file);
}

// Shared by the three dialogs below. It returns at once, and onResult runs later, only if a file
// was chosen and the editor still exists.
void TindralEditor::launchChooser (const juce::String& title, const juce::File& folder, const juce::String& patterns,
                                   int chooserFlags, std::function<void (TindralEditor&, const juce::File&)> onResult)
{
    chooser = std::make_unique<juce::FileChooser> (title, folder, patterns);  // closes any dialog still open
    // The chooser has to outlive this call, which is why it is a member and not a local. The
    // lambda keeps its own copy of onResult for the same reason.
    chooser->launchAsync (chooserFlags, [editor = juce::Component::SafePointer<TindralEditor> (this), onResult] (const juce::FileChooser& c)
    {
        deliverChooserResult (editor, c.getResult(), onResult);
    });
}

void TindralEditor::showImportDialog()
{
    const int layer = currentLayer;  // the layer edited when the dialog opened
    launchChooser ("Import a one-shot (up to 5 seconds)", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                   "*.wav;*.aif;*.aiff;*.flac", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [layer] (TindralEditor& editor, const juce::File& file) { editor.importOneShot (layer, file); });
}

void TindralEditor::showSaveDialog()
{
    launchChooser ("Save preset", processor.userPresetFolder(), "*.tdrpreset",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [] (TindralEditor& editor, const juce::File& file) { editor.savePresetTo (file); });
}

void TindralEditor::showLoadDialog()
{
    launchChooser ("Load preset", processor.userPresetFolder(), "*.tdrpreset",
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [] (TindralEditor& editor, const juce::File& file) { editor.loadPresetFrom (file); });
}

void TindralEditor::importOneShot (int layer, const juce::File& file)
{
    const auto error = processor.importSample (layer, file);
    // An empty error means success. Layers count from 0 in the code and from 1 in the text, so
    // layer 0 reads "layer 1".
    setStatus (error.isNotEmpty() ? error : "Imported " + file.getFileName() + " into layer " + juce::String (layer + 1), 150);
}

void TindralEditor::savePresetTo (const juce::File& chosen)
{
    // Gives the file the preset extension whatever was typed: "Kick" and "Kick.txt" both become
    // "Kick.tdrpreset".
    const auto file = chosen.withFileExtension ("tdrpreset");
    if (processor.saveUserPreset (file))
    {
        setStatus ("Saved " + file.getFileNameWithoutExtension(), 90);
        // Stored only after a successful save, so a failed one leaves the previous preset name in
        // the state.
        setStateProperty (stateKeys::userPresetName, file.getFileNameWithoutExtension());
    }
    else
    {
        setStatus ("Preset could not be saved", 90);
    }
}

void TindralEditor::loadPresetFrom (const juce::File& file)
{
    setStatus (processor.loadUserPreset (file) ? "Preset loaded" : "Preset could not be loaded", 90);
    // Runs after a failed load as well as a successful one, and keeps the same layer selected.
    selectLayer (currentLayer);
}
