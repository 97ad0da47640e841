// Functions with an AVX version: the body is written once, as an always-inline function, and
// compiled twice, for plain x86-64 and for AVX. The first call picks the version the processor
// can run and keeps it in a function pointer, so every later call is one indirect jump; picking
// reads CPUID only, with no lock, allocation or system call. Threads racing through the first call
// pick the same version. AVX has no fused multiply-add (and the library is built with
// -ffp-contract=off), so both versions round alike and the sound does not depend on the processor.
//
//     TDR_AVX_BODY void sumBody (const float* x, int n, float* out) noexcept { ... }
//     void sum (const float* x, int n, float* out) noexcept { AvxVersions<sumBody>::call (x, n, out); }
//
// This works on every x86-64 system GCC and Clang build for, Windows included (where GCC's
// target_clones cannot be used: it needs the loader's ifunc support). Elsewhere the body is the
// only version.
#pragma once

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
 #define TDR_AVX_VERSIONS 1
 #define TDR_AVX_BODY inline __attribute__ ((always_inline))
#else
 #define TDR_AVX_VERSIONS 0
 #define TDR_AVX_BODY inline
#endif

namespace tdr
{
#if TDR_AVX_VERSIONS
inline bool processorHasAvx() noexcept
{
    __builtin_cpu_init();  // may run before the C runtime's own start-up has asked
    return __builtin_cpu_supports ("avx") != 0;
}
#endif

template <auto body>
struct AvxVersions;

template <typename... Args, void (*body) (Args...) noexcept>
struct AvxVersions<body>
{
#if TDR_AVX_VERSIONS
    static void call (Args... args) noexcept { chosen.load (std::memory_order_relaxed) (args...); }

private:
    using Version = void (*) (Args...) noexcept;

    __attribute__ ((target ("avx"))) static void avx (Args... args) noexcept { body (args...); }
    static void plain (Args... args) noexcept { body (args...); }

    static void pickAndCall (Args... args) noexcept
    {
        const Version version = processorHasAvx() ? &avx : &plain;
        chosen.store (version, std::memory_order_relaxed);
        version (args...);
    }

    static inline std::atomic<Version> chosen { &pickAndCall };
#else
    static void call (Args... args) noexcept { body (args...); }
#endif
};
} // namespace tdr
