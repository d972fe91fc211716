#pragma once

#include "tovrin/juce/TovrinPluginBase.h"

/** The instrument's audio buses, which depend on the format that wraps it.

    The output is one stereo bus, "Audio Output", everywhere. VST3, VST2 and
    AudioUnit also have one stereo input bus, "Audio Input", which the
    instrument ignores: saved projects expect it. The LV2 plug-in and the
    standalone app have no input at all. LV2 hosts without the LV2 core
    vocabulary (Debian's Ardour among them) cannot read the instrument class
    and tell an instrument by its ports: MIDI in, audio out and no audio in.
    The standalone app would otherwise open an input device it never uses.
*/
namespace BusLayout
{
    /** The buses the instrument is created with inside the given wrapper.
        Undefined (tests and tools that make the processor themselves) gets
        the layout of the plug-in formats with an input. */
    tovrin::TovrinPluginBase::BusesProperties forWrapper (juce::AudioProcessor::WrapperType wrapper);

    /** The buses for the wrapper that is creating the processor. Every JUCE
        wrapper sets the type PluginHostType reports before it calls
        createPluginFilter(), and so does the LV2 helper that writes the
        plug-in's TTL at build time: the ports the TTL declares are the ones
        the plug-in has at run time. */
    tovrin::TovrinPluginBase::BusesProperties forCurrentWrapper();

    /** A stereo output and, where there is an input bus, a stereo or a
        disabled input. */
    bool isSupported (const juce::AudioProcessor::BusesLayout& layout);
}
