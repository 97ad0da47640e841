#include "dsp/paths/LayerEffects.h"

#include "dsp/core/FloatQuad.h"
#include "dsp/core/Interpolation.h"

#include <algorithm>
#include <cmath>

namespace tdr::path
{
namespace
{
constexpr int resonatorMask = 8191;
constexpr int echoMask = 16383;

bool controlsSettled (const Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k) noexcept
{
    const float a = k.smoothing;
    return settled (layer.pitchLockAmt, setup.pitchLockTarget, a) && settled (layer.resPeriod, k.combPeriod, a)
           && settled (layer.toneCoef, setup.toneTarget, a) && settled (layer.bandGains[0], setup.bandTargets[0], a)
           && settled (layer.bandGains[1], setup.bandTargets[1], a) && settled (layer.bandGains[2], setup.bandTargets[2], a)
           && settled (layer.distanceAmt, setup.distanceTarget, a) && settled (layer.widthAmt, setup.widthTarget, a);
}

// The chain's signal between stages for a chunk, the three layers side by side: sample s of
// layer i sits at [4 * s + i], so the stages that run all layers at once load a sample of every
// layer in one go.
constexpr int laneCount = 4;
struct ChainSignal
{
    alignas (16) std::array<float, laneCount * chunkLength> left, right;
};

// Comb resonator tuned to the pitch. Each stage runs over the whole chunk, so only its own state
// is live at a time.
template <bool gliding>
void combStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& out, int lane) noexcept
{
    const float smoothing = k.smoothing;
    float pitchLockAmt = layer.pitchLockAmt, resPeriod = layer.resPeriod;
    int resWrite = layer.resWrite;
    float* resL = layer.resL.data();
    float* resR = layer.resR.data();

    // The resonator's writes go through tanh in batches. The comb reads 17 or more samples back,
    // so up to 16 writes can wait without any read missing them.
    constexpr int batchLength = 16;
    std::array<float, 2 * batchLength> feedback;  // left and right, interleaved
    std::array<int, batchLength> slots;
    int pending = 0;
    const auto writeFeedback = [&]
    {
        fastTanhBlock (feedback.data(), 2 * pending);
        for (int j = 0; j < pending; ++j)
        {
            resL[slots[(size_t) j]] = feedback[(size_t) (2 * j)];
            resR[slots[(size_t) j]] = feedback[(size_t) (2 * j + 1)];
        }
        pending = 0;
    };

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const float l = feed.left[(size_t) s], r = feed.right[(size_t) s];
        if constexpr (gliding)
        {
            glide (pitchLockAmt, setup.pitchLockTarget, smoothing);
            glide (resPeriod, k.combPeriod, smoothing);
        }
        const float readPos = (float) resWrite - resPeriod;
        const float rhoL = readInterpolated (resL, readPos, resonatorMask);
        const float rhoR = readInterpolated (resR, readPos, resonatorMask);
        feedback[(size_t) (2 * pending)] = 0.8f * pitchLockAmt * rhoL + l;
        feedback[(size_t) (2 * pending + 1)] = 0.8f * pitchLockAmt * rhoR + r;
        slots[(size_t) pending] = resWrite;
        if (++pending == batchLength)
            writeFeedback();
        resWrite = (resWrite + 1) & resonatorMask;
        const auto at = (size_t) (laneCount * s + lane);
        out.left[at] = (1.0f - 0.5f * pitchLockAmt) * l + 0.95f * pitchLockAmt * rhoL;
        out.right[at] = (1.0f - 0.5f * pitchLockAmt) * r + 0.95f * pitchLockAmt * rhoR;
    }
    writeFeedback();

    layer.pitchLockAmt = pitchLockAmt;
    layer.resPeriod = resPeriod;
    layer.resWrite = resWrite;
}

