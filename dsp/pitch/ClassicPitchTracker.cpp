// The classic pitch tracker: a normalised square difference function on a 12 kHz mono copy of
// the input, a first-peak pick at 0.85 of the highest peak, and a note-candidate state machine
// that decides when the followed pitch may jump and when it is only smoothed.
#include "dsp/engine/Engine.h"

#include "dsp/core/AvxVersions.h"
#include "dsp/core/DoubleQuad.h"

#include <algorithm>
#include <cmath>

namespace tdr
{
namespace
{
constexpr int maxLagLimit = 256;
constexpr float clarityThreshold = 0.6f;
constexpr float peakFraction = 0.85f;
constexpr float minPitch = 45.0f, maxPitch = 1100.0f;  // Hz
constexpr float steadySemitones = 0.35f;
constexpr float newNoteSemitones = 0.7f;
constexpr float sameNoteSemitones = 0.3f;
constexpr double attackWindowSeconds = 0.1;

float semitones (float from, float to) noexcept { return 12.0f * std::log2 (to / from); }

// nsdf(tau) = 2 r(tau) / m(tau) over a frame of `classicRingLength` samples. The energy term m(tau) comes
// from prefix sums of squares, so only the cross-correlation r(tau) costs O(N) per lag. It is
// computed for `lanes` neighbouring lags at once, each lag's sum in its own vector lane, so every
// input sample is loaded once for all of them; six independent quads of sums keep the adders busy.
// Each lag's sum runs over the frame in order whichever group it is worked in, so the last group
// is moved back to end at maxLag and simply stores its first lags' values again.
TDR_AVX_BODY void normalisedSquareDifferenceBody (const float* frame, int minLag, int maxLag, float* nsdf) noexcept
{
    constexpr int quads = 6;
    constexpr int lanes = 4 * quads;
    double x[classicRingLength];
    double prefix[classicRingLength + 1];
    prefix[0] = 0.0;
    for (int i = 0; i < classicRingLength; ++i)
    {
        x[i] = frame[i];
        prefix[i + 1] = prefix[i] + x[i] * x[i];
    }

    const auto store = [&] (int tau, double r)
    {
        const double energy = prefix[classicRingLength - tau] + (prefix[classicRingLength] - prefix[tau]);
        nsdf[tau] = energy > 0.0 ? (float) (2.0 * r / energy) : 0.0f;
    };

    if (maxLag - minLag + 1 < lanes)
    {
        for (int tau = minLag; tau <= maxLag; ++tau)
        {
            double r = 0.0;
            for (int i = 0; i < classicRingLength - tau; ++i)
                r += x[i] * x[i + tau];
            store (tau, r);
        }
        return;
    }

    for (int next = minLag; next <= maxLag; next += lanes)
    {
        const int tau = std::min (next, maxLag - lanes + 1);
        DoubleQuad r[quads] {};
        const int shared = classicRingLength - (tau + lanes - 1);  // the products every lane has
        for (int i = 0; i < shared; ++i)
        {
            DoubleQuad xi;
            splatQuad (xi, x[i]);
            for (int k = 0; k < quads; ++k)
            {
                DoubleQuad xj;
                loadQuad (xj, x + i + tau + 4 * k);
                r[k] += xi * xj;
            }
        }
        for (int k = 0; k < lanes; ++k)
        {
            double sum = r[k / 4][k % 4];
            for (int i = shared; i < classicRingLength - tau - k; ++i)
                sum += x[i] * x[i + tau + k];
            store (tau + k, sum);
        }
    }
}

void normalisedSquareDifference (const float* frame, int minLag, int maxLag, float* nsdf) noexcept
{
    AvxVersions<normalisedSquareDifferenceBody>::call (frame, minLag, maxLag, nsdf);
}

} // namespace

float parabolicOffset (float before, float at, float after) noexcept
{
    const float curvature = before - 2.0f * at + after;
    if (std::abs (curvature) <= 1.0e-9f)
        return 0.0f;
    return juce::jlimit (-0.5f, 0.5f, 0.5f * (before - after) / curvature);
}

void DecimatedRing::copyNewest (float* destination, int length) const noexcept
{
    // The newest samples end just before writePos: at most two runs, the second from the ring's start.
    const int size = (int) ring.size();
    const int start = (writePos - length) & (size - 1);
    const int first = std::min (length, size - start);
    std::copy_n (ring.data() + start, first, destination);
    std::copy_n (ring.data(), length - first, destination + first);
}

void Engine::trackPitch (const float* left, const float* right, int numSamples, bool forLayers) noexcept
{
    if (numSamples <= 0 || classicRing.ring.empty())
        return;

    const int hop = forLayers ? 64 : 128;
    const double sr = sampleRate / decimation;
    const int minLag = std::max ((int) (sr / 1000.0), 2);
    const int maxLag = std::min ((int) (sr / 50.0), maxLagLimit);
    const int attackWindow = (int) (attackWindowSeconds * sampleRate);

    for (int n = 0; n < numSamples; ++n)
    {
        if (! classicRing.push (left[n], right[n], decimation, hop))
            continue;
        PitchReport report { *this, n, PitchTracker::classic };
        if (maxLag < minLag || (int) (sr / 1000.0) >= 260)
            continue;

        float x[classicRingLength];
        classicRing.copyNewest (x, classicRingLength);
        double meanSquare = 0.0;
        for (float v : x)
            meanSquare += (double) v * v;
        if (meanSquare / classicRingLength < 0.000001)
        {
            report.outcome = PitchOutcome::silent;
            continue;
        }

        float nsdf[maxLagLimit + 2] {};
        normalisedSquareDifference (x, minLag, maxLag, nsdf);
        const float highest = *std::max_element (nsdf + minLag, nsdf + maxLag + 1);
        if (highest < clarityThreshold)
            continue;

        int tau = minLag + 1;
        while (tau < maxLag
               && ! (nsdf[tau] >= peakFraction * highest && nsdf[tau] >= nsdf[tau - 1] && nsdf[tau] >= nsdf[tau + 1]))
            ++tau;
        if (tau >= maxLag || nsdf[tau] <= 0.0f)
            continue;
        report.confidence = std::min (nsdf[tau], 1.0f);

        const float raw = (float) (sr / (tau + parabolicOffset (nsdf[tau - 1], nsdf[tau], nsdf[tau + 1])));
        if (! (raw > minPitch && raw < maxPitch))
            continue;

        // A slide in progress is followed a few analyses ahead to hide the analysis latency.
        const float change = semitones (lastRawPitch, raw);
        lastRawPitch = raw;
        pitchDrift = std::abs (change) < steadySemitones ? 0.5f * pitchDrift + 0.5f * change : 0.0f;
        const float ahead = forLayers
                                ? raw * std::pow (2.0f, 4.0f * juce::jlimit (-steadySemitones, steadySemitones, pitchDrift) / 12.0f)
                                : raw;

        const bool inAttack = samplesSinceHit < attackWindow;
        if (inAttack)
        {
            noteCandidate = raw;
        }
        else if (forLayers && std::abs (change) < steadySemitones
                 && std::abs (semitones (noteCandidate, secondCandidate)) < newNoteSemitones)
        {
            noteCandidate = secondCandidate = raw;
        }
        else if (std::abs (semitones (noteCandidate, raw)) > newNoteSemitones)
        {
            // A new note is accepted when the same pitch is seen twice in a row.
            if (std::abs (semitones (secondCandidate, raw)) < sameNoteSemitones)
            {
                pitchChanged = true;
                noteCandidate = trackedPitch = raw;
            }
            secondCandidate = raw;
        }

        const float previous = trackedPitch;
        const float distance = std::abs (semitones (previous, raw));
        if (inAttack && distance > newNoteSemitones)
            trackedPitch = raw;
        else if (forLayers && distance < 3.0f)
            trackedPitch = 0.85f * ahead + 0.15f * previous;
        else
            trackedPitch = 0.6f * raw + 0.4f * previous;
        report.outcome = PitchOutcome::followed;
    }
}

} // namespace tdr
