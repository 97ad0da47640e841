#pragma once

// What the layer path hands its per-layer effect chains (comb, tone and EQ, distance echo, width
// and the sound-change crossfade) for each chunk, and the one call that runs them.

#include "dsp/engine/Engine.h"
#include "dsp/library/LibraryTable.h"
#include "dsp/paths/PathCommon.h"
#include "dsp/voices/UserSample.h"

#include <array>

namespace tdr::path
{

// Everything about one layer that stays fixed for a block.
struct LayerSetup
{
    bool active = false;
    int row = 0;
    const TextureInfo* info = nullptr;
    const UserSample* user = nullptr;
    Envelope envelope;
    float followRelease = 0.0f;
    float toneTarget = 0.0f;
    float highKeep = 0.0f;
    std::array<float, 3> bandTargets {};
    float distanceTarget = 0.0f;
    float widthTarget = 0.0f;
    float pitchLockTarget = 0.0f;
    bool track = false;
    float ratio = 1.0f;            // playback speed of hits, textures and one-shots
    double bankStep = 0.0;         // read step through the library's hits and loops, their samples per sample
    double userStep = 0.0;         // read step through the one-shot, its samples per sample
    float targetFrequency = 0.0f;  // what synth voices glide to, Hz
};

// The samples are worked in chunks: first the detection, then every layer's source, sample by
// sample in the order the random draws need, then each layer's effect chain over the whole chunk
// with its state in registers, then the mix-down through the output chain.
constexpr int chunkLength = 64;

// What the source pass hands to one layer's effect chain for a chunk.
struct LayerFeed
{
    std::array<float, chunkLength> left, right;
    std::array<float, chunkLength> level;      // the layer's smoothed level
    std::array<bool, chunkLength> runs;        // the chain runs on this sample
    std::array<bool, chunkLength> restartFade; // crossfade from the last output, starting here
};

// Per-block constants of the effect chains.
struct EffectConstants
{
    float smoothing = 0.0f;
    float combPeriod = 0.0f;
    float low220 = 0.0f, low3500 = 0.0f;
    float fadeStep = 0.0f;
    float rateScale = 1.0f;  // echo times are given at 48 kHz
};

// One step of a control's glide toward its target. Once a step no longer changes the value, it
// never will again while the target holds, so the steps can be left out.
inline void glide (float& value, float target, float amount) noexcept { value += amount * (target - value); }
inline bool settled (float value, float target, float amount) noexcept { return value + amount * (target - value) == value; }

using Layers = std::array<Engine::Layer, 3>;
using Setups = std::array<LayerSetup, 3>;
using Feeds = std::array<LayerFeed, 3>;

// Every layer's effect chain over a chunk, summing their outputs into sumL and sumR. The layers run
// side by side where they can; the result is the same. Returns whether any chain ran; the sums
// are left untouched when none did.
bool applyLayerEffects (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds, int count,
                        float* sumL, float* sumR) noexcept;

} // namespace tdr::path