// Tone, a smoothed one-pole low-pass that keeps part of the highs, then the three-band EQ split
// at 220 Hz and 3.5 kHz. The tone's coefficient steps once per channel.
template <bool gliding>
void toneStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& signal, int lane) noexcept
{
    const float smoothing = k.smoothing;
    float toneCoef = layer.toneCoef, toneLpL = layer.toneLp[0], toneLpR = layer.toneLp[1];
    float low220L = layer.bandState[0], low220R = layer.bandState[1];
    float low3500L = layer.bandState[2], low3500R = layer.bandState[3];
    float lowGain = layer.bandGains[0], midGain = layer.bandGains[1], highGain = layer.bandGains[2];

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        float l = signal.left[at], r = signal.right[at];

        if constexpr (gliding)
            glide (toneCoef, setup.toneTarget, smoothing);
        toneLpL += toneCoef * (l - toneLpL);
        l = toneLpL + setup.highKeep * (l - toneLpL);
        if constexpr (gliding)
            glide (toneCoef, setup.toneTarget, smoothing);
        toneLpR += toneCoef * (r - toneLpR);
        r = toneLpR + setup.highKeep * (r - toneLpR);

        if constexpr (gliding)
        {
            glide (lowGain, setup.bandTargets[0], smoothing);
            glide (midGain, setup.bandTargets[1], smoothing);
            glide (highGain, setup.bandTargets[2], smoothing);
        }
        low220L += k.low220 * (l - low220L);
        low3500L += k.low3500 * (l - low3500L);
        signal.left[at] = low220L * lowGain + (low3500L - low220L) * midGain + (l - low3500L) * highGain;
        low220R += k.low220 * (r - low220R);
        low3500R += k.low3500 * (r - low3500R);
        signal.right[at] = low220R * lowGain + (low3500R - low220R) * midGain + (r - low3500R) * highGain;
    }

    layer.toneCoef = toneCoef;
    layer.toneLp = { toneLpL, toneLpR };
    layer.bandState = { low220L, low220R, low3500L, low3500R };
    layer.bandGains = { lowGain, midGain, highGain };
}

// Distance: a short cross-channel echo.
template <bool gliding>
void echoStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& signal, int lane) noexcept
{
    float distanceAmt = layer.distanceAmt;
    int echoWrite = layer.echoWrite;
    float* echoL = layer.echoL.data();
    float* echoR = layer.echoR.data();

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        const float l = signal.left[at], r = signal.right[at];
        if constexpr (gliding)
            glide (distanceAmt, setup.distanceTarget, k.smoothing);
        const float d = distanceAmt;
        echoL[echoWrite] = l;
        echoR[echoWrite] = r;
        const float delayR = std::min ((580.0f * d + 15.0f) * k.rateScale, 16382.0f);
        const float delayL = std::min ((920.0f * d + 53.0f) * k.rateScale, 16382.0f);
        signal.left[at] = (1.0f - 0.4f * d) * l + 0.8f * d * readInterpolated (echoR, (float) echoWrite - delayR, echoMask);
        signal.right[at] = (1.0f - 0.4f * d) * r + 0.8f * d * readInterpolated (echoL, (float) echoWrite - delayL, echoMask);
        echoWrite = (echoWrite + 1) & echoMask;
    }

    layer.distanceAmt = distanceAmt;
    layer.echoWrite = echoWrite;
}

