#include "plugin/MessageThreadTick.h"

#include <juce_events/juce_events.h>

#include <mutex>

struct MessageThreadTick::Timer final : juce::Timer
{
    std::mutex mutex;  // held while the work runs, and while the work is taken away
    std::function<void()> work;

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (work)
            work();
    }
};

MessageThreadTick::MessageThreadTick (int timesPerSecond, std::function<void()> work)
    : timer (std::make_unique<Timer>())
{
    timer->work = std::move (work);
    timer->startTimerHz (timesPerSecond);
}

MessageThreadTick::~MessageThreadTick()
{
    {
        const std::lock_guard<std::mutex> lock (timer->mutex);
        timer->work = nullptr;
    }
    timer->stopTimer();

    // JUCE's timer list hands a timer to the message thread before calling it, unlocked, so one
    // picked just before it stopped may still be called: only the message thread may delete it.
    // With no message thread left, nothing can call it.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;
    juce::MessageManager::callAsync ([stopped = std::shared_ptr<Timer> (timer.release())] {});
}
