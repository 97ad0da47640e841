// The editor tests need JUCE's message loop and desktop for the whole run.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

void* primeWindowManagerAtoms();
void closeWindowManagerAtoms (void* display);

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    auto* atoms = primeWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }
    closeWindowManagerAtoms (atoms);
    return result;
}
