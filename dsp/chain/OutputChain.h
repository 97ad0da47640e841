#pragma once

// The output chain's per-block setup and the samples gathered for it. The chain itself (gain
// match, saturation, compressor, output gain, clipper, limiter) runs as Engine members in
// dsp/chain/OutputChain.cpp.

#include <array>

namespace tdr
{

// Per-block constants of the output chain.
struct ChainSetup
{
    bool layerPath = false;
    bool gainMatch = true;
    bool delta = false;
    bool compOn = false;
    bool clipOn = false;
    bool limitOn = false;
    int satMode = 0;
    float matchPowerCoef = 0.0f;
    float matchGainCoef = 0.0f;
    float compThreshold = 0.0f;  // dB
    float compThresholdGain = 1.0f;
    float compMakeUp = 1.0f;
    float compFactor = 0.75f;
    float compAttack = 0.0f, compRelease = 0.0f;
    float clipDrive = 1.0f;
    float limitCeiling = 1.0f;
    float limitRelease = 0.0f;
    float satMixTarget = 0.0f, satDriveTarget = 1.0f, satSmoothing = 0.0f;
    float curveDrive = -1.0f, tanhNorm = 0.0f, tanhBias = 0.0f;  // saturation curve at curveDrive
    float switchStep = 1.0f;  // how far a stage fades in or out per sample when it is switched

    // What the meters show: the largest compressor reduction (dB) and the limiter's lowest gain.
    float compPeak = 0.0f;
    float limiterLowestGain = 1.0f;
};

// The per-sample inputs of a run of samples through the output chain.
struct ChainInput
{
    const float* left;  // the dry input, for the gain match
    const float* right;
    const float* wetLeft;  // the wet part alone, heard with delta on
    const float* wetRight;
    const float* outputGain;
    const bool* gate;  // the detector's gate: the gain match only measures while it is open
};

// Samples on their way into the output chain, gathered so the chain can run over them at once.
struct MixDown
{
    static constexpr int capacity = 64;
    std::array<float, capacity> inL, inR, wetL, wetR, mixL, mixR, outputGain;
    std::array<bool, capacity> gate;
    int count = 0;
    int start = 0;  // where the first gathered sample goes back into the host's buffers
};

} // namespace tdr
