#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Where each library sound sits in the editor's sound grid: six category tabs, each paged in
// twelve buttons (three columns, four rows).
namespace soundGrid
{
inline constexpr int numTabs = 6;
inline constexpr int soundsPerPage = 12;
inline constexpr int columns = 3;

inline constexpr std::array<const char*, numTabs> catNames { "NATURE", "ANALOG", "MECH", "IMPACT", "PERC", "SYNTH" };

// Library category shown by each tab: PERC shows category 5 and SYNTH category 4.
inline constexpr std::array<int, numTabs> catOrder { 0, 1, 2, 3, 5, 4 };

int tabOfCategory (int category);
int soundsInCategory (int category);
int pageCount (int category);

// Position of a sound among the sounds of its own category (0 for the first).
int ordinalInCategory (int sound);

// The tab and page that show a sound (any number; clamped into the library).
int tabOfSound (int sound);
int pageOfSound (int sound);

// Bounds of the d-th visible button of a page (0..11).
juce::Rectangle<int> buttonBounds (int d);

// The second line of a sound's button: its root note, "C / TRACK" for synths, or its kind.
juce::String rootLabel (int sound);
} // namespace soundGrid
