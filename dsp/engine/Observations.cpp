// The engine's side of the observations: what it hands to the rings. Nothing here changes what
// the engine plays.
#include "dsp/engine/Engine.h"

namespace tdr
{

// A false blockEnd reports the waiting hit at once, even with its velocity window still open.
void Engine::reportHits (HitDetector detector, bool blockEnd) noexcept
{
    const auto report = [this] (const ObservedHit& hit)
    {
        if (observations != nullptr)
            observations->hits.push (hit);
    };

    // Each trigger settles the one before it.
    for (int i = 0; i < notedCount; ++i)
    {
        const auto& trigger = notedTriggers[(size_t) i];
        // With one hit waiting and two triggers noted, the first trigger settles the waiting hit,
        // the second settles the first, and the second is left waiting.
        if (hitWaiting)
            report ({ waitingHit.position, velocityOf (std::max (trigger.levelBefore, 0.0f)), waitingHit.detector });
        waitingHit = { trigger.position, 0.0f, detector };
        hitWaiting = true;
    }
    notedCount = 0;

    if (hitWaiting && (samplesSinceHit >= velocityWindow() || ! blockEnd))
    {
        // No later trigger has come, so hitLevel still belongs to this hit. The clamp keeps a
        // negative level out of the fractional power.
        report ({ waitingHit.position, velocityOf (std::max (hitLevel, 0.0f)), waitingHit.detector });
        hitWaiting = false;
    }
}

void Engine::reportPitch (const PitchReport& report) noexcept
{
    if (observations == nullptr)
        return;

    PitchReading reading;
    // The analysis runs before the per-sample loop, so the clock still stands at the block's
    // start: 4800 plus index 10 gives 4810.
    reading.position = sampleClock + report.index;
    reading.hz = trackedPitch;
    reading.confidence = report.tracker == PitchTracker::classic ? report.confidence : pitchConfidence;
    reading.note = (std::int16_t) (report.tracker == PitchTracker::notes ? currentNote : -1);
    reading.tracker = report.tracker;
    reading.outcome = report.outcome;
    reading.gateOpen = gateOpen;
    observations->pitch.push (reading);
}

} // namespace tdr
