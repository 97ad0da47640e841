#pragma once

// What both pitch trackers read: a decimated mono copy of the input. The trackers themselves are
// Engine members (dsp/pitch/ClassicPitchTracker.cpp, dsp/pitch/NoteTracker.cpp).

#include <vector>

namespace tdr
{

// The rings' lengths in decimated samples: the classic tracker looks at 512, the glide and note
// trackers at up to 1024.
inline constexpr int classicRingLength = 512;
inline constexpr int noteRingLength = 1024;

// A decimated mono copy of the input in a power-of-two ring, for the pitch trackers.
struct DecimatedRing
{
    std::vector<float> ring;
    int writePos = 0;  // next slot to write = the oldest sample
    int count = 0;
    float accumulator = 0.0f;
    int hopCount = 0;

    // Adds one input sample; returns true when `hop` decimated samples have been written since
    // the last time it returned true. Inline: the trackers push every input sample.
    bool push (float left, float right, int factor, int hop) noexcept
    {
        accumulator += 0.5f * (left + right);
        if (++count < factor)
            return false;

        ring[(size_t) writePos] = accumulator / (float) factor;
        writePos = (writePos + 1) & ((int) ring.size() - 1);
        accumulator = 0.0f;
        count = 0;
        if (++hopCount < hop)
            return false;
        hopCount = 0;
        return true;
    }

    // Copies the newest `length` samples, oldest first.
    void copyNewest (float* destination, int length) const noexcept;
};

// Offset of the extremum of the parabola through three neighbouring values, within half a step;
// the pitch trackers refine their lag with it.
float parabolicOffset (float before, float at, float after) noexcept;

} // namespace tdr
