#pragma once

#include <cstddef>
#include <cstdint>

// Counts heap allocations and mutex locks made by the calling thread between begin() and end().
// The test executable replaces malloc and friends and pthread_mutex_lock to do the counting.
namespace realtime
{
struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t locks = 0;
};

void begin();
Counts end();

// Bytes the heap has handed out and not yet taken back, for leak checks across many operations.
size_t heapInUse();
} // namespace realtime
