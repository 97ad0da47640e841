// The user's favourite presets, shared by every instance of the plug-in through one small text file.
#pragma once

#include <juce_core/juce_core.h>

namespace halvane
{
// Each instance holds its own copy of the list and rereads the file whenever its modification time
// moves, so a star set in one instance shows in the others on their next query.
// Used from the message thread only.
class PresetFavorites
{
public:
    explicit PresetFavorites (const juce::String& productName);
    explicit PresetFavorites (const juce::File& favouritesFile);

    void reload();

    // True when another writer has changed the file since it was last read here.
    bool hasChanged() const { return file.getLastModificationTime() != loadedTime; }

    bool isFavourite (const juce::String& name, bool isUser);
    // Both toggles save at once; lastSaveFailed() tells whether that reached the file.
    bool toggle (const juce::String& name, bool isUser);
    bool save();
    bool lastSaveFailed() const { return saveFailed; }

    bool onlyFavourites();
    void toggleOnlyFavourites();

    const juce::StringArray& getKeys() const { return keys; }
    juce::File getFile() const { return file; }

    static juce::String keyFor (const juce::String& name, bool isUser);

private:
    void reloadIfChanged();

    juce::File file;
    juce::StringArray keys;
    bool onlyFavs = false;
    bool saveFailed = false;
    juce::Time loadedTime;
};
} // namespace halvane
