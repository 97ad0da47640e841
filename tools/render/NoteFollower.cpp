/*
 * Replays a render's hits and readings through the line follower and gathers its callbacks into a
 * list of notes. followNotes feeds both lists in time order, advancing the follower past each
 * reading, and NoteCollector builds the notes from what is reported back.
 */
#include "tools/render/NoteFollower.h"

namespace tdr::render
{
namespace
{
struct NoteCollector final : tdr::midi::LineListener
{
    void noteStarted (std::int64_t start, int note, float velocity) override
    {
        FollowedNote followed;
        followed.start = start;
        followed.note = note;
        followed.velocity = velocity;
        followed.bends = std::move (waitingBends);
        waitingBends.clear();
        notes.push_back (std::move (followed));
        sounding = true;
    }

    // A bend that arrives between notes belongs to the next one, so it waits until noteStarted
    // takes it over.
    void bent (std::int64_t position, float semitones) override
    {
        (sounding ? notes.back().bends : waitingBends).push_back ({ position, semitones });
    }

    void noteEnded (std::int64_t end) override
    {
        notes.back().end = end;
        sounding = false;
    }

    std::vector<FollowedNote> notes;
    std::vector<FollowedNote::Bend> waitingBends;
    bool sounding = false;
};
} // namespace

std::vector<FollowedNote> followNotes (const std::vector<tdr::PitchReading>& readings,
                                       const std::vector<tdr::ObservedHit>& hits,
                                       double sampleRate, float bendRange)
{
    NoteCollector collector;
    auto follower = std::make_unique<tdr::midi::LineFollower>();
    // The collector is declared before the follower, so it is destroyed after it and the pointer
    // handed over here stays valid throughout.
    follower->reset (sampleRate, bendRange, &collector);
    feedInOrder (hits, readings, [&] (const tdr::ObservedHit& hit) { follower->addHit (hit); },
                 [&] (const tdr::PitchReading& reading)
                 {
                     follower->addReading (reading);
                     follower->advance (reading.position + 1);
                 });
    follower->finish();
    return std::move (collector.notes);
}

} // namespace tdr::render