// Width, then a 5 ms crossfade from the sound that was playing before a switch. Adds the layer's
// level-scaled output to sumL and sumR.
template <bool gliding>
void widthStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                 int count, const ChainSignal& signal, int lane, float* sumL, float* sumR) noexcept
{
    float widthAmt = layer.widthAmt, fade = layer.fade;
    float fadeFromL = layer.fadeFrom[0], fadeFromR = layer.fadeFrom[1];
    float lastL = layer.lastOut[0], lastR = layer.lastOut[1];

    for (int s = 0; s < count; ++s)
    {
        if (feed.restartFade[(size_t) s])
        {
            fadeFromL = lastL;
            fadeFromR = lastR;
            fade = 0.0f;
        }
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        const float l = signal.left[at], r = signal.right[at];

        if constexpr (gliding)
            glide (widthAmt, setup.widthTarget, k.smoothing);
        const float mid = 0.5f * (l + r), side = 0.5f * (l - r) * widthAmt;

        fade = std::min (fade + k.fadeStep, 1.0f);
        lastL = (1.0f - fade) * fadeFromL + fade * (mid + side);
        lastR = (1.0f - fade) * fadeFromR + fade * (mid - side);
        sumL[s] += feed.level[(size_t) s] * lastL;
        sumR[s] += feed.level[(size_t) s] * lastR;
    }

    layer.widthAmt = widthAmt;
    layer.fade = fade;
    layer.fadeFrom = { fadeFromL, fadeFromR };
    layer.lastOut = { lastL, lastR };
}

// One layer's effect chain over a chunk: comb resonator on the pitch, tone, three-band EQ,
// distance echo, width and the crossfade after a sound change. Adds the layer's level-scaled
// output to sumL and sumR. Without `gliding` the controls are taken as settled.
template <bool gliding>
void applyEffects (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                   int count, ChainSignal& signal, int lane, float* sumL, float* sumR) noexcept
{
    combStage<gliding> (layer, setup, k, feed, count, signal, lane);
    toneStage<gliding> (layer, setup, k, feed, count, signal, lane);
    echoStage<gliding> (layer, setup, k, feed, count, signal, lane);
    widthStage<gliding> (layer, setup, k, feed, count, signal, lane, sumL, sumR);
}

// A control of every layer in its lane.
template <typename Get>
FloatQuad eachLayer (Get get) noexcept
{
    return quadOf (get (0), get (1), get (2));
}

// Reads every layer's line at its own position, one layer a lane.
FloatQuad readEachLayer (const std::array<const float*, 3>& lines, FloatQuad positions, int mask) noexcept
{
    return quadOf (readInterpolated (lines[0], positions[0], mask), readInterpolated (lines[1], positions[1], mask),
                   readInterpolated (lines[2], positions[2], mask));
}

