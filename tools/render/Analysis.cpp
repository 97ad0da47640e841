/*
 * Measures rendered audio and gathers what the engine observed. The loudness meter filters each
 * channel, sums the squares into 100 ms steps and, when asked, joins four steps at a time into
 * overlapping blocks whose quiet ones are gated out, in the manner of ITU-R BS.1770. The level
 * meter feeds the same samples to it and also spreads peak and energy over a fixed number of
 * columns along the timeline. Both need prepare() before add(), and both carry their position from
 * call to call, so audio may arrive in pieces of any size.
 */
#include "tools/render/Analysis.h"

#include <cmath>
#include <limits>

namespace tdr::render
{
namespace
{
constexpr double stepSeconds = 0.1;
constexpr int stepsPerBlock = 4;  // gating blocks of 400 ms, a new one every 100 ms
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;

double lufs (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); }
} // namespace

double LoudnessMeter::Biquad::process (double x) noexcept
{
    const double y = b0 * x + z1;
    // The order matters: z1 needs the old z2, so z2 is replaced last. The coefficients are taken
    // as already divided by a0.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

void LoudnessMeter::prepare (double sampleRate)
{
    // The K-weighting: a high shelf of about +4 dB above 1.5 kHz (the head's effect) and a
    // high-pass at 38 Hz, worked out for this rate.
    const double pi = juce::MathConstants<double>::pi;
    Biquad shelf;
    {
        const double k = std::tan (pi * 1681.974450955533 / sampleRate);
        const double q = 0.7071752369554196;
        const double vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    Biquad highPass;
    {
        const double k = std::tan (pi * 38.13547087602444 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        // The three taps sum to zero, so a constant offset in the audio adds nothing once the
        // filter has settled.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    for (auto& channel : filters)
        channel = { shelf, highPass };

    // At 44.1 kHz a step is 4410 samples. The minimum of 1 keeps add() moving: with a length of 0
    // its run would be 0 forever.
    stepLength = std::max (1, (int) std::lround (stepSeconds * sampleRate));
    stepFill = 0;
    stepEnergy = 0.0;
    stepEnergies.clear();
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    const int channels = std::min (2, block.getNumChannels());
    for (int done = 0; done < numSamples;)
    {
        // With steps of 4800 samples and 4700 already filled, a block of 512 is split into runs of
        // 100 and 412. All channels go through a run before the fill count moves on.
        const int run = std::min (numSamples - done, stepLength - stepFill);  // up to the step's end
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& [shelf, highPass] = filters[(size_t) ch];
            const float* x = block.getReadPointer (ch, start + done);
            for (int i = 0; i < run; ++i)
            {
                const double y = highPass.process (shelf.process (x[i]));
                stepEnergy += y * y;
            }
        }
        done += run;
        stepFill += run;
        if (stepFill == stepLength)
        {
            stepEnergies.push_back (stepEnergy);
            stepEnergy = 0.0;
            stepFill = 0;
        }
    }
}

double LoudnessMeter::integratedLufs() const
{
    std::vector<double> blocks;  // mean squares of the 400 ms blocks
    // Each step from the fourth on ends a block, so ten steps give seven blocks and fewer than
    // four give none. A step still being filled is left out.
    for (size_t last = stepsPerBlock - 1; last < stepEnergies.size(); ++last)
    {
        double sum = 0.0;
        for (size_t i = last + 1 - stepsPerBlock; i <= last; ++i)
            sum += stepEnergies[i];
        // Divided by the samples per channel, so the power of two channels adds up and is not
        // averaged.
        blocks.push_back (sum / (stepsPerBlock * stepLength));
    }

    const auto gatedMean = [&blocks] (double gateLufs, double& mean)
    {
        double sum = 0.0;
        int count = 0;
        for (const double b : blocks)
            if (b > 0.0 && lufs (b) > gateLufs)
            {
                sum += b;
                ++count;
            }
        mean = count > 0 ? sum / count : 0.0;
        return count > 0;
    };

    double mean = 0.0;
    if (! gatedMean (absoluteGateLufs, mean))
        return -std::numeric_limits<double>::infinity();
    // The new gate is worked out from the first mean before the call overwrites it. Some block is
    // at least as loud as that mean, so this pass cannot come out empty.
    gatedMean (lufs (mean) + relativeGateLu, mean);
    return lufs (mean);
}

//==============================================================================
void LevelMeter::prepare (double sampleRate, juce::int64 timelineLength)
{
    loudnessMeter.prepare (sampleRate);
    length = std::max<juce::int64> (1, timelineLength);
    position = 0;
    peakLevel = 0.0f;
    peaks.assign (overviewColumns, 0.0f);
    energies.assign (overviewColumns, 0.0);
    counts.assign (overviewColumns, 0);
}

void LevelMeter::add (const juce::AudioBuffer<float>& block, int start, int numSamples)
{
    loudnessMeter.add (block, start, numSamples);

    const int channels = std::min (2, block.getNumChannels());
    for (int done = 0; done < numSamples;)
    {
        // The samples up to where the next column starts.
        const auto column = std::min<juce::int64> (overviewColumns - 1, position * overviewColumns / length);
        // Rounded up to the first sample of the next column: with a length of 10 and 4 columns,
        // column 1 starts at sample 3, as 3 * 4 / 10 = 1.
        const auto nextColumn = ((column + 1) * length + overviewColumns - 1) / overviewColumns;
        // The last column takes everything that remains, including audio past the timeline's end.
        // Elsewhere a run is at least one sample, so the loop advances.
        const int run = column == overviewColumns - 1 ? numSamples - done
                                                      : (int) juce::jlimit<juce::int64> (1, numSamples - done, nextColumn - position);
        auto& peak = peaks[(size_t) column];
        auto& energy = energies[(size_t) column];
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = block.getReadPointer (ch, start + done);
            for (int i = 0; i < run; ++i)
            {
                peak = std::max (peak, std::abs (x[i]));
                energy += (double) x[i] * x[i];
            }
        }
        // Counts the samples of all measured channels, which makes the column's RMS an average
        // over them.
        counts[(size_t) column] += run * channels;
        peakLevel = std::max (peakLevel, peak);
        position += run;
        done += run;
    }
}

std::vector<float> LevelMeter::columnRms() const
{
    std::vector<float> result (energies.size(), 0.0f);
    for (size_t c = 0; c < result.size(); ++c)
        if (counts[c] > 0)
            result[c] = (float) std::sqrt (energies[c] / counts[c]);
    return result;
}

void collectObservations (tdr::Observations& observations, Analysis& analysis)
{
    observations.hits.drain ([&analysis] (const tdr::ObservedHit& hit) { analysis.hits.push_back (hit); });
    observations.pitch.drain ([&analysis] (const tdr::PitchReading& reading) { analysis.readings.push_back (reading); });
    // Hits and readings are appended to what the analysis already holds, while this count is set
    // anew from both queues.
    analysis.lostObservations = observations.hits.droppedCount() + observations.pitch.droppedCount();
}

} // namespace tdr::render
