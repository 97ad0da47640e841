// The output chain after the dry/wet mix: gain match, saturation, compressor, output gain,
// clipper and a 5 ms look-ahead limiter. The classic path runs a reduced chain (no saturator,
// no limiter, a fixed-ratio compressor).
#include "dsp/paths/PathCommon.h"
#include "dsp/engine/Engine.h"

#include <cmath>

namespace tdr
{
namespace
{
constexpr float minMatchGain = 0.25f;  // -12 dB
constexpr float maxMatchGain = 1.26f;  // +2 dB
constexpr float silenceDb = -100.0f;
constexpr float dbToExponent = 0.11512925f;  // ln(10) / 20: 10^(dB / 20) = exp(dB * dbToExponent)

constexpr double switchFadeSeconds = 0.005;

// One step of a switch's fade toward on (1) or off (0).
float approach (float fade, float target, float step) noexcept
{
    return target > fade ? std::min (fade + step, target) : std::max (fade - step, target);
}

float toDb (float gain) noexcept
{
    return gain > 0.0f ? std::max (20.0f * std::log10 (gain), silenceDb) : silenceDb;
}

// Both channels through the saturation curve at drive d; 1 / tanh(d) and tanh(0.2 d) come in
// precomputed, since the drive only moves while it glides.
void saturate (float& left, float& right, float drive, float tanhNorm, float tanhBias, int mode) noexcept
{
    switch (mode)
    {
        case 1: // Tape
        {
            const auto tape = [drive] (float x)
            {
                const float u = drive * x;
                return (u / (std::abs (u) + 1.0f)) * (drive + 1.0f) / drive;
            };
            left = tape (left);
            right = tape (right);
            return;
        }
        case 2: // Tube: asymmetric, so it adds even harmonics
            left = drive * (left + 0.2f);
            right = drive * (right + 0.2f);
            fastTanhPair (left, right);
            left = (left - tanhBias) * tanhNorm;
            right = (right - tanhBias) * tanhNorm;
            return;
        default: // Soft
            left = drive * left;
            right = drive * right;
            fastTanhPair (left, right);
            left *= tanhNorm;
            right *= tanhNorm;
            return;
    }
}

// Linear up to 0.665, then bends softly toward 0.95 (-0.45 dBFS).
float clip (float x, float drive) noexcept
{
    const float u = drive * x;
    const float a = std::abs (u) / 0.95f;
    if (a <= 0.7f)
        return u;
    return std::copysign ((0.7f + 0.3f * fastTanh ((a - 0.7f) / 0.3f)) * 0.95f, u);
}

// The saturation curve's constants follow the drive, worked out again only when it moves.
void followCurve (ChainSetup& s, float drive) noexcept
{
    if (drive == s.curveDrive)
        return;
    s.curveDrive = drive;
    s.tanhNorm = 1.0f / fastTanh (drive);
    s.tanhBias = fastTanh (0.2f * drive);
}

// A glide step that no longer moves the value never will while its target holds.
bool settled (float value, float target, float amount) noexcept { return value + amount * (target - value) == value; }
} // namespace

bool Engine::saturationSettled (const ChainSetup& s) const noexcept
{
    return settled (satMixAmt, s.satMixTarget, s.satSmoothing) && settled (satDriveAmt, s.satDriveTarget, s.satSmoothing);
}

// The saturator with its mix and drive at rest: the tanh curves go through in blocks of four
// values, each worked exactly as one at a time.
void Engine::saturateSettled (ChainSetup& s, float* mixL, float* mixR, int count) noexcept
{
    const float mixAmount = satMixAmt, drive = satDriveAmt;
    if (! (mixAmount > 0.000001f))
        return;
    followCurve (s, drive);
    if (s.satMode == 1)
    {
        for (int i = 0; i < count; ++i)
        {
            float satL = mixL[i], satR = mixR[i];
            saturate (satL, satR, drive, s.tanhNorm, s.tanhBias, s.satMode);
            mixL[i] += mixAmount * (satL - mixL[i]);
            mixR[i] += mixAmount * (satR - mixR[i]);
        }
        return;
    }

    const bool tube = s.satMode == 2;
    const float bias = tube ? 0.2f : 0.0f, curveBias = tube ? s.tanhBias : 0.0f;
    std::array<float, 2 * MixDown::capacity> curve;  // left and right, interleaved
    for (int start = 0; start < count; start += MixDown::capacity)
    {
        const int n = std::min (count - start, MixDown::capacity);
        float* l = mixL + start;
        float* r = mixR + start;
        for (int i = 0; i < n; ++i)
        {
            curve[(size_t) (2 * i)] = tube ? drive * (l[i] + bias) : drive * l[i];
            curve[(size_t) (2 * i + 1)] = tube ? drive * (r[i] + bias) : drive * r[i];
        }
        fastTanhBlock (curve.data(), 2 * n);
        for (int i = 0; i < n; ++i)
        {
            const float satL = tube ? (curve[(size_t) (2 * i)] - curveBias) * s.tanhNorm : curve[(size_t) (2 * i)] * s.tanhNorm;
            const float satR = tube ? (curve[(size_t) (2 * i + 1)] - curveBias) * s.tanhNorm : curve[(size_t) (2 * i + 1)] * s.tanhNorm;
            l[i] += mixAmount * (satL - l[i]);
            r[i] += mixAmount * (satR - r[i]);
        }
    }
}

ChainSetup Engine::beginOutputChain (const Params& p, bool layerPath) noexcept
{
    const double sr = sampleRate;
    ChainSetup s;
    s.layerPath = layerPath;
    s.gainMatch = p.gainMatch;
    s.delta = p.delta;
    s.compOn = p.compOn;
    s.clipOn = p.clipOn;
    s.limitOn = layerPath && p.limitOn;
    s.satMode = p.satMode;
    s.matchPowerCoef = onePole (0.4, sr);
    s.matchGainCoef = onePole (0.25, sr);
    s.compThreshold = -0.3f * p.compAmt;
    s.compThresholdGain = std::pow (10.0f, s.compThreshold / 20.0f);
    s.compMakeUp = std::pow (10.0f, 0.12f * p.compAmt / 20.0f);
    if (layerPath)
    {
        s.compFactor = 1.0f - 1.0f / std::max (p.compRatio, 1.0f);
        s.compAttack = onePole (std::max (0.001 * p.compAttack, 0.0001), sr);
        s.compRelease = onePole (std::max (0.001 * p.compRelease, 0.005), sr);
    }
    else
    {
        s.compFactor = 0.75f;  // fixed 4:1
        s.compAttack = onePole (0.005, sr);
        s.compRelease = onePole (0.12, sr);
    }
    s.clipDrive = dbToGain (p.clipDrive);
    s.limitCeiling = dbToGain (p.limitCeil);
    s.limitRelease = onePole (std::max (p.limitRelease, 10.0f) * 0.001, sr);
    s.satMixTarget = p.satOn ? 0.01f * p.satMix : 0.0f;
    s.satDriveTarget = dbToGain (p.satDrive);
    s.satSmoothing = 1.0f - onePole (0.025, sr);
    s.switchStep = (float) (1.0 / (switchFadeSeconds * sr));

    // A stage switched on or off fades over 5 ms; the very first block starts it as it is set.
    for (auto [fade, on] : { std::pair { &compFade, s.compOn }, { &clipFade, s.clipOn }, { &limitFade, s.limitOn } })
        if (*fade < 0.0f)
            *fade = on ? 1.0f : 0.0f;
    return s;
}

void Engine::runOutputChain (ChainSetup& s, float inL, float inR, float& mixL, float& mixR,
                             float wetL, float wetR, float outputGain, bool gate) noexcept
{
    runOutputChain (s, { &inL, &inR, &wetL, &wetR, &outputGain, &gate }, &mixL, &mixR, 1);
}

// Each stage runs over the whole run of samples, so only its own state is live at a time.
void Engine::runOutputChain (ChainSetup& s, const ChainInput& in, float* mixL, float* mixR, int count) noexcept
{
    // Gain match: measured on the full mix, also when only the wet part is heard.
    {
        float powerIn = matchPowerIn, powerOut = matchPowerOut, gain = matchGain;
        for (int i = 0; i < count; ++i)
        {
            powerIn = s.matchPowerCoef * powerIn + (1.0f - s.matchPowerCoef) * 0.5f * (in.left[i] * in.left[i] + in.right[i] * in.right[i]);
            powerOut = s.matchPowerCoef * powerOut + (1.0f - s.matchPowerCoef) * 0.5f * (mixL[i] * mixL[i] + mixR[i] * mixR[i]);
            float target = 1.0f;
            if (s.gainMatch)
            {
                target = gain;  // held while the gate is closed
                if (in.gate[i] && powerIn > 1.0e-9f && powerOut > 1.0e-12f)
                    target = juce::jlimit (minMatchGain, maxMatchGain, std::sqrt (powerIn / powerOut));
            }
            gain = s.matchGainCoef * gain + (1.0f - s.matchGainCoef) * target;
            mixL[i] = (s.delta ? in.wetLeft[i] : mixL[i]) * gain;
            mixR[i] = (s.delta ? in.wetRight[i] : mixR[i]) * gain;
        }
        matchPowerIn = powerIn;
        matchPowerOut = powerOut;
        matchGain = gain;
    }

    if (s.layerPath && saturationSettled (s))
        saturateSettled (s, mixL, mixR, count);
    else if (s.layerPath)
    {
        float mixAmount = satMixAmt, drive = satDriveAmt;
        for (int i = 0; i < count; ++i)
        {
            mixAmount += s.satSmoothing * (s.satMixTarget - mixAmount);
            drive += s.satSmoothing * (s.satDriveTarget - drive);
            if (! (mixAmount > 0.000001f))
                continue;
            followCurve (s, drive);
            float satL = mixL[i], satR = mixR[i];
            saturate (satL, satR, drive, s.tanhNorm, s.tanhBias, s.satMode);
            mixL[i] += mixAmount * (satL - mixL[i]);
            mixR[i] += mixAmount * (satR - mixR[i]);
        }
        satMixAmt = mixAmount;
        satDriveAmt = drive;
    }

    if (s.compOn || compFade > 0.0f)
    {
        const float target = s.compOn ? 1.0f : 0.0f;
        float reductionDb = compGr, peakDb = s.compPeak, fade = compFade;
        for (int i = 0; i < count; ++i)
        {
            // Below the threshold there is nothing to measure in decibels.
            const float peak = std::max (std::abs (mixL[i]), std::abs (mixR[i]));
            const float over = peak > s.compThresholdGain ? std::max (toDb (peak) - s.compThreshold, 0.0f) : 0.0f;
            const float wanted = s.compFactor * over;
            const float c = wanted > reductionDb ? s.compAttack : s.compRelease;
            reductionDb = c * reductionDb + (1.0f - c) * wanted;
            const float reduction = reductionDb >= 100.0f ? 0.0f : reductionDb > 0.0f ? std::exp (-reductionDb * dbToExponent) : 1.0f;
            fade = approach (fade, target, s.switchStep);
            const float gain = reduction * s.compMakeUp;
            const float applied = fade >= 1.0f ? gain : 1.0f + fade * (gain - 1.0f);
            mixL[i] *= applied;
            mixR[i] *= applied;
            peakDb = std::max (peakDb, reductionDb);
        }
        compFade = fade;
        compGr = fade > 0.0f ? reductionDb : 0.0f;
        s.compPeak = peakDb;
    }
    else
    {
        compGr = 0.0f;
    }

    for (int i = 0; i < count; ++i)
    {
        mixL[i] *= in.outputGain[i];
        mixR[i] *= in.outputGain[i];
    }

    if (s.clipOn || clipFade > 0.0f)
    {
        const float target = s.clipOn ? 1.0f : 0.0f;
        float fade = clipFade;
        for (int i = 0; i < count; ++i)
        {
            fade = approach (fade, target, s.switchStep);
            const float clippedL = clip (mixL[i], s.clipDrive), clippedR = clip (mixR[i], s.clipDrive);
            mixL[i] = fade >= 1.0f ? clippedL : mixL[i] + fade * (clippedL - mixL[i]);
            mixR[i] = fade >= 1.0f ? clippedR : mixR[i] + fade * (clippedR - mixR[i]);
        }
        clipFade = fade;
    }

    if (s.layerPath && ! limDelayL.empty())
        runLimiter (s, mixL, mixR, count);
}

// The look-ahead lines are fed while the limiter is off too, so switching it on crossfades from
// the signal to its delayed, limited self over 5 ms instead of dropping out for 5 ms.
void Engine::runLimiter (ChainSetup& s, float* mixL, float* mixR, int count) noexcept
{
    float* lineL = limDelayL.data();
    float* lineR = limDelayR.data();
    const int length = (int) limDelayL.size();
    int index = limIndex;

    if (! s.limitOn && limitFade <= 0.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            lineL[index] = mixL[i];
            lineR[index] = mixR[i];
            if (++index == length)
                index = 0;
        }
        limIndex = index;
        limGain = 1.0f;  // switched on again, it starts from full gain
        return;
    }