// combStage for all three layers at once, one layer a lane; see toneStageSideBySide.
void combStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds, int count,
                          ChainSignal& out) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad pitchLockTarget = eachLayer ([&] (size_t i) { return setups[i].pitchLockTarget; });
    FloatQuad pitchLockAmt = eachLayer ([&] (size_t i) { return layers[i].pitchLockAmt; });
    FloatQuad resPeriod = eachLayer ([&] (size_t i) { return layers[i].resPeriod; });
    std::array<int, 3> resWrite { layers[0].resWrite, layers[1].resWrite, layers[2].resWrite };
    const std::array<float*, 3> resL { layers[0].resL.data(), layers[1].resL.data(), layers[2].resL.data() };
    const std::array<float*, 3> resR { layers[0].resR.data(), layers[1].resR.data(), layers[2].resR.data() };
    const std::array<const float*, 3> readL { resL[0], resL[1], resL[2] }, readR { resR[0], resR[1], resR[2] };

    // As in combStage, the writes wait for tanh in batches: per sample the left lanes, then the right.
    constexpr int batchLength = 16;
    alignas (16) std::array<float, 2 * laneCount * batchLength> feedback;
    std::array<std::array<int, 3>, batchLength> slots;
    int pending = 0;
    const auto writeFeedback = [&]
    {
        fastTanhBlock (feedback.data(), 2 * laneCount * pending);
        for (int j = 0; j < pending; ++j)
            for (size_t i = 0; i < resL.size(); ++i)
            {
                const int slot = slots[(size_t) j][i];
                resL[i][slot] = feedback[(size_t) (2 * laneCount * j) + i];
                resR[i][slot] = feedback[(size_t) (2 * laneCount * j + laneCount) + i];
            }
        pending = 0;
    };

    for (int s = 0; s < count; ++s)
    {
        const auto at = (size_t) s;
        const FloatQuad l = quadOf (feeds[0].left[at], feeds[1].left[at], feeds[2].left[at]);
        const FloatQuad r = quadOf (feeds[0].right[at], feeds[1].right[at], feeds[2].right[at]);
        pitchLockAmt += smoothing * (pitchLockTarget - pitchLockAmt);
        resPeriod += smoothing * (k.combPeriod - resPeriod);
        const FloatQuad readPos = quadOf ((float) resWrite[0], (float) resWrite[1], (float) resWrite[2]) - resPeriod;
        const FloatQuad rhoL = readEachLayer (readL, readPos, resonatorMask);
        const FloatQuad rhoR = readEachLayer (readR, readPos, resonatorMask);
        storeQuad (feedback.data() + 2 * laneCount * pending, 0.8f * pitchLockAmt * rhoL + l);
        storeQuad (feedback.data() + 2 * laneCount * pending + laneCount, 0.8f * pitchLockAmt * rhoR + r);
        slots[(size_t) pending] = resWrite;
        if (++pending == batchLength)
            writeFeedback();
        for (auto& write : resWrite)
            write = (write + 1) & resonatorMask;
        storeQuad (out.left.data() + laneCount * s, (1.0f - 0.5f * pitchLockAmt) * l + 0.95f * pitchLockAmt * rhoL);
        storeQuad (out.right.data() + laneCount * s, (1.0f - 0.5f * pitchLockAmt) * r + 0.95f * pitchLockAmt * rhoR);
    }
    writeFeedback();

    for (size_t i = 0; i < layers.size(); ++i)
    {
        layers[i].pitchLockAmt = pitchLockAmt[(int) i];
        layers[i].resPeriod = resPeriod[(int) i];
        layers[i].resWrite = resWrite[i];
    }
}

// toneStage for all three layers at once, one layer a lane. The controls always take their glide
// step: once settled, a step leaves them as they are, so every lane matches its layer's own run.
void toneStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, int count,
                          ChainSignal& signal) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad toneTarget = eachLayer ([&] (size_t i) { return setups[i].toneTarget; });
    const FloatQuad highKeep = eachLayer ([&] (size_t i) { return setups[i].highKeep; });
    const FloatQuad lowTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[0]; });
    const FloatQuad midTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[1]; });
    const FloatQuad highTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[2]; });
    FloatQuad toneCoef = eachLayer ([&] (size_t i) { return layers[i].toneCoef; });
    FloatQuad toneLpL = eachLayer ([&] (size_t i) { return layers[i].toneLp[0]; });
    FloatQuad toneLpR = eachLayer ([&] (size_t i) { return layers[i].toneLp[1]; });
    FloatQuad low220L = eachLayer ([&] (size_t i) { return layers[i].bandState[0]; });
    FloatQuad low220R = eachLayer ([&] (size_t i) { return layers[i].bandState[1]; });
    FloatQuad low3500L = eachLayer ([&] (size_t i) { return layers[i].bandState[2]; });
    FloatQuad low3500R = eachLayer ([&] (size_t i) { return layers[i].bandState[3]; });
    FloatQuad lowGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[0]; });
    FloatQuad midGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[1]; });
    FloatQuad highGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[2]; });

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);

        toneCoef += smoothing * (toneTarget - toneCoef);
        toneLpL += toneCoef * (l - toneLpL);
        l = toneLpL + highKeep * (l - toneLpL);
        toneCoef += smoothing * (toneTarget - toneCoef);
        toneLpR += toneCoef * (r - toneLpR);
        r = toneLpR + highKeep * (r - toneLpR);

        lowGain += smoothing * (lowTarget - lowGain);
        midGain += smoothing * (midTarget - midGain);
        highGain += smoothing * (highTarget - highGain);
        low220L += k.low220 * (l - low220L);
        low3500L += k.low3500 * (l - low3500L);
        storeQuad (signal.left.data() + laneCount * s, low220L * lowGain + (low3500L - low220L) * midGain + (l - low3500L) * highGain);
        low220R += k.low220 * (r - low220R);
        low3500R += k.low3500 * (r - low3500R);
        storeQuad (signal.right.data() + laneCount * s, low220R * lowGain + (low3500R - low220R) * midGain + (r - low3500R) * highGain);
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const int lane = (int) i;
        auto& layer = layers[i];
        layer.toneCoef = toneCoef[lane];
        layer.toneLp = { toneLpL[lane], toneLpR[lane] };
        layer.bandState = { low220L[lane], low220R[lane], low3500L[lane], low3500R[lane] };
        layer.bandGains = { lowGain[lane], midGain[lane], highGain[lane] };
    }
}

