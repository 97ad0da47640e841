// The engine's side of the observations: what it hands to the rings. Nothing here changes what
// the engine plays.
#include "dsp/ShadowDSP.h"

namespace tdr
{

void Engine::reportHit (bool trigger, float hitVelocity, int index, int velocityWindow, HitDetector detector) noexcept
{
    if (observations == nullptr)
        return;

    if (pendingHit.waiting && ! trigger)
    {
        // The velocity keeps rising with the attack until the window closes.
        pendingHit.hit.velocity = hitVelocity;
        if (samplesSinceHit < velocityWindow)
            return;
    }

    reportPendingHit();
    if (trigger)
        pendingHit = { true, { samplesProcessed + index, hitVelocity, detector } };
}

void Engine::reportPendingHit() noexcept
{
    if (! pendingHit.waiting)
        return;
    pendingHit.waiting = false;
    if (observations != nullptr)
        observations->hits.push (pendingHit.hit);
}

void Engine::reportPitch (const PitchReport& report) noexcept
{
    if (observations == nullptr)
        return;

    PitchReading reading;
    reading.position = samplesProcessed + report.index;
    reading.hz = trackedPitch;
    reading.confidence = report.tracker == PitchTracker::classic ? report.confidence : pitchConfidence;
    reading.note = (std::int16_t) (report.tracker == PitchTracker::notes ? currentNote : -1);
    reading.tracker = report.tracker;
    reading.outcome = report.outcome;
    reading.gateOpen = gateOpen;
    observations->pitch.push (reading);
}

} // namespace tdr
