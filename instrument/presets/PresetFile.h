#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** A preset's file: the plug-in's saved state, byte for byte. A file may
    come from anywhere, so a read takes regular files of a bounded size only
    and says why it took none; the bytes are checked again as any state is
    when they are restored. Reads and writes may block on a stalled mount:
    the ...InBackground calls make them on a thread of their own that nothing
    waits for and answer on the message thread. */
class PresetFile
{
public:
    /** No state of ours comes near this: a sample's copy is at most a few
        minutes of FLAC. */
    static constexpr juce::int64 maximumBytes = juce::int64 { 64 } << 20;

    struct ReadResult
    {
        juce::MemoryBlock bytes;
        juce::String failure;   ///< why nothing was read; empty when it was
    };

    static ReadResult read (const juce::File& file);

    /** Writes the bytes in place of the file's contents (through a
        temporary file, so that a failed write leaves the old preset);
        returns why it failed, or empty. */
    static juce::String write (const juce::File& file, const juce::MemoryBlock& bytes);

    static void readInBackground (const juce::File& file, std::function<void (ReadResult)> done);
    static void writeInBackground (const juce::File& file, juce::MemoryBlock bytes,
                                   std::function<void (juce::String failure)> done);
    static void listInBackground (std::function<void (juce::Array<juce::File>)> done);
};
