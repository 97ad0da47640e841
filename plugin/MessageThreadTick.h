#pragma once

#include <functional>
#include <memory>

// Runs a piece of work on JUCE's message thread at a steady rate until it is destroyed, which may
// happen on any thread. Hosts may release a plug-in on a thread of their own while the message
// thread (inside a plug-in on Linux, a thread apart from the host's) is in the middle of a tick:
// destruction waits for a tick under way, and no tick starts after it.
class MessageThreadTick
{
public:
    MessageThreadTick (int timesPerSecond, std::function<void()> work);
    ~MessageThreadTick();

    MessageThreadTick (const MessageThreadTick&) = delete;
    MessageThreadTick& operator= (const MessageThreadTick&) = delete;

private:
    struct Timer;
    std::unique_ptr<Timer> timer;
};
