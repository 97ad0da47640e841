#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What a control does to the undo history before it changes anything.
enum class UndoStep
{
    none,
    plain,          // its own undo step
    withLayerMode   // its own undo step, switching independent layer processing on with it
};

// A page the control appears on; the top bar is always visible.
inline constexpr int topBar = -1;

// A text button whose `beforeClick` runs before the button's listeners, so an undo step can be
// started before an attached parameter takes the toggled value.
class EditorButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> beforeClick;

protected:
    using juce::TextButton::clicked;
    void clicked (const juce::ModifierKeys& modifiers) override
    {
        if (beforeClick != nullptr)
            beforeClick();
        juce::TextButton::clicked (modifiers);
    }
};

enum class ButtonKind
{
    plain,   // a push button; it may be lit by the editor
    toggle,  // toggles itself, lit in the accent colour
    status   // toggles itself, green when on and red when off
};

struct ButtonSpec
{
    juce::String id;
    juce::String text;
    juce::Rectangle<int> bounds;
    int page = topBar;
    ButtonKind kind = ButtonKind::plain;
    juce::String tooltip = {};
    UndoStep undo = UndoStep::none;
};

enum class SliderKind
{
    linear,       // horizontal, value box on the right
    knob,         // rotary, value box below
    bigKnob       // rotary without a value box
};

struct SliderSpec
{
    const char* id;            // a parameter id, or the key of a per-layer parameter
    bool perLayer;
    int page;
    juce::Rectangle<int> bounds;
    SliderKind kind;
    UndoStep undo;
    const char* title;         // what a screen reader announces: the caption beside the control
    const char* tooltip = "";
    int boxWidth = 64;         // value box of a knob; linear sliders always have 64 x 18
};
