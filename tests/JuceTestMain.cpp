#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

void ignoreXErrors();

int main (int argc, char* argv[])
{
    // Loads on the message thread open windows when a display is present.
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
