#pragma once

// What the engine saw while it played: every hit it triggered on and every pitch analysis. The
// audio thread writes them into fixed rings without allocating or waiting; one reader on another
// thread (the offline renderer after each block, or the editor on its timer) drains them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tdr
{

enum class HitDetector : std::uint8_t { classic, layers };

// One trigger: where it happened, in samples since the engine was prepared, and the velocity the
// layers played it with (after the velocity window, so the whole attack counts).
struct ObservedHit
{
    std::int64_t position = 0;
    float velocity = 0.0f;
    HitDetector detector = HitDetector::layers;
};

enum class PitchTracker : std::uint8_t { classic, glide, notes };

// How one pitch analysis ended.
enum class PitchOutcome : std::uint8_t
{
    silent,    // too quiet to analyse; the followed pitch holds
    held,      // sounding, but no estimate was accepted (unclear, out of range, a tail)
    followed,  // an accepted estimate moved the followed pitch
};

// One pitch analysis, taken at `position` (samples since the engine was prepared).
struct PitchReading
{
    std::int64_t position = 0;
    float hz = 0.0f;          // the followed pitch after the analysis
    float confidence = 0.0f;  // 0..1
    std::int16_t note = -1;   // NOTES: the held note number; -1 for none and in the other modes
    PitchTracker tracker = PitchTracker::classic;
    PitchOutcome outcome = PitchOutcome::silent;
    bool gateOpen = false;  // the hit detector's threshold gate
};

// A single-writer, single-reader ring. When the reader falls a whole ring behind, new items are
// dropped and counted rather than overwriting ones it may be reading.
template <typename Item, int capacity>
class ObservationRing
{
    static_assert (capacity > 0 && (capacity & (capacity - 1)) == 0, "the capacity must be a power of two");

public:
    // Writer only.
    bool push (const Item& item) noexcept
    {
        const auto write = written.load (std::memory_order_relaxed);
        if (write - taken.load (std::memory_order_acquire) >= (std::uint32_t) capacity)
        {
            dropped.store (dropped.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return false;
        }
        items[write & mask] = item;
        written.store (write + 1, std::memory_order_release);
        return true;
    }

    // Reader only: hands every waiting item to `take`, oldest first; returns how many.
    template <typename Take>
    int drain (Take&& take)
    {
        const auto read = taken.load (std::memory_order_relaxed);
        const auto end = written.load (std::memory_order_acquire);
        for (auto i = read; i != end; ++i)
            take (items[i & mask]);
        taken.store (end, std::memory_order_release);
        return (int) (end - read);
    }

    // Items lost to a full ring since the start.
    std::uint32_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t mask = (std::uint32_t) capacity - 1;

    std::array<Item, (std::size_t) capacity> items {};
    alignas (64) std::atomic<std::uint32_t> written { 0 };
    alignas (64) std::atomic<std::uint32_t> taken { 0 };
    std::atomic<std::uint32_t> dropped { 0 };
};

// The rings one engine writes to. Hits come at most every 50 ms and pitch analyses every 64
// tracker samples, so a reader that drains every block or every editor frame never loses any.
struct Observations
{
    ObservationRing<ObservedHit, 256> hits;
    ObservationRing<PitchReading, 2048> pitch;
};

} // namespace tdr
