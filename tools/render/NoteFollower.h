#pragma once

// Turns the pitch tracker's analyses into the notes of a line, for the notes MIDI file, the report
// and the plot.

#include "tools/render/Analysis.h"

namespace tdr::render
{

// Semitones of pitch bend either way; the notes MIDI file sets its synth's bend range to this.
inline constexpr float bendRangeSemitones = 2.0f;

// A note sounds while the detector's gate is open. It starts on a new note that two analyses in
// a row agree on, moved back to the hit that began it (when one came shortly before), and ends
// when the input falls quiet or the next note starts. In NOTES mode the notes are the tracker's
// own; otherwise the followed pitch is quantised to the nearest note, kept until it strays more
// than `switchSemitones` from it, with the deviation as pitch bends. Notes under 40 ms pass into
// the note they lead to, or are dropped when none follows at once.
std::vector<FollowedNote> followNotes (const std::vector<tdr::PitchReading>& readings,
                                       const std::vector<tdr::ObservedHit>& hits,
                                       double sampleRate);

inline constexpr float switchSemitones = 0.75f;
inline constexpr float velocityWithoutHit = 100.0f / 127.0f;

} // namespace tdr::render
