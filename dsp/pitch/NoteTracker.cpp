// The glide and note trackers of the layer path: a cumulative-mean-normalised difference
// function on a 12 kHz mono copy of the input, within the user's note range, with a level gate,
// a hold in tails and a median over the last estimates. GLIDE follows the estimate smoothly;
// NOTES quantises it to the source's own tuning and asks for a retrigger on each new note.
#include "dsp/engine/Engine.h"

#include "dsp/core/AvxVersions.h"
#include "dsp/core/DoubleQuad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tdr
{
namespace
{
constexpr int hop = 64;
constexpr int glideHistory = 3;
constexpr int notesHistory = 5;
constexpr int glideMode = 1;
constexpr double earlySeconds = 0.1;

float nearest (float x) noexcept { return std::round (x); }  // halves away from zero

constexpr int quads = 4;
constexpr int lanes = 4 * quads;

// r(tau + k) = sum over i < window of x[i] x[i + tau + k] for the sixteen lags k = 0 .. 15 at
// once, each lag's sum in its own vector lane, so every sample of the window is loaded once for
// all of them.
TDR_AVX_BODY void correlateLagsBody (const double* x, int window, int tau, double* r) noexcept
{
    DoubleQuad sums[quads] {};
    for (int i = 0; i < window; ++i)
    {
        DoubleQuad xi;
        splatQuad (xi, x[i]);
        for (int k = 0; k < quads; ++k)
        {
            DoubleQuad xj;
            loadQuad (xj, x + i + tau + 4 * k);
            sums[k] += xi * xj;
        }
    }
    std::memcpy (r, sums, sizeof (sums));
}

void correlateLags (const double* x, int window, int tau, double* r) noexcept
{
    AvxVersions<correlateLagsBody>::call (x, window, tau, r);
}

// The cumulative-mean-normalised difference of one frame of window + lags samples, for lags
// 1 .. lags, worked out only as far as it is read: a clear pitch is found within the first few
// groups of lags, so most of the range is never computed. The difference
// d(tau) = sum over i < window of (x[i] - x[i + tau])^2 is worked as E(0) + E(tau) - 2 r(tau),
// the energies E from prefix sums of squares.
class NormalisedDifference
{
public:
    NormalisedDifference (const float* frame, int window, int lags, float* table) noexcept
        : window (window), lags (lags), table (table)
    {
        prefix[0] = 0.0;
        for (int i = 0; i < window + lags; ++i)
        {
            x[i] = frame[i];
            prefix[i + 1] = prefix[i] + x[i] * x[i];
        }
        std::fill (x + window + lags, x + window + lags + lanes, 0.0);  // read by a last, partial group
        table[0] = 1.0f;
    }

    // tau must be within 0 .. lags.
    float operator[] (int tau) noexcept
    {
        while (tau > done)
            extend();
        return table[tau];
    }

private:
    void extend() noexcept
    {
        double r[lanes];
        correlateLags (x, window, done + 1, r);
        for (int lane = 0; lane < lanes && done < lags; ++lane)
        {
            const int tau = ++done;
            const double energies = prefix[window] + (prefix[tau + window] - prefix[tau]);
            const double difference = std::max (energies - 2.0 * r[lane], 0.0);  // never below 0 by rounding
            runningSum += difference;
            table[tau] = runningSum > 0.0 ? (float) (difference * tau / runningSum) : 1.0f;
        }
    }

    const int window, lags;
    float* const table;
    int done = 0;  // table[0 .. done] is worked out
    double runningSum = 0.0;
    double x[noteRingLength + lanes];
    double prefix[noteRingLength + 1];
};
} // namespace

void Engine::trackPitchV2 (const float* left, const float* right, int numSamples, const Params& p) noexcept
{
    if (numSamples <= 0 || noteRing.ring.empty())
        return;

    const float gateLevel = 0.5f * dbToGain (p.threshold);
    const double hopSeconds = hop * decimation / sampleRate;
    const double sr = sampleRate / decimation;
    const int early = (int) (earlySeconds * sampleRate);
    const bool glide = p.pitchMode == glideMode;

    for (int n = 0; n < numSamples; ++n)
    {
        if (! noteRing.push (left[n], right[n], decimation, hop))
            continue;
        PitchReport report { *this, n, glide ? PitchTracker::glide : PitchTracker::notes };

        // 1. Below half the hit threshold there is nothing worth following.
        if (gateLevel > fastEnv)
        {
            report.outcome = PitchOutcome::silent;
            pitchConfidence = 0.0f;
            historyCount = 0;
            confirmCount = 0;
            continue;
        }

        // 2. The search range follows the user's lowest and highest notes.
        const float low = juce::jlimit (30.0f, 800.0f, p.pitchLow);
        const float high = std::max (std::min (p.pitchHigh, 2000.0f), 2.0f * low);
        const int maxLag = std::min ((int) (sr / low), 510);
        int minLag = (int) (sr / high);
        if (minLag < 3)
            minLag = 2;
        const int lags = maxLag + 2;
        const int window = std::min (std::max ((int) (1.1 * sr / low), 128), noteRingLength - lags);
        if (noteRingLength - lags < 64 || maxLag <= minLag)
            continue;

        // 3. The newest window + lags samples, oldest first.
        float frame[noteRingLength];
        noteRing.copyNewest (frame, window + lags);
        double meanSquare = 0.0;
        for (int i = 0; i < window; ++i)
            meanSquare += (double) frame[i] * frame[i];
        if (meanSquare / window < 0.0000001)
        {
            report.outcome = PitchOutcome::silent;
            continue;
        }

        // 4. Cumulative-mean-normalised difference.
        NormalisedDifference d (frame, window, lags, diffTable.data());

        // 5. The first dip under the acceptance threshold, walked down to its valley.
        const float threshold = 0.08f + 0.003f * juce::jlimit (0.0f, 100.0f, p.pitchSens);
        int tau = minLag;
        while (tau < lags && ! (d[tau] < threshold))
            ++tau;
        if (tau >= lags)
        {
            pitchConfidence = 0.0f;
            continue;
        }
        while (tau + 1 < lags && d[tau] > d[tau + 1])
            ++tau;
        pitchConfidence = 1.0f - d[tau];

        // 6.-7. Interpolated pitch, accepted only within the range.
        const float f = (float) (sr / (tau + parabolicOffset (d[tau - 1], d[tau], d[tau + 1])));
        if (f < 0.97f * low || f > 1.03f * high)
            continue;
        const float note = 12.0f * std::log2 (f / 440.0f) + 69.0f;

        // 8. In tails, reverb and bleed the note is held: the layers never slide with noise.
        if (samplesSinceHit >= early && 0.2f * peakSinceHit > fastEnv)
            continue;

        // 9. Median of the last few estimates.
        std::move_backward (noteHistory.begin(), noteHistory.end() - 1, noteHistory.end());
        noteHistory[0] = note;
        historyCount = std::min (historyCount + 1, glide ? glideHistory : notesHistory);
        std::array<float, notesHistory> sorted {};
        std::copy (noteHistory.begin(), noteHistory.begin() + historyCount, sorted.begin());
        std::sort (sorted.begin(), sorted.begin() + historyCount);
        const float median = sorted[(size_t) (historyCount / 2)];
        const bool isEarly = samplesSinceHit < early;

        if (glide)
        {
            const float step = historyCount >= 2 ? noteHistory[0] - noteHistory[1] : 0.0f;
            pitchSlope = std::abs (step) < 0.35f ? 0.6f * pitchSlope + 0.4f * step : 0.0f;
            const float smoothSeconds = p.pitchSmooth / 1000.0f;
            const float a = p.pitchSmooth >= 0.5f ? (float) std::exp (-hopSeconds / smoothSeconds) : 0.0f;

            // Pushed ahead along a slide by the analysis latency and the smoothing delay.
            const double latencyHops = (tau + window) / (double) hop + 2.0;
            const float ahead = juce::jlimit (-3.0f, 3.0f, (float) (pitchSlope * (latencyHops + smoothSeconds / hopSeconds)));
            const float target = median + ahead;
            if ((isEarly && historyCount < 3) || std::abs (target - followedNote) > 7.0f)
                followedNote = target;
            else
                followedNote = (1.0f - a) * target + a * followedNote;
        }
        else
        {
            // 14. Learn the source's tuning from stable, loud notes.
            const auto [lowest, highest] = std::minmax_element (noteHistory.begin(), noteHistory.end());
            if (historyCount == notesHistory && *highest - *lowest < 0.12f && fastEnv > 0.5f * peakSinceHit)
            {
                const float residual = median - nearest (median) - tuningOffset;
                tuningOffset = juce::jlimit (-0.5f, 0.5f, tuningOffset + 0.01f * (residual - nearest (residual)));
            }

            // 15.-16. Quantise with hysteresis; a new note needs two analyses to be confirmed.
            const float q = median - tuningOffset;
            const int candidate = (int) nearest (q);
            const float hysteresis = 0.5f + juce::jlimit (0.0f, 100.0f, p.pitchHold) / 100.0f;
            const bool earlyChange = isEarly && historyCount >= 2;
            if (currentNote < 0)
            {
                currentNote = candidate;
            }
            else if (candidate == currentNote || std::abs (q - (float) currentNote) <= hysteresis)
            {
                confirmCount = 0;
            }
            else if (candidate != candidateNote)
            {
                candidateNote = candidate;
                confirmCount = 1;
                if (earlyChange)
                {
                    currentNote = candidate;
                    confirmCount = 0;
                }
            }
            else if (confirmCount++ >= 1)
            {
                currentNote = candidate;
                confirmCount = 0;
                if (! isEarly)
                    pitchChanged = true;
            }
            else if (earlyChange)
            {
                currentNote = candidate;
                confirmCount = 0;
            }

            // 17. Glide between notes, unless the jump is over two octaves.
            const float g = p.pitchGlide >= 0.5f ? (float) std::exp (-hopSeconds / (p.pitchGlide / 1000.0f)) : 0.0f;
            const float target = (float) currentNote + tuningOffset;
            followedNote = std::abs (target - followedNote) > 24.0f ? target : (1.0f - g) * target + g * followedNote;
        }

        trackedPitch = 440.0f * std::pow (2.0f, (followedNote - 69.0f) / 12.0f);
        noteCandidate = trackedPitch;
        report.outcome = PitchOutcome::followed;
    }
}

} // namespace tdr
