// A JUCE thread that does not stop when asked (an audio device's thread hung in its driver) is
// ended by force, and the process carries on: the forced unwind of its stack goes out of JUCE's
// thread entry point instead of aborting the process there.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace
{
// Waits in a call that never returns, as a driver's write into a stream nobody plays does.
struct StuckThread final : juce::Thread
{
    StuckThread() : juce::Thread ("stuck") {}

    void run() override
    {
        const Unwound unwound { *this };
        entered = true;
        for (;;)
            ::pause();
    }

    // Marks the unwinding of run()'s frame, the last code of the thread's own that runs.
    struct Unwound
    {
        StuckThread& thread;
        ~Unwound() { thread.unwound = true; }
    };

    std::atomic<bool> entered { false }, unwound { false };
};

bool waitFor (const std::atomic<bool>& flag)
{
    for (int i = 0; i < 500 && ! flag; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return flag;
}

TEST (StuckThreadTest, aThreadThatDoesNotStopIsEndedAndTheProcessCarriesOn)
{
    StuckThread stuck;
    ASSERT_TRUE (stuck.startThread());
    ASSERT_TRUE (waitFor (stuck.entered));

    EXPECT_FALSE (stuck.stopThread (100));  // it did not stop: ended by force
    EXPECT_FALSE (stuck.isThreadRunning());
    ASSERT_TRUE (waitFor (stuck.unwound));
    // A forced unwind swallowed by the entry point aborts the process right after this frame.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    // Threads keep starting and running as before.
    std::atomic<bool> ran { false };
    ASSERT_TRUE (juce::Thread::launch ([&ran] { ran = true; }));
    EXPECT_TRUE (waitFor (ran));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));  // it ends before `ran` does
}
} // namespace
