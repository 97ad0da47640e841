#pragma once

#include <array>

namespace tdr
{

struct UserSample;

// One layer's settings, as plain parameter values (percent, ms, Hz, semitones, choice indices).
struct LayerParams
{
    bool on = false;
    bool solo = false;
    int tex = 0;
    float level = 70.0f;
    bool adsr = false;
    float attack = 2.0f;
    float decay = 180.0f;
    float sustain = 40.0f;
    float release = 250.0f;
    int oct = 0;
    float transpose = 0.0f;
    float fine = 0.0f;
    float tightness = 75.0f;
    float pitchLock = 55.0f;
    float snap = 45.0f;
    float tone = 2400.0f;
    float distance = 35.0f;
    float width = 125.0f;
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
    int character = 0;
    bool track = false;
    bool user = false;
    int root = 60;
    const UserSample* sample = nullptr;  // the one-shot installed for this layer, if any
};

// The per-block snapshot of every parameter the engine reads. Values are the parameters' plain
// values; every conversion to gains, coefficients or sample counts happens in the engine.
struct Params
{
    float shadow = 55.0f;
    float tightness = 75.0f;
    float pitchLock = 55.0f;
    float snap = 45.0f;
    float tone = 2400.0f;
    float distance = 35.0f;
    float width = 125.0f;
    float mix = 100.0f;
    float output = 0.0f;
    std::array<LayerParams, 3> layers {};
    int trigger = 0;
    int character = 0;
    bool gainMatch = true;
    bool delta = false;
    bool compOn = false;
    bool clipOn = false;
    float compAmt = 40.0f;
    float clipDrive = 3.0f;
    float threshold = -44.0f;
    bool layerMode = false;
    bool satOn = false;
    bool limitOn = false;
    float satDrive = 3.0f;
    float satMix = 30.0f;
    float limitCeil = -1.0f;
    float limitRelease = 80.0f;
    float ghostGate = 0.0f;
    int pitchMode = 0;
    float pitchSmooth = 15.0f;
    float pitchHold = 35.0f;
    float pitchGlide = 0.0f;
    float pitchLow = 45.0f;
    float pitchHigh = 1100.0f;
    float pitchSens = 50.0f;
    float compAttack = 5.0f;
    float compRelease = 120.0f;
    float compRatio = 4.0f;
    int satMode = 0;
};

} // namespace tdr