// echoStage for all three layers at once, one layer a lane; see toneStageSideBySide.
void echoStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, int count,
                          ChainSignal& signal) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad distanceTarget = eachLayer ([&] (size_t i) { return setups[i].distanceTarget; });
    const FloatQuad longestDelay = quadOf (16382.0f, 16382.0f, 16382.0f, 16382.0f);
    FloatQuad distanceAmt = eachLayer ([&] (size_t i) { return layers[i].distanceAmt; });
    std::array<int, 3> echoWrite { layers[0].echoWrite, layers[1].echoWrite, layers[2].echoWrite };
    const std::array<float*, 3> echoL { layers[0].echoL.data(), layers[1].echoL.data(), layers[2].echoL.data() };
    const std::array<float*, 3> echoR { layers[0].echoR.data(), layers[1].echoR.data(), layers[2].echoR.data() };
    const std::array<const float*, 3> readL { echoL[0], echoL[1], echoL[2] }, readR { echoR[0], echoR[1], echoR[2] };

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);
        distanceAmt += smoothing * (distanceTarget - distanceAmt);
        const FloatQuad d = distanceAmt;
        for (size_t i = 0; i < echoL.size(); ++i)
        {
            echoL[i][echoWrite[i]] = l[(int) i];
            echoR[i][echoWrite[i]] = r[(int) i];
        }
        const FloatQuad delayR = lowerOf ((580.0f * d + 15.0f) * k.rateScale, longestDelay);
        const FloatQuad delayL = lowerOf ((920.0f * d + 53.0f) * k.rateScale, longestDelay);
        const FloatQuad writePos = quadOf ((float) echoWrite[0], (float) echoWrite[1], (float) echoWrite[2]);
        storeQuad (signal.left.data() + laneCount * s, (1.0f - 0.4f * d) * l + 0.8f * d * readEachLayer (readR, writePos - delayR, echoMask));
        storeQuad (signal.right.data() + laneCount * s, (1.0f - 0.4f * d) * r + 0.8f * d * readEachLayer (readL, writePos - delayL, echoMask));
        for (auto& write : echoWrite)
            write = (write + 1) & echoMask;
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        layers[i].distanceAmt = distanceAmt[(int) i];
        layers[i].echoWrite = echoWrite[i];
    }
}

