// State changes from whichever thread a host uses, while audio runs: nothing crashes, and the
// engine only ever runs on complete states.
#include "AllocationCounter.h"
#include "plugin/FactoryPresets.h"
#include "plugin/MessageThreadTick.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct ThreadSafetyTest : ::testing::Test
{
    const juce::ScopedJuceInitialiser_GUI messageManager;  // this thread is the message thread
    TindralProcessor processor { TindralProcessor::UserFiles { juce::File(), juce::File() } };

    // Two saved states that differ in the watched values: the global shadow and layer 2's
    // tightness, far apart in the parameter list.
    juce::MemoryBlock first, second;
    tdr::Params firstParams, secondParams;

    void SetUp() override
    {
        first = stateWith (20.0f, firstParams);
        second = stateWith (80.0f, secondParams);
        ASSERT_NE (firstParams.shadow, secondParams.shadow);
        ASSERT_NE (firstParams.layers[1].tightness, secondParams.layers[1].tightness);
    }

    juce::MemoryBlock stateWith (float value, tdr::Params& params)
    {
        processor.setParameterValue ("shadow", value);
        processor.setParameterValue (layerParamId (2, "tightness"), value);
        params = processor.readParams();
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    static bool same (const tdr::Params& p, const tdr::Params& expected)
    {
        return p.shadow == expected.shadow && p.layers[1].tightness == expected.layers[1].tightness;
    }
};
} // namespace

// A host restoring the state on a worker thread while the editor loads presets, undoes and
// switches slots on the message thread, with audio running: every call completes and the
// processor keeps working.
TEST_F (ThreadSafetyTest, StateChangesFromAnyThreadWhileAudioRuns)
{
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);
        while (running)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, random.nextFloat() - 0.5f), buffer.setSample (1, i, 0.0f);
            processor.processBlock (buffer, midi);
        }
    });
    std::thread host ([&]
    {
        for (int round = 0; round < 200; ++round)
        {
            const auto& state = round % 2 == 0 ? first : second;
            processor.setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setCurrentProgram (round % tdr::numPresets);
        }
    });
    for (int round = 0; round < 200; ++round)
    {
        processor.loadPreset ((round * 7) % tdr::numPresets);
        processor.undo();
        processor.switchSlot (round % 2);
        processor.randomise (round % 3 == 0, round % 3);
    }
    host.join();
    running = false;
    audio.join();

    processor.setStateInformation (second.getData(), (int) second.getSize());
    EXPECT_TRUE (same (processor.readParams(), secondParams));
}

// Of every snapshot the engine runs on while another thread restores one state after another,
// none mixes the two; nor while the message thread loads presets.
TEST_F (ThreadSafetyTest, EngineOnlyRunsOnCompleteStates)
{
    // While restores follow each other closely the engine may keep the snapshot from before them,
    // which is a complete state too.
    ASSERT_TRUE (same (processor.completeParams(), secondParams));
    std::atomic<bool> running { true };
    std::thread host ([&]
    {
        for (int round = 0; running; ++round)
        {
            const auto& state = round % 2 == 0 ? first : second;
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
    });
    int snapshots = 0, mixed = 0;
    for (; snapshots < 200000; ++snapshots)
    {
        const auto& p = processor.completeParams();
        mixed += same (p, firstParams) || same (p, secondParams) ? 0 : 1;
    }
    running = false;
    host.join();
    EXPECT_EQ (mixed, 0) << "of " << snapshots;

    // Two presets that differ in both watched values, loaded on the message thread while the
    // audio thread takes snapshots.
    tdr::Params presetA, presetB;
    processor.loadPreset (40);
    presetB = processor.readParams();
    processor.loadPreset (3);
    presetA = processor.readParams();
    ASSERT_FALSE (same (presetA, presetB));
    ASSERT_NE (presetA.shadow, presetB.shadow);
    ASSERT_NE (presetA.layers[1].tightness, presetB.layers[1].tightness);
    running = true;
    mixed = 0;
    snapshots = 0;
    std::thread audio ([&]
    {
        while (running)
        {
            // The snapshot from before the loads is complete too, kept while loads follow each other.
            const auto& p = processor.completeParams();
            mixed += same (p, presetA) || same (p, presetB) || same (p, firstParams) || same (p, secondParams) ? 0 : 1;
            ++snapshots;
        }
    });
    for (int round = 0; round < 400; ++round)
        processor.loadPreset (round % 2 == 0 ? 3 : 40);
    running = false;
    audio.join();
    EXPECT_GT (snapshots, 0);
    EXPECT_EQ (mixed, 0) << "of " << snapshots;
    EXPECT_TRUE (same (processor.completeParams(), presetB));  // the last preset, once loads stop
}

// Hosts apply automation on the audio thread. A change of the limiter there must not post a
// message (which locks and may allocate): it costs what any other parameter's change costs,
// which is JUCE's own bookkeeping, and never allocates.
TEST_F (ThreadSafetyTest, AutomationOnTheAudioThreadPostsNothing)
{
    processor.prepareToPlay (48000.0, 256);
    const auto measure = [this] (const char* id)
    {
        realtime::Counts total;
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            auto* parameter = processor.parameters.getParameter (id);
            for (int change = 0; change < 8; ++change)
            {
                buffer.clear();
                realtime::begin();
                parameter->setValueNotifyingHost (change % 2 == 0 ? 1.0f : 0.0f);
                processor.processBlock (buffer, midi);
                const auto counts = realtime::end();
                total.allocations += counts.allocations;
                total.locks += counts.locks;
            }
        });
        audio.join();
        return total;
    };

    const auto limiter = measure ("limitOn");
    const auto saturator = measure ("satOn");
    EXPECT_EQ (limiter.allocations, 0);
    EXPECT_EQ (limiter.locks, saturator.locks);
}

