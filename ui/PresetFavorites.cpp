#include "ui/PresetFavorites.h"

#include "plugin/SafeFileWrite.h"
#include "plugin/StrictUtf8.h"

namespace halvane
{
namespace
{
const juce::String onlyFavsLine { "#onlyFavs=1" };

juce::File favouritesFileFor (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvane Audio")
        .getChildFile (productName)
        .getChildFile ("favorites.txt");
}

// The file's lines; a line that is not valid UTF-8 is left out, so it can never be written back
// in a form that no longer reads.
juce::StringArray readValidLines (const juce::File& file)
{
    juce::MemoryBlock data;
    juce::StringArray lines;
    if (! file.loadFileAsData (data))
        return lines;
    const auto* text = static_cast<const char*> (data.getData());
    const size_t size = data.getSize();
    const size_t first = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text) ? 3 : 0;
    for (size_t start = first; start < size;)
    {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        if (isStrictUtf8 (text + start, end - start))
            lines.add (juce::String::fromUTF8 (text + start, (int) (end - start)));
        start = end + 1;
    }
    return lines;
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

    for (auto line : readValidLines (file))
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

    saveFailed = ! replaceFileSafely (file, text);
    if (saveFailed)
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
