/*
 * Counts heap allocations and mutex locks by defining malloc and its relatives, free and
 * pthread_mutex_lock for the whole program and forwarding each call to the real function. The
 * counters move only while a flag is set and only for the one thread that called begin(), so other
 * threads pass through uncounted. begin() prepares the shared atomics and end() clears the flag
 * and reads them. Under a sanitizer, hooks feed the same allocation counter instead.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns the heap: allocations are counted
// through its hooks instead of by replacing malloc.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TINDRAL_SANITIZED_HEAP 1
  #include <sanitizer/allocator_interface.h>
 #endif
 // ThreadSanitizer must see every lock to know what orders what; taking pthread_mutex_lock from
 // it would report races that are not there. Its builds count no locks.
 #if __has_feature(thread_sanitizer)
  #define TINDRAL_SANITIZED_LOCKS 1
 #endif
#endif

#if ! TINDRAL_SANITIZED_HEAP
// glibc's own names for its allocator. The replacements below forward to these, since calling
// malloc from inside malloc would recurse without end.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}
#endif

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
[[maybe_unused]] MutexLock realMutexLock = nullptr;

#if TINDRAL_SANITIZED_HEAP
void onMalloc (const volatile void*, size_t) { noteAllocation(); }
void onFree (const volatile void*) {}
#endif
} // namespace

namespace realtime
{
void begin()
{
#if TINDRAL_SANITIZED_HEAP
    // A static initialiser runs once, so repeated begin() calls do not install the hooks again.
    [[maybe_unused]] static const int hooked = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
#endif
    allocations = 0;
    locks = 0;
    countedThread = pthread_self();
    // Raised last, so nothing is counted against old totals or the previous thread.
    counting = true;
}

Counts end()
{
    counting = false;
    return { allocations.load(), locks.load() };
}

size_t heapInUse()
{
#if TINDRAL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace realtime

#if ! TINDRAL_SANITIZED_HEAP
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
    // Counts one per call, even when the block is resized in place.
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
    // posix_memalign reports failure through its return value, so a null block becomes ENOMEM
    // here.
    return *result != nullptr ? 0 : ENOMEM;
}

void free (void* pointer)
{
    __libc_free (pointer);
}
}
#endif

#if ! TINDRAL_SANITIZED_LOCKS
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // RTLD_NEXT skips this definition and finds the next one in the library search order, which
    // does the actual locking. The lookup happens on the first lock and is kept.
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Counted before the lock is taken, so a contended lock and a free one both count once.
    if (onCountedThread())
        ++locks;
    return realMutexLock (mutex);
}
}
#endif
