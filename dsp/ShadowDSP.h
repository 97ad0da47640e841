#pragma once

#include "dsp/EngineParams.h"

#include <array>

namespace tdr
{

// The whole sound engine: one object owned by the processor, touched only by the audio thread
// after prepare(). Everything it needs is sized in prepare(); process() never allocates.
class Engine
{
public:
    struct Layer
    {
        float envLevel = 0.0f;  // the layer's envelope, 0..1, shown by the editor
    };

    Engine() = default;

    // sampleRate <= 0 means "not known yet" and is treated as 48 kHz.
    void prepare (double sampleRate, int blockSize);
    void reset();

    // Processes n samples in place; left and right may point at the same buffer.
    void process (float* left, float* right, int n, const Params& p) noexcept;

    double sampleRate = 48000.0;
    float trackedPitch = 220.0f;  // Hz
    float compReductionPeak = 0.0f;
    float limiterReductionPeak = 0.0f;
    std::array<Layer, 3> layers {};

    // Written by the processor before every sub-block.
    float midiHz = 0.0f;
    float midiHzPrev = 0.0f;
    bool midiNoteOn = false;

    // Note tracker readouts.
    float pitchConfidence = 0.0f;
    float tuningOffset = 0.0f;  // semitones
    int currentNote = -1;
};

} // namespace tdr
