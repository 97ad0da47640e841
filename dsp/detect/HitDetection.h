#pragma once

// The two hit detectors' per-block setup and what they report for each sample. The detectors
// themselves are Engine members (dsp/detect/HitDetection.cpp): their state is the engine's.

namespace tdr
{

// x^0.75 rounded exactly as std::pow (x, 0.75f) rounds it, in a fraction of its time: the
// classic detector's follow gain takes it every sample.
float threeQuarterPower (float x) noexcept;

// What the classic detector reports for one sample.
struct ClassicDetection
{
    bool trigger = false;  // the sample carries a trigger event for the layers
    float velocity = 0.0f;
    float follow = 0.0f;     // follow gain of the trigger mode
    float transient = 0.0f;  // rise of the input envelope, scaled

    // The detector's state after the sample, for a path that detects a run of samples ahead.
    bool gateOpen = false;
    float hitLevel = 0.0f;
    float envelope = 0.0f;  // the input's envelope
};

// What the layer detector reports for one sample.
struct LayerDetection
{
    bool trigger = false;
    float velocity = 0.0f;
    float heldRms = 0.0f;  // the layers' envelope target
};

// Per-block constants of the detectors, derived from the snapshot and the sample rate.
struct DetectorSetup
{
    float threshold = 0.0f;  // linear
    int holdOff = 0;
    int releaseDelay = 0;
    int velocityWindow = 0;
    int trigger = 0;
    float fastAttack = 0.0f, fastRelease = 0.0f;
    float slowAttack = 0.0f, slowRelease = 0.0f;

    // classic
    float envAttack = 0.0f, envRelease = 0.0f;
    float transientScale = 0.0f;

    // layer
    float peakAttack = 0.0f, peakRelease = 0.0f;
    float midAttack = 0.0f, midRelease = 0.0f;
    float rmsCoef = 0.0f;
    float inputHold = 0.0f;
    float mainLevelDecay = 0.0f;
    int window = 1;
    int ghostWindow = 0;
    int mainHoldLength = 0;
    bool ghostGateOn = false;
    float ghostRatio = 0.0f;
    bool midiNoteOn = false;  // a MIDI note-on arrived since the last block
};

} // namespace tdr
