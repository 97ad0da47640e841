/*
 * Turns a sound's row in the library table into its place in the tabbed, paged button grid and
 * into its label. Tab, page and ordinal come from rescanning the table for rows of the same
 * category, so table order is display order and nothing is cached.
 */
#include "ui/SoundGrid.h"

#include "dsp/library/LibraryTable.h"
#include "ui/NoteNames.h"

namespace soundGrid
{
namespace
{
constexpr int gridLeft = 28, gridTop = 278, columnStep = 127, rowStep = 31, buttonWidth = 122, buttonHeight = 28;

int categoryOf (int sound) { return tdr::textures[(size_t) tdr::clampRow (sound)].category; }

// Sounds of `category` whose row comes before `end`.
int countBefore (int category, int end)
{
    int n = 0;
    for (int row = 0; row < end && row < tdr::numTextures; ++row)
        if (tdr::textures[(size_t) row].category == category)
            ++n;
    return n;
}
} // namespace

int tabOfCategory (int category)
{
    for (int tab = 0; tab < numTabs; ++tab)
        if (catOrder[(size_t) tab] == category)
            return tab;
    return 0;
}

int soundsInCategory (int category) { return countBefore (category, tdr::numTextures); }

// Rounds up, so 13 sounds give (13 + 11) / 12 = 2 pages; an empty category still has one page.
int pageCount (int category) { return std::max (1, (soundsInCategory (category) + soundsPerPage - 1) / soundsPerPage); }

int ordinalInCategory (int sound)
{
    const int row = tdr::clampRow (sound);
    return countBefore (categoryOf (row), row);
}

int tabOfSound (int sound) { return tabOfCategory (categoryOf (sound)); }

int pageOfSound (int sound)
{
    if (sound < 1)
        return 0;
    return countBefore (categoryOf (sound), std::min (sound, tdr::numTextures - 1)) / soundsPerPage;
}

juce::Rectangle<int> buttonBounds (int d)
{
    // Fills row by row: d = 7 is column 1, row 2, at x = 28 + 127 = 155 and y = 278 + 62 = 340.
    return { gridLeft + columnStep * (d % columns), gridTop + rowStep * (d / columns), buttonWidth, buttonHeight };
}

juce::String rootLabel (int sound)
{
    const auto& info = tdr::textures[(size_t) tdr::clampRow (sound)];
    if (info.synth)
        return "C / TRACK";
    // A negative root means no note, leaving the hit flag to choose the label.
    if (info.root >= 0)
        return (sound < tdr::numDesignedRows ? "~" : "") + noteNames::fromMidi (info.root);
    return info.hit ? "UNPITCHED" : "TEXTURE";
}
} // namespace soundGrid