// MIDI that changes nothing the engine does (controllers, here) leaves the sound as it is.
TEST_F (ThreadSafetyTest, ControllerBurstsLeaveTheSoundAlone)
{
    TindralProcessor plain { TindralProcessor::UserFiles { juce::File(), juce::File() } };
    plain.setStateInformation (second.getData(), (int) second.getSize());
    processor.setStateInformation (second.getData(), (int) second.getSize());
    processor.prepareToPlay (48000.0, 512);
    plain.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> withControllers (2, 512), without (2, 512);
    juce::MidiBuffer burst, none;
    for (int i = 0; i < 512; ++i)
        burst.addEvent (juce::MidiMessage::controllerEvent (1, 1 + i % 100, i % 128), i);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = (block * 512 + i) % 9600 < 200 ? 0.7f : 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                withControllers.setSample (ch, i, x), without.setSample (ch, i, x);
        }
        processor.processBlock (withControllers, burst);
        plain.processBlock (without, none);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (withControllers.getSample (ch, i), without.getSample (ch, i)) << block << " " << i;
    }
}

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);  // JUCE's, on Linux
}

namespace
{
// Moves JUCE's message thread to a thread of its own, as inside a plug-in on Linux, where the
// host's calls arrive on other threads; the calling thread gets it back at the end.
struct MessageThreadApart
{
    std::atomic<bool> running { false }, stopping { false };
    std::thread thread;

    MessageThreadApart()
    {
        thread = std::thread ([this]
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            running = true;
            while (! stopping)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
        while (! running)
            std::this_thread::yield();
    }

    ~MessageThreadApart()
    {
        stopping = true;
        thread.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
};
} // namespace

// A host releasing the plug-in on its own thread while the message thread is in the middle of a
// tick: the release waits for that tick, and none runs after it.
TEST (MessageThreadTick, GoingOffTheMessageThreadWaitsForATickUnderWay)
{
    const juce::ScopedJuceInitialiser_GUI messageManager;
    const MessageThreadApart messageThread;
    std::atomic<int> started { 0 }, finished { 0 };
    // A tick longer than JUCE's timer thread waits for one before asking again, so the message
    // thread has the next call queued by the time the release returns.
    auto tick = std::make_unique<MessageThreadTick> (100, [&]
    {
        ++started;
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        ++finished;
    });
    while (started == 0)
        std::this_thread::yield();

    tick.reset();
    const int startedWhenGone = started;
    EXPECT_EQ (finished, startedWhenGone);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (started, startedWhenGone);
}

// Made and released on another thread while the message thread waits for that thread: nothing
// waits for the message thread in turn.
TEST (MessageThreadTick, GoingWhileTheMessageThreadWaitsNeverWaitsForIt)
{
    const juce::ScopedJuceInitialiser_GUI messageManager;  // this thread is the message thread
    std::thread ([] { MessageThreadTick tick (20, [] {}); }).join();
    std::thread ([] { TindralProcessor processor { TindralProcessor::UserFiles { juce::File(), juce::File() } }; }).join();
}