    // Switched off before it had faded in, the undelayed side carries the limiter's gain: that
    // fade is reversed from where it is, the gain returning to 1 as the fade returns to 0.
    if (s.limitOn)
        limitReversedFrom = 0.0f;
    else if (limitWasOn && limitFade < 1.0f)
        limitReversedFrom = limitFade;
    limitWasOn = s.limitOn;

    const float target = s.limitOn ? 1.0f : 0.0f;
    const float reversedFrom = limitReversedFrom;
    float gain = limGain, lowest = s.limiterLowestGain, fade = limitFade;
    for (int i = 0; i < count; ++i)
    {
        // The gain falls as soon as a peak enters the line, 5 ms before that peak leaves it;
        // the second minimum guarantees no sample leaving the line exceeds the ceiling.
        const float xL = mixL[i], xR = mixR[i];
        const float dL = lineL[index], dR = lineR[index];
        lineL[index] = xL;
        lineR[index] = xR;
        if (++index == length)
            index = 0;

        const float entering = std::max ({ std::abs (xL), std::abs (xR), 1.0e-9f });
        const float leaving = std::max ({ std::abs (dL), std::abs (dR), 1.0e-9f });
        const float wanted = std::min (s.limitCeiling / entering, 1.0f);
        gain = wanted < gain ? wanted : s.limitRelease * gain + (1.0f - s.limitRelease) * wanted;
        const float g = std::min (gain, s.limitCeiling / leaving);
        fade = approach (fade, target, s.switchStep);
        // Fading in, the undelayed side takes the gain too: it keeps the entering sample under
        // the ceiling, and it is 1 for a signal under it, so the switch stays smooth.
        const float direct = s.limitOn ? gain : reversedFrom > 0.0f ? 1.0f + (gain - 1.0f) * (fade / reversedFrom) : 1.0f;
        mixL[i] = fade >= 1.0f ? dL * g : xL * direct + fade * (dL * g - xL * direct);
        mixR[i] = fade >= 1.0f ? dR * g : xR * direct + fade * (dR * g - xR * direct);
        lowest = std::min (lowest, g);
    }
    limIndex = index;
    limGain = gain;
    limitFade = fade;
    s.limiterLowestGain = lowest;
}

void Engine::flushMix (MixDown& m, ChainSetup& chain, float* left, float* right) noexcept
{
    runOutputChain (chain, { m.inL.data(), m.inR.data(), m.wetL.data(), m.wetR.data(), m.outputGain.data(), m.gate.data() },
                    m.mixL.data(), m.mixR.data(), m.count);
    for (int i = 0; i < m.count; ++i)
        path::writeSample (left, right, m.start + i, m.mixL[(size_t) i], m.mixR[(size_t) i]);
    m.count = 0;
}

void Engine::endOutputChain (const ChainSetup& s) noexcept
{
    compReductionPeak = s.compPeak;
    if (s.layerPath)
    {
        // The largest reduction of the block is that of its lowest gain.
        const float g = s.limiterLowestGain;
        limiterReductionPeak = g >= 1.0f ? 0.0f : g > 0.0f ? -20.0f * std::log10 (g) : 100.0f;
    }
}

} // namespace tdr
