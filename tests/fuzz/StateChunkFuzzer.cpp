// libFuzzer target: any bytes handed to the instrument as a saved state.
// The processor must neither crash nor misbehave, and whatever it accepts it
// must save and restore again to the same state.

#include "instrument/MurvaneAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    juce::MemoryBlock saved (MurvaneAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static MurvaneAudioProcessor processor;

    processor.setStateInformation (data, (int) size);
    const auto first = saved (processor);

    processor.setStateInformation (first.getData(), (int) first.getSize());

    if (saved (processor) != first)
        std::abort();

    return 0;
}
