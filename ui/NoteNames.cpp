/*
 * Converts between note numbers, note names and frequencies; fromHz rounds to the nearest note
 * number and names it through fromMidi.
 */
#include "ui/NoteNames.h"

#include <cmath>

namespace noteNames
{
namespace
{
const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
constexpr int letterSemitones[] = { 9, 11, 0, 2, 4, 5, 7 };  // A B C D E F G

// Rounds down for negative a too: -1 by 12 gives -1, so fromMidi (-1) picks index 11 and returns
// "B-2".
int floorDiv (int a, int b) { return (a >= 0 ? a : a - b + 1) / b; }

int leadingInteger (const juce::String& text)
{
    const auto digits = text.initialSectionContainingOnly ("+-0123456789");
    return digits.getIntValue();
}
} // namespace

juce::String fromMidi (int note)
{
    const int octave = floorDiv (note, 12);
    return juce::String (names[note - 12 * octave]) + juce::String (octave - 1);
}

int toMidi (const juce::String& rawText)
{
    const auto text = rawText.trim().toUpperCase();
    if (text.isEmpty() || ! juce::String ("CDEFGAB").containsChar (text[0]))
        return leadingInteger (text);

    int semitone = letterSemitones[text[0] - 'A'];
    auto octaveText = text.substring (1);
    if (text.length() >= 2 && (text[1] == '#' || text[1] == 'B'))
    {
        semitone += text[1] == '#' ? 1 : -1;
        octaveText = text.substring (2);
    }
    // "Db4" gives 2 - 1 + 48 + 12 = 61.
    return semitone + 12 * leadingInteger (octaveText) + 12;
}

juce::String fromHz (float hz)
{
    // The negated test also sends NaN to "-".
    if (! (hz > 0.0f))
        return "-";
    return fromMidi ((int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0));
}
} // namespace noteNames
