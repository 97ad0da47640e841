#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> countedThread {};
std::atomic<std::int64_t> allocations { 0 };
std::atomic<std::int64_t> locks { 0 };

bool onCountedThread() noexcept
{
    return counting.load (std::memory_order_relaxed) && pthread_equal (pthread_self(), countedThread.load());
}

void noteAllocation() noexcept
{
    if (onCountedThread())
        ++allocations;
}

using MutexLock = int (*) (pthread_mutex_t*);
MutexLock realMutexLock = nullptr;
} // namespace

namespace realtime
{
void begin()
{
    allocations = 0;
    locks = 0;
    countedThread = pthread_self();
    counting = true;
}

Counts end()
{
    counting = false;
    return { allocations.load(), locks.load() };
}
} // namespace realtime

extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

void free (void* pointer)
{
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (onCountedThread())
        ++locks;
    return realMutexLock (mutex);
}
}
