#pragma once

#include <vector>

namespace tdr
{

// A user one-shot, conditioned at import. Immutable once installed: the audio thread reads it
// without locks while the message thread owns it.
struct UserSample
{
    std::vector<float> left;
    std::vector<float> right;  // same length as left
    double sampleRate = 48000.0;

    int frames() const noexcept { return (int) left.size(); }
};

} // namespace tdr
