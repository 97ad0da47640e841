#pragma once

// The notes of the line the pitch tracker followed, for the report and the plot: the same notes
// the MIDI output and the notes MIDI file play.

#include "dsp/midi/LineFollower.h"
#include "tools/render/Analysis.h"

namespace tdr::render
{

// Semitones of pitch bend either way at the default bend range (MIDI BEND).
inline constexpr float bendRangeSemitones = 2.0f;

inline constexpr float switchSemitones = tdr::midi::LineFollower::switchSemitones;
inline constexpr float velocityWithoutHit = tdr::midi::LineFollower::velocityWithoutHit;

// Follows the whole line (see tdr::midi::LineFollower), bends limited to `bendRange` semitones.
std::vector<FollowedNote> followNotes (const std::vector<tdr::PitchReading>& readings,
                                       const std::vector<tdr::ObservedHit>& hits,
                                       double sampleRate, float bendRange = bendRangeSemitones);

// Hands the hits and readings to `add` (hit or reading) in the order a live follower sees them
// at the latest: each reading after every hit at or before its position.
template <typename AddHit, typename AddReading>
void feedInOrder (const std::vector<tdr::ObservedHit>& hits, const std::vector<tdr::PitchReading>& readings,
                  AddHit&& addHit, AddReading&& addReading)
{
    size_t h = 0;
    for (const auto& reading : readings)
    {
        for (; h < hits.size() && hits[h].position <= reading.position; ++h)
            addHit (hits[h]);
        addReading (reading);
    }
    for (; h < hits.size(); ++h)
        addHit (hits[h]);
}

} // namespace tdr::render
