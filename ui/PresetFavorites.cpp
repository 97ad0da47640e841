#include "ui/PresetFavorites.h"

namespace halvane
{
namespace
{
const juce::String onlyFavsLine { "#onlyFavs=1" };

// File::replaceWithText swaps in its temporary file even when writing it failed, so the text is
// written and checked here: a full disk must not turn the favourites into a truncated list.
bool writeWholeText (const juce::File& file, const juce::String& text)
{
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
            return false;
        out.flush();  // syncs too, so a crash just after the swap cannot leave an empty file
        if (out.getStatus().failed())
            return false;
    }
    return file.getSize() == (juce::int64) text.getNumBytesAsUTF8();
}

// Writes next to the target first and swaps it in, so a failed or interrupted write never
// destroys the user's previous favourites.
bool replaceFileSafely (const juce::File& target, const juce::String& text)
{
    if (! target.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return writeWholeText (temporary.getFile(), text) && temporary.overwriteTargetFileWithTemporary();
}

juce::File favouritesFileFor (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvane Audio")
        .getChildFile (productName)
        .getChildFile ("favorites.txt");
}
} // namespace

PresetFavorites::PresetFavorites (const juce::String& productName)
    : PresetFavorites (favouritesFileFor (productName))
{
}

PresetFavorites::PresetFavorites (const juce::File& favouritesFile)
    : file (favouritesFile)
{
    reload();
}

void PresetFavorites::reload()
{
    keys.clear();
    onlyFavs = false;
    // Taken before reading: should the file change in between, the next query simply reads it again.
    loadedTime = file.getLastModificationTime();

    for (auto line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        line = line.trim();
        if (line == onlyFavsLine)
            onlyFavs = true;
        else if (line.isNotEmpty() && ! line.startsWithChar ('#'))
            keys.addIfNotAlreadyThere (line);
    }
}

void PresetFavorites::reloadIfChanged()
{
    if (hasChanged())
        reload();
}

juce::String PresetFavorites::keyFor (const juce::String& name, bool isUser)
{
    return (isUser ? "user:" : "factory:") + name.trim();
}

bool PresetFavorites::isFavourite (const juce::String& name, bool isUser)
{
    reloadIfChanged();
    return keys.contains (keyFor (name, isUser));
}

bool PresetFavorites::toggle (const juce::String& name, bool isUser)
{
    // Rereading first keeps a star set meanwhile by another instance from being written over.
    reloadIfChanged();
    const auto key = keyFor (name, isUser);
    const bool nowFavourite = ! keys.contains (key);
    if (nowFavourite)
        keys.add (key);
    else
        keys.removeString (key);
    save();
    return nowFavourite;
}

bool PresetFavorites::save()
{
    juce::String text;
    if (onlyFavs)
        text << onlyFavsLine << "\r\n";
    for (const auto& key : keys)
        text << key << "\r\n";

    if (! replaceFileSafely (file, text))
        return false;
    loadedTime = file.getLastModificationTime();
    return true;
}

bool PresetFavorites::onlyFavourites()
{
    reloadIfChanged();
    return onlyFavs;
}

void PresetFavorites::toggleOnlyFavourites()
{
    reloadIfChanged();
    onlyFavs = ! onlyFavs;
    save();
}
} // namespace halvane