// widthStage for all three layers at once, for a chunk without a crossfade restart. The layers'
// outputs are added to the sums in layer order, as one layer after the other would.
void widthStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds,
                           int count, const ChainSignal& signal, float* sumL, float* sumR) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad widthTarget = eachLayer ([&] (size_t i) { return setups[i].widthTarget; });
    const FloatQuad fadeFromL = eachLayer ([&] (size_t i) { return layers[i].fadeFrom[0]; });
    const FloatQuad fadeFromR = eachLayer ([&] (size_t i) { return layers[i].fadeFrom[1]; });
    const FloatQuad one = quadOf (1.0f, 1.0f, 1.0f, 1.0f);
    FloatQuad widthAmt = eachLayer ([&] (size_t i) { return layers[i].widthAmt; });
    FloatQuad fade = eachLayer ([&] (size_t i) { return layers[i].fade; });
    FloatQuad lastL = eachLayer ([&] (size_t i) { return layers[i].lastOut[0]; });
    FloatQuad lastR = eachLayer ([&] (size_t i) { return layers[i].lastOut[1]; });

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);

        widthAmt += smoothing * (widthTarget - widthAmt);
        const FloatQuad mid = 0.5f * (l + r), side = 0.5f * (l - r) * widthAmt;

        fade = lowerOf (fade + k.fadeStep, one);
        lastL = (1.0f - fade) * fadeFromL + fade * (mid + side);
        lastR = (1.0f - fade) * fadeFromR + fade * (mid - side);
        const auto i = (size_t) s;
        const FloatQuad level = quadOf (feeds[0].level[i], feeds[1].level[i], feeds[2].level[i]);
        const FloatQuad addL = level * lastL, addR = level * lastR;
        sumL[s] = ((sumL[s] + addL[0]) + addL[1]) + addL[2];
        sumR[s] = ((sumR[s] + addR[0]) + addR[1]) + addR[2];
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const int lane = (int) i;
        auto& layer = layers[i];
        layer.widthAmt = widthAmt[lane];
        layer.fade = fade[lane];
        layer.lastOut = { lastL[lane], lastR[lane] };
    }
}

bool runsInChunk (const LayerFeed& feed, int count) noexcept
{
    return std::any_of (feed.runs.begin(), feed.runs.begin() + count, [] (bool runs) { return runs; });
}

// A layer whose chain runs on no sample of the chunk (off, and faded out) adds nothing and keeps
// its state; only a sound change still restarts its crossfade, as applyEffects would.
void restartFadeOnly (Engine::Layer& layer, const LayerFeed& feed, int count) noexcept
{
    if (std::any_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; }))
    {
        layer.fadeFrom = layer.lastOut;
        layer.fade = 0.0f;
    }
}

// The three layers can run side by side over a chunk where each one's chain runs on every sample
// and none restarts its crossfade: then every layer takes the same steps.
bool sideBySide (const Feeds& feeds, int count) noexcept
{
    return std::all_of (feeds.begin(), feeds.end(), [count] (const LayerFeed& feed)
    {
        return std::all_of (feed.runs.begin(), feed.runs.begin() + count, [] (bool runs) { return runs; })
               && std::none_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; });
    });
}

// A chain at rest holds nothing above this level: from there it adds less than 1e-17 to the
// output, far below anything a float signal or a listener can resolve.
constexpr float restLevel = 1.0e-20f;
constexpr int longestLine = echoMask + 1;

bool atRest (float x) noexcept { return std::abs (x) <= restLevel; }

float segmentPeak (const std::vector<float>& line, int from, int count, int mask) noexcept
{
    float peak = 0.0f;
    for (int j = 0; j < count; ++j)
        peak = std::max (peak, std::abs (line[(size_t) ((from + j) & mask)]));
    return peak;
}

bool silentFeed (const LayerFeed& feed, int count) noexcept
{
    for (int s = 0; s < count; ++s)
        if (feed.runs[(size_t) s] && (feed.left[(size_t) s] != 0.0f || feed.right[(size_t) s] != 0.0f))
            return false;
    return true;
}

