#pragma once

#include <juce_core/juce_core.h>

// Note names with sharps and octave numbers, middle C (60) = C4.
namespace noteNames
{
juce::String fromMidi (int note);

// Reads "C4", "db4", "A#3", "C-1" or a plain number ("64"); text that is neither gives its
// leading integer, 0 when there is none.
int toMidi (const juce::String& text);

// The nearest note of a frequency ("A4" for 440 Hz).
juce::String fromHz (float hz);
} // namespace noteNames
