/*
 * Sizes the engine's buffers, puts its running state back to a known start and sends each block
 * down one of two paths. prepare() settles the sample rate and what derives from it, sizes the
 * delay lines and rings, and ends in reset(). reset() fills a default engine with the buffers and
 * setup worth keeping and moves it back over this one. process() runs the classic or the layer
 * path, then lets reportHits() hand on the hits that path noted.
 */
#include "dsp/engine/Engine.h"

#include "dsp/library/SoundBank.h"

#include <algorithm>
#include <cmath>

namespace tdr
{
namespace
{
constexpr double fallbackSampleRate = 48000.0;
constexpr double rampSeconds = 0.03;
constexpr int combLength = 8192;
constexpr int roomLength = 16384;
constexpr int layerResonatorLength = 8192;
constexpr int layerEchoLength = 16384;
constexpr double limiterLookAheadSeconds = 0.005;
constexpr int diffTableLength = 520;
constexpr double trackerRate = 12000.0;

void resizeZeroed (std::vector<float>& buffer, int length)
{
    buffer.assign ((size_t) length, 0.0f);
}
} // namespace

Engine::Engine() : bank (SoundBank::get()) {}

std::array<LinearRamp*, 9> Engine::ramps() noexcept
{
    // prepare() sets the ramps' length through this list and reset() carries them over by it,
    // pairing old and new by index. A ramp left out would lose its length and target at each
    // reset.
    return { &shadowSmooth, &mixSmooth, &outputSmooth, &widthSmooth, &distanceSmooth, &pitchLockSmooth,
             &levelSmooth[0], &levelSmooth[1], &levelSmooth[2] };
}

void Engine::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;
    libRatio = renderSampleRate / sampleRate;

    resizeZeroed (combL, combLength);
    resizeZeroed (combR, combLength);
    resizeZeroed (roomL, roomLength);
    resizeZeroed (roomR, roomLength);
    resizeZeroed (limDelayL, lookAheadSamples (sampleRate));
    resizeZeroed (limDelayR, lookAheadSamples (sampleRate));
    resizeZeroed (classicRing.ring, classicRingLength);
    resizeZeroed (noteRing.ring, noteRingLength);
    resizeZeroed (diffTable, diffTableLength);
    // Rounds to a whole step: 48 kHz gives 4, and 44.1 kHz gives 3.675, so also 4, which runs the
    // tracker at 11025 Hz. The test below lifts a 0 from very low rates to 1.
    decimation = (int) std::round (sampleRate / trackerRate);
    if (decimation < 2)
        decimation = 1;
    for (auto& layer : layers)
    {
        resizeZeroed (layer.pluck, layerResonatorLength);
        resizeZeroed (layer.resL, layerResonatorLength);
        resizeZeroed (layer.resR, layerResonatorLength);
        resizeZeroed (layer.echoL, layerEchoLength);
        resizeZeroed (layer.echoR, layerEchoLength);
    }

    const int rampLength = (int) std::floor (rampSeconds * sampleRate);
    for (auto* ramp : ramps())
    {
        ramp->length = rampLength;
        ramp->jumpToTarget();
    }

    reset();
}

// Hands every buffer to `target`, zero-filled: a reset must not allocate or free memory.
void Engine::moveBuffersInto (Engine& target) noexcept
{
    const auto take = [] (std::vector<float>& from, std::vector<float>& to)
    {
        to = std::move (from);
        std::fill (to.begin(), to.end(), 0.0f);
    };

    take (combL, target.combL);
    take (combR, target.combR);
    take (roomL, target.roomL);
    take (roomR, target.roomR);
    take (limDelayL, target.limDelayL);
    take (limDelayR, target.limDelayR);
    take (classicRing.ring, target.classicRing.ring);
    take (noteRing.ring, target.noteRing.ring);
    take (diffTable, target.diffTable);
    for (size_t i = 0; i < layers.size(); ++i)
    {
        take (layers[i].pluck, target.layers[i].pluck);
        take (layers[i].resL, target.layers[i].resL);
        take (layers[i].resR, target.layers[i].resR);
        take (layers[i].echoL, target.layers[i].echoL);
        take (layers[i].echoR, target.layers[i].echoR);
    }
}

// The sample clock restarts at 0 and a hit still in its velocity window is dropped, so call
// reportLastHit() first if that hit matters.
void Engine::reset()
{
    // Everything goes back to the constructor's defaults except what describes the setup: the
    // library, the observer, the random generator, the sample rate, the MIDI pitch and the ramps.
    Engine fresh { DefaultsOnly {} };
    // Must come before the final move, which would otherwise leave the buffers empty and make
    // process() take the engine for unprepared.
    moveBuffersInto (fresh);
    fresh.bank = std::move (bank);
    fresh.observations = observations;
    fresh.rng = rng;
    fresh.sampleRate = sampleRate;
    fresh.libRatio = libRatio;
    fresh.decimation = decimation;
    fresh.midiHz = midiHz;
    fresh.midiHzPrev = midiHz;  // a note held across a reset is not a note change
    const auto kept = ramps();
    const auto fresher = fresh.ramps();
    for (size_t i = 0; i < kept.size(); ++i)
        *fresher[i] = *kept[i];

    // A negative shadow value tells the first block to jump every ramp to its target.
    fresh.shadowSmooth.current = fresh.shadowSmooth.target = -1.0f;
    fresh.shadowSmooth.countdown = 0;

    *this = std::move (fresh);
}

int Engine::lookAheadSamples (double rate) noexcept
{
    // Rounds up, so 44.1 kHz gives 221 samples (220.5) and 48 kHz gives 240. prepare() sizes the
    // limiter's delay lines with this too, which keeps them equal to the latency told to the host.
    return std::max (1, (int) std::ceil (limiterLookAheadSeconds * (rate > 0.0 ? rate : fallbackSampleRate)));
}

void Engine::process (float* left, float* right, int n, const Params& p) noexcept
{
    if (combL.empty())
        return;  // not prepared yet
    if (p.layerMode)
        processLayers (left, right, n, p);
    else
        processClassic (left, right, n, p);
    // A waiting hit counts even when this block noted none, since its velocity window may have
    // closed during the block.
    if (notedCount > 0 || hitWaiting)
        reportHits (p.layerMode ? HitDetector::layers : HitDetector::classic, true);
}

} // namespace tdr
