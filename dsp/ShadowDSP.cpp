#include "dsp/ShadowDSP.h"

namespace tdr
{

void Engine::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    reset();
}

void Engine::reset()
{
    trackedPitch = 220.0f;
    compReductionPeak = 0.0f;
    limiterReductionPeak = 0.0f;
    layers = {};
    midiHzPrev = midiHz;
    midiNoteOn = false;
    pitchConfidence = 0.0f;
    tuningOffset = 0.0f;
    currentNote = -1;
}

void Engine::process (float*, float*, int, const Params&) noexcept
{
    // The sound paths arrive with the engine; until then the input passes through unchanged.
}

} // namespace tdr
