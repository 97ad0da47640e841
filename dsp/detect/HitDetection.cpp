// Hit detection: decides, sample by sample, when the input hits. The classic detector drives the
// classic path; the layer detector adds a held-peak front end, re-arming, MIDI retrigger and the
// Ghost Gate, which drops onsets much quieter than the recent main hits.
#include "dsp/engine/Engine.h"

#include "dsp/core/AvxVersions.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tdr
{
namespace
{
constexpr double holdOffSeconds = 0.05;       // no new onset within 50 ms of the last
constexpr double releaseDelaySeconds = 0.03;  // a release event comes at least 30 ms after a hit
constexpr double velocitySeconds = 0.02;      // the velocity keeps rising for 20 ms after a hit
constexpr float releaseFraction = 0.25f;      // release when the level falls below a quarter of the peak
constexpr float gateCloseFraction = 0.5f;     // gate hysteresis
constexpr float dipFraction = 0.7f;
constexpr float quietEnvelope = 0.002f;
constexpr int tailDuck = 2;
constexpr int transientBurst = 1;

// Counts samples since the last onset. The count stops at 2^30 (over six hours at 48 kHz)
// rather than overflowing after a long silence, which would hold every later onset off.
int countSinceHit (int& count) noexcept
{
    const int old = count;
    if (count < (1 << 30))
        ++count;
    return old;
}

// Moves y toward x with the attack coefficient while below it, else with the release one.
void follow (float& y, float x, float attack, float release) noexcept
{
    const float c = y < x ? attack : release;
    y = c * y + (1.0f - c) * x;
}

// The maximum over the current and the previous window of W samples.
float windowedHold (float x, float& windowMax, float& held, int& left, int window) noexcept
{
    const float m = std::max (x, windowMax);
    windowMax = m;
    if (left-- < 2)
    {
        held = m;
        windowMax = 0.0f;
        left = window;
        return m;
    }
    return std::max (m, held);
}

void fillCommon (DetectorSetup& s, const Params& p, double sr) noexcept
{
    s.threshold = dbToGain (p.threshold);
    s.holdOff = (int) (holdOffSeconds * sr);
    s.releaseDelay = (int) (releaseDelaySeconds * sr);
    s.velocityWindow = (int) (velocitySeconds * sr);
    s.trigger = p.trigger;
    s.fastAttack = onePole (0.0005, sr);
    s.fastRelease = onePole (0.015, sr);
    s.slowAttack = onePole (0.03, sr);
    s.slowRelease = onePole (0.2, sr);
}
} // namespace

int Engine::velocityWindow() const noexcept
{
    return (int) (velocitySeconds * sampleRate);
}

DetectorSetup Engine::classicDetectorSetup (const Params& p) const noexcept
{
    DetectorSetup s;
    fillCommon (s, p, sampleRate);
    const double lengthen = p.character == 2 ? 1.6 : 1.0;  // "Haze" lets the envelope ring longer
    const double release = ((1.0 - p.tightness / 100.0) * 0.38 + 0.012) * lengthen;
    s.envAttack = onePole (0.0015, sampleRate);
    s.envRelease = onePole (release, sampleRate);
    s.transientScale = (float) (18.0 * sampleRate / 48000.0);
    return s;
}

DetectorSetup Engine::layerDetectorSetup (const Params& p) noexcept
{
    DetectorSetup s;
    fillCommon (s, p, sampleRate);
    s.peakAttack = onePole (0.0005, sampleRate);
    s.peakRelease = onePole (0.015, sampleRate);
    s.midAttack = onePole (0.008, sampleRate);
    s.midRelease = onePole (0.015, sampleRate);
    s.rmsCoef = onePole (0.004, sampleRate);
    s.inputHold = onePole (0.1, sampleRate);
    s.mainLevelDecay = onePole (2.0, sampleRate);
    s.window = std::max (1, (int) (0.012 * sampleRate));
    s.ghostWindow = (int) (0.008 * sampleRate);
    s.mainHoldLength = (int) (0.02 * sampleRate);
    s.ghostGateOn = p.ghostGate > 0.5f;
    const float ghostDb = p.ghostGate < 0.0f ? -40.0f : std::min (p.ghostGate, 100.0f) * 0.37f - 40.0f;
    s.ghostRatio = std::pow (10.0f, ghostDb / 20.0f);
    s.midiNoteOn = std::exchange (midiNoteOn, false);
    return s;
}

// The threshold gate with hysteresis; true on the sample it opens.
bool Engine::updateGate (float thr) noexcept
{
    const bool wasOpen = gateOpen;
    if (! gateOpen && fastEnv > thr)
        gateOpen = true;
    else if (gateOpen && fastEnv < gateCloseFraction * thr)
        gateOpen = false;
    return gateOpen && ! wasOpen;
}

// Tracks the dip after a peak; true when the level rises again well above the dip (a re-attack).
bool Engine::updateDip (float thr) noexcept
{
    if (! dipped && fastEnv < dipFraction * peakSinceHit)
    {
        dipped = true;
        dipMin = fastEnv;
    }
    if (! dipped)
        return false;
    dipMin = std::min (dipMin, fastEnv);
    return fastEnv > 1.8f * dipMin + 0.5f * thr;
}

// A hit's release event: at least the release delay after it, once it has fallen below a
// quarter of its peak.
bool Engine::takeReleaseEvent (int releaseDelay) noexcept
{
    if (! (inHit && samplesSinceHit > releaseDelay && fastEnv < releaseFraction * hitPeak))
        return false;
    inHit = false;
    return true;
}

// The trigger event of the trigger mode ("Tail Duck" triggers on the release), and the hit level
// that sets the velocity: it keeps rising with `level` for the velocity window after a hit.
bool Engine::takeTrigger (bool hit, bool release, float level, const DetectorSetup& s) noexcept
{
    const bool trigger = s.trigger == tailDuck ? release : hit;
    if (trigger)
    {
        noteTrigger();
        hitLevel = s.trigger == tailDuck ? hitPeak : level;
    }
    if (samplesSinceHit < s.velocityWindow)
        hitLevel = std::max (hitLevel, level);
    return trigger;
}

float Engine::velocityOf (float level) noexcept
{
    return std::pow (level, 0.75f);
}

// The level changes only around hits, so the power is kept between them.
float Engine::velocityFor (float level) noexcept
{
    if (level != velocityLevel)
    {
        velocityLevel = level;
        velocity = velocityOf (level);
    }
    return velocity;
}

namespace
{
// sqrt (x) * sqrt (sqrt (x)) in double precision lies within 1e-8 of a float step of the true
// power, and the library's powf (measured over every float) within 0.002 steps, so both round to
// the same float unless the true value is within a few hundredths of a step of halfway to the
// next float. Returns false then, and for zero, infinities and NaN: those are left to powf.
inline bool powerBySquareRoots (float x, float& rounded) noexcept
{
    const double root = std::sqrt ((double) x);
    const double power = root * std::sqrt (root);
    rounded = (float) power;

    // The float on the other side of `power`, one step from `rounded`.
    std::uint32_t bits;
    std::memcpy (&bits, &rounded, sizeof (bits));
    bits = power > (double) rounded ? bits + 1 : bits - 1;
    float neighbour;
    std::memcpy (&neighbour, &bits, sizeof (neighbour));

    const double halfway = 0.5 * ((double) rounded + (double) neighbour);
    return std::abs (power - halfway) > 0.02 * std::abs ((double) neighbour - (double) rounded);
}

// powerBySquareRoots over `count` values, in a loop the compiler turns into vector code.
TDR_AVX_BODY void powersBySquareRootsBody (const float* x, float* rounded, bool* settled, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        settled[i] = powerBySquareRoots (x[i], rounded[i]);
}

void powersBySquareRoots (const float* x, float* rounded, bool* settled, int count) noexcept
{
    AvxVersions<powersBySquareRootsBody>::call (x, rounded, settled, count);
}
} // namespace

float threeQuarterPower (float x) noexcept
{
    float rounded;
    return powerBySquareRoots (x, rounded) ? rounded : std::pow (x, 0.75f);
}

float Engine::detectClassicStep (float left, float right, const DetectorSetup& s, ClassicDetection& d) noexcept
{
    const float x = std::max (std::abs (left), std::abs (right));
    const float thr = s.threshold;

    follow (inputEnv, x, s.envAttack, s.envRelease);
    const float rise = std::max (inputEnv - inputEnvPrev, 0.0f);
    inputEnvPrev = inputEnv;
    const float transient = s.transientScale * rise;

    follow (fastEnv, x, s.fastAttack, s.fastRelease);
    follow (slowEnv, x, s.slowAttack, s.slowRelease);

    const int old = countSinceHit (samplesSinceHit);

    const bool gateOpened = updateGate (thr);

    peakSinceHit = std::max (peakSinceHit, fastEnv);

    const bool reattack = updateDip (thr);

    const bool onset = old >= s.holdOff && fastEnv > thr
                       && (fastEnv > 1.6f * slowEnv + 0.5f * thr || gateOpened || reattack || (gateOpen && pitchChanged));
    if (onset)
    {
        pitchChanged = false;
        peakSinceHit = hitPeak = fastEnv;
        inHit = true;
        dipped = false;
        samplesSinceHit = 0;
    }

    hitPeak = std::max (hitPeak, fastEnv);

    const bool release = takeReleaseEvent (s.releaseDelay);

    d.trigger = takeTrigger (onset, release, fastEnv, s);

    d.velocity = velocityFor (hitLevel);
    d.transient = transient;
    d.gateOpen = gateOpen;
    d.hitLevel = hitLevel;
    d.envelope = inputEnv;
    ++sampleClock;
    return x;
}

namespace
{
// Whether the follow gain of the trigger mode takes the envelope's power 0.75 at this envelope.
bool followTakesPower (int trigger, float envelope) noexcept
{
    return trigger != transientBurst && envelope > quietEnvelope;
}

// The follow gain of the trigger mode, given the sample's level and the envelope's power 0.75
// where it takes it.
float followGain (int trigger, const ClassicDetection& d, float level, float envelopePower) noexcept
{
    if (trigger == transientBurst)
        return std::min (3.5f * d.transient, 1.5f);
    if (d.envelope <= quietEnvelope)
        return 0.0f;
    if (trigger == tailDuck)
        return std::max (0.0f, (1.2f - 1.8f * level) * envelopePower);
    return envelopePower;
}
} // namespace

void Engine::detectClassic (float left, float right, const DetectorSetup& s, ClassicDetection& d) noexcept
{
    const float level = detectClassicStep (left, right, s, d);
    const float power = followTakesPower (s.trigger, d.envelope) ? threeQuarterPower (d.envelope) : 0.0f;
    d.follow = followGain (s.trigger, d, level, power);
}

void Engine::detectClassicRun (const float* left, const float* right, int count, const DetectorSetup& s,
                               ClassicDetection* d) noexcept
{
    constexpr int runLength = 64;
    std::array<float, runLength> levels, envelopes, powers;
    std::array<bool, runLength> settled;
    for (int start = 0; start < count; start += runLength)
    {
        const int length = std::min (runLength, count - start);
        for (int i = 0; i < length; ++i)
        {
            levels[(size_t) i] = detectClassicStep (left[start + i], right[start + i], s, d[start + i]);
            envelopes[(size_t) i] = d[start + i].envelope;
        }

        // The powers apart from the detector's steps, all at once.
        powersBySquareRoots (envelopes.data(), powers.data(), settled.data(), length);
        for (int i = 0; i < length; ++i)
        {
            const auto at = (size_t) i;
            float power = 0.0f;
            if (followTakesPower (s.trigger, envelopes[at]))
                power = settled[at] ? powers[at] : std::pow (envelopes[at], 0.75f);
            d[start + i].follow = followGain (s.trigger, d[start + i], levels[at], power);
        }
    }
}

void Engine::detectLayer (float left, float right, bool firstSample, const DetectorSetup& s, LayerDetection& d) noexcept
{
    const float x = std::max (std::abs (left), std::abs (right));
    const float thr = s.threshold;

    follow (peakEnv, x, s.peakAttack, s.peakRelease);
    const float p = windowedHold (x, peakWindowMax, peakWindowHeld, peakWindowLeft, s.window);
    follow (midEnv, p, s.midAttack, s.midRelease);
    follow (fastEnv, p, s.fastAttack, s.fastRelease);
    follow (slowEnv, p, s.slowAttack, s.slowRelease);

    rmsPower = s.rmsCoef * rmsPower + (1.0f - s.rmsCoef) * 0.5f * (left * left + right * right);
    const float r = std::sqrt (std::max (rmsPower, 0.0f));
    const float q = windowedHold (r, rmsWindowMax, rmsWindowHeld, rmsWindowLeft, s.window);
    inputEnv = std::max (r, inputEnv * s.inputHold);

    const int old = countSinceHit (samplesSinceHit);

    const bool gateOpened = updateGate (thr);
    if (! gateOpen || fastEnv < 1.1f * midEnv)
        rearmed = true;

    peakSinceHit = std::max (peakSinceHit, fastEnv);

    const bool reattack = updateDip (thr) && fastEnv > 0.85f * peakSinceHit;

    // A new note from the tracker retriggers only while the note it belongs to is still loud.
    bool noteRetrigger = false;
    if (pitchChanged)
    {
        if (fastEnv > 0.5f * peakSinceHit)
            noteRetrigger = gateOpen;
        else
            pitchChanged = false;
    }

    const bool midiRetrigger = firstSample && s.midiNoteOn && gateOpen;
    const bool onset = old >= s.holdOff && fastEnv > thr
                       && (reattack || noteRetrigger || gateOpened || midiRetrigger
                           || (rearmed && fastEnv > 1.3f * midEnv + 0.25f * thr));
    if (onset)
    {
        rearmed = false;
        dipped = false;
        pitchChanged = false;
        peakSinceHit = fastEnv;
        samplesSinceHit = 0;
        hitPending = true;
        ghostCountdown = s.ghostWindow;
    }

    // Ghost Gate: an onset far below the recent main hits waits up to 8 ms to grow loud enough.
    bool hit = false;
    if (hitPending)
    {
        if (s.ghostGateOn && fastEnv < s.ghostRatio * mainHitLevel)
        {
            if (ghostCountdown-- < 2)
                hitPending = false;
        }
        else
        {
            hitPending = false;
            hitPeak = fastEnv;
            inHit = true;
            mainHold = s.mainHoldLength;
            hit = true;
        }
    }

    mainHitLevel *= s.mainLevelDecay;
    if (mainHold > 0)
    {
        --mainHold;
        mainHitLevel = std::max (mainHitLevel, fastEnv);
    }

    hitPeak = std::max (hitPeak, fastEnv);
    const bool release = takeReleaseEvent (s.releaseDelay);

    d.trigger = takeTrigger (hit, release, peakEnv, s);
    d.velocity = velocityFor (std::max (hitLevel, 0.0f));
    d.heldRms = q;
    ++sampleClock;
}

} // namespace tdr