// After a chain ran from the given write positions: counts how long its delay lines have only
// been written values at rest, so every slot is known to hold one once a whole line has passed.
void noteLineLevels (Engine::Layer& layer, const LayerFeed& feed, int count, int resFrom, int echoFrom) noexcept
{
    const int resCount = (layer.resWrite - resFrom) & resonatorMask;
    const int echoCount = (layer.echoWrite - echoFrom) & echoMask;
    const bool quiet = silentFeed (feed, count)
                       && std::max ({ segmentPeak (layer.resL, resFrom, resCount, resonatorMask),
                                      segmentPeak (layer.resR, resFrom, resCount, resonatorMask),
                                      segmentPeak (layer.echoL, echoFrom, echoCount, echoMask),
                                      segmentPeak (layer.echoR, echoFrom, echoCount, echoMask) })
                              <= restLevel;
    layer.quietLineSamples = quiet ? std::min (layer.quietLineSamples + echoCount, longestLine) : 0;
}

// A layer's chain can rest through a chunk of silent input once its lines and filters hold only
// values at rest and its controls and crossfade have settled: it would add less than 1e-17. Its
// state stays as it is until the input sounds again, except that the lines' write positions move
// on: the interpolated reads round by their absolute position.
bool chainRests (const Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                 int count) noexcept
{
    const auto quiet = [] (const auto& values) { return std::all_of (values.begin(), values.end(), atRest); };
    return layer.quietLineSamples >= longestLine && layer.fade == 1.0f && quiet (layer.toneLp)
           && quiet (layer.bandState) && quiet (layer.lastOut) && controlsSettled (layer, setup, k)
           && std::none_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; })
           && silentFeed (feed, count);
}

void restThrough (Engine::Layer& layer, const LayerFeed& feed, int count) noexcept
{
    const auto steps = (int) std::count (feed.runs.begin(), feed.runs.begin() + count, true);
    layer.resWrite = (layer.resWrite + steps) & resonatorMask;
    layer.echoWrite = (layer.echoWrite + steps) & echoMask;
}

} // namespace

// Every layer's effect chain over a chunk, summing their outputs into sumL and sumR. The layers run
// side by side where they can; the result is the same. Returns whether any chain ran; the sums
// are left untouched when none did.
bool applyLayerEffects (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds, int count,
                        float* sumL, float* sumR) noexcept
{
    std::array<bool, 3> runs {};
    std::array<int, 3> resFrom {}, echoFrom {};
    for (size_t i = 0; i < layers.size(); ++i)
    {
        runs[i] = runsInChunk (feeds[i], count);
        if (runs[i] && chainRests (layers[i], setups[i], k, feeds[i], count))
        {
            restThrough (layers[i], feeds[i], count);
            runs[i] = false;
        }
        resFrom[i] = layers[i].resWrite;
        echoFrom[i] = layers[i].echoWrite;
    }
    if (std::none_of (runs.begin(), runs.end(), [] (bool r) { return r; }))
    {
        for (size_t i = 0; i < layers.size(); ++i)
            restartFadeOnly (layers[i], feeds[i], count);
        return false;
    }
    std::fill_n (sumL, count, 0.0f);
    std::fill_n (sumR, count, 0.0f);

    ChainSignal signal;
    const bool allRun = std::all_of (runs.begin(), runs.end(), [] (bool r) { return r; });
    if (allRun && sideBySide (feeds, count))
    {
        combStageSideBySide (layers, setups, k, feeds, count, signal);
        toneStageSideBySide (layers, setups, k, count, signal);
        echoStageSideBySide (layers, setups, k, count, signal);
        widthStageSideBySide (layers, setups, k, feeds, count, signal, sumL, sumR);
    }
    else
    {
        for (size_t i = 0; i < layers.size(); ++i)
        {
            if (! runs[i])
            {
                restartFadeOnly (layers[i], feeds[i], count);
                continue;
            }
            const auto apply = controlsSettled (layers[i], setups[i], k) ? applyEffects<false> : applyEffects<true>;
            apply (layers[i], setups[i], k, feeds[i], count, signal, (int) i, sumL, sumR);
        }
    }

    for (size_t i = 0; i < layers.size(); ++i)
        if (runs[i])
            noteLineLevels (layers[i], feeds[i], count, resFrom[i], echoFrom[i]);
    return true;
}

} // namespace tdr::path
