#pragma once

#include <atomic>
#include <cstdint>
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
    // Unique for the process: the engine tells a new one-shot from the last by this, since a new
    // sample may be allocated where a freed one was.
    std::uint64_t id = nextId();

    static std::uint64_t nextId() noexcept
    {
        static std::atomic<std::uint64_t> last { 0 };
        return ++last;
    }

    int frames() const noexcept { return (int) left.size(); }
};

} // namespace tdr
