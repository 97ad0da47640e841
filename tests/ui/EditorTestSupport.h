#pragma once

#include "plugin/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// The message loop's single step; a test pumps it to deliver clicks, timers and async calls.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace uitest
{
// Delivers every message already posted (button clicks, async updates).
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A processor with its own preset folder and settings file, and an editor on it.
class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
    {
        favouritesFile().deleteFile();  // every test starts without favourites
        folder = juce::File::createTempFile ("tindral-ui");
        folder.createDirectory();
        processor = std::make_unique<TindralProcessor> (
            TindralProcessor::UserFiles { folder.getChildFile ("presets"), folder.getChildFile ("settings.xml") });
    }

    ~EditorFixture() override
    {
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    TindralEditor& openEditor()
    {
        editor.reset();
        editor = std::make_unique<TindralEditor> (*processor);
        return *editor;
    }

    template <typename Type = juce::Component>
    Type& find (const juce::String& id)
    {
        auto* component = dynamic_cast<Type*> (editor->control (id));
        if (component == nullptr)
            throw std::runtime_error (("no control " + id).toStdString());
        return *component;
    }

    void click (const juce::String& id)
    {
        find<juce::Button> (id).triggerClick();
        pumpMessages();
    }

    // The value box edit and mouse drag of a slider both run inside one drag notification.
    void drag (const juce::String& id, double value)
    {
        auto& slider = find<juce::Slider> (id);
        juce::Slider::ScopedDragNotification gesture (slider);
        slider.setValue (value, juce::sendNotificationSync);
    }

    static juce::File favouritesFile() { return halvane::PresetFavorites ("Tindral").getFile(); }

    float raw (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    int undoSteps()
    {
        processor->commitParameterChanges();
        return processor->undoManager.getUndoDescriptions().size();
    }

    juce::File folder;
    std::unique_ptr<TindralProcessor> processor;
    std::unique_ptr<TindralEditor> editor;
};
} // namespace uitest
