// The allocation counter of the Windows build. The C library there lives in a system DLL whose
// malloc cannot be replaced from a statically linked program, so what is counted is every C++
// allocation (operator new, which the standard containers, std::function and JUCE's objects
// use); JUCE's HeapBlock and C code calling malloc directly go uncounted, and so do locks. The
// Linux build counts all of them, so this is the weaker check of the two, run for the same code.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <thread>

namespace
{
std::atomic<bool> counting { false };
std::atomic<std::thread::id> countedThread {};
std::atomic<std::int64_t> allocations { 0 };
std::atomic<std::int64_t> bytesInUse { 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed) && std::this_thread::get_id() == countedThread.load())
        ++allocations;
    void* p = std::malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    bytesInUse += (std::int64_t) _msize (p);
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    bytesInUse -= (std::int64_t) _msize (p);
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

namespace realtime
{
void begin()
{
    allocations = 0;
    countedThread = std::this_thread::get_id();
    counting = true;
}

Counts end()
{
    counting = false;
    return { allocations.load(), 0 };
}

size_t heapInUse()
{
    return (size_t) bytesInUse.load();
}
} // namespace realtime
