#include "tovrin/juce/TovrinPluginBase.h"

#include "tovrin/core/BlobParameter.h"
#include "tovrin/core/DataEvent.h"
#include "tovrin/core/Event.h"
#include "tovrin/juce/HostParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/StateChunk.h"
#include "tovrin/core/StringParameter.h"
#include "tovrin/core/VoidParameter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tovrin
{

namespace
{
// A parameter with this safe name is never written to the state.
const std::string versionName = "Version";

/** An integer parameter's value truncated toward zero. */
std::string formatInteger (double value)
{
    if (! std::isfinite (value))
        return "0";

    const double limit = 9.0e18; // within the range of a 64-bit integer
    return std::to_string ((long long) juce::jlimit (-limit, limit, std::trunc (value)));
}

/** RFC 4648 base64, read leniently: characters outside the alphabet are
    skipped and decoding stops at the first "=". */
std::vector<char> decodeBase64 (const std::string& text)
{
    std::vector<char> bytes;
    juce::uint32 bits = 0;
    int numBits = 0;

    for (const char c : text)
    {
        int sextet;

        if (c == '=')
            break;
        if (c >= 'A' && c <= 'Z')
            sextet = (int) (c - 'A');
        else if (c >= 'a' && c <= 'z')
            sextet = (int) (c - 'a') + 26;
        else if (c >= '0' && c <= '9')
            sextet = (int) (c - '0') + 52;
        else if (c == '+')
            sextet = 62;
        else if (c == '/')
            sextet = 63;
        else
            continue;

        bits = (bits << 6) | (juce::uint32) sextet;
        numBits += 6;

        if (numBits >= 8)
        {
            numBits -= 8;
            bytes.push_back ((char) ((bits >> numBits) & 0xff));
        }
    }

    return bytes;
}

/** A parameter's value as its attribute holds it. */
std::string valueText (const Parameter& parameter)
{
    if (dynamic_cast<const StringParameter*> (&parameter) != nullptr)
        return parameter.getDisplayText();

    if (auto* blob = dynamic_cast<const BlobParameter*> (&parameter))
    {
        const auto bytes = blob->copyBytes();
        return juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();
    }

    if (dynamic_cast<const IntegerParameter*> (&parameter) != nullptr)
        return formatInteger (parameter.getValue());

    return StateChunk::formatNumber (parameter.getValue());
}

/** The event that restores a parameter from its attribute text; null when
    a number's text holds none ("nan", "abc", ""): the attribute counts as
    absent, so the parameter takes what a state without it restores. */
Event* restoringEvent (Parameter& parameter, const std::string& text)
{
    if (auto* data = dynamic_cast<StringParameter*> (&parameter))
        return new DataEvent (data, text.data(), text.size(), nullptr);

    if (auto* blob = dynamic_cast<BlobParameter*> (&parameter))
    {
        const auto bytes = decodeBase64 (text);
        return new DataEvent (blob, bytes.data(), bytes.size(), nullptr);
    }

    const auto number = StateChunk::findNumber (text);

    if (! number)
        return nullptr;

    if (dynamic_cast<IntegerParameter*> (&parameter) != nullptr)
        return new Event (&parameter, (double) StateChunk::toInteger (text), nullptr);

    return new Event (&parameter, *number, nullptr);
}
} // namespace

TovrinPluginBase::TovrinPluginBase (const BusesProperties& buses) : juce::AudioProcessor (buses)
{
    parameters.pause();
}

TovrinPluginBase::~TovrinPluginBase()
{
    // The host's adapters outlive the set (JUCE's processor owns them); once
    // removed they are not called any more.
    for (auto* hostParameter : hostParameters)
        hostParameter->getParameter().removeObserver (hostParameter);

    cancelPendingUpdate();
}

Parameter* TovrinPluginBase::registerParameter (Parameter* parameter)
{
    if (parameters.add (parameter) == nullptr)
        return nullptr;

    auto* hostParameter = new HostParameter (parameters, parameters.size() - 1, *this);
    addParameter (hostParameter);
    hostParameters.push_back (hostParameter);
    gestureDepths.push_back (0);
    parameter->addObserver (hostParameter);
    return parameter;
}

void TovrinPluginBase::prepareToPlay (double, int)
{
    parameters.resume();

    // JUCE's LV2 wrapper prepares the processor once, right after it starts
    // listening: its host has no value for any parameter yet.
    if (wrapperType == wrapperType_LV2)
        announceAllParameters();
}

void TovrinPluginBase::announceAllParameters()
{
    for (auto* hostParameter : hostParameters)
        hostParameter->tellHost (true);
}

void TovrinPluginBase::hostParameterApplied (HostParameter& changed)
{
    // JUCE's VST3 wrapper makes a plug-in's edit known to the host (and its
    // gestures at all) only on the message thread; elsewhere it passes the
    // value as an output of the next audio block, which hosts need not show.
    if (wrapperType == wrapperType_VST3)
    {
        changed.markToTell();
        triggerAsyncUpdate();
        return;
    }

    changed.tellHost();
}

void TovrinPluginBase::handleAsyncUpdate()
{
    for (auto* hostParameter : hostParameters)
        if (hostParameter->takeToTell())
            hostParameter->tellHost();
}

HostParameter* TovrinPluginBase::findHostParameter (const Parameter* parameter, int& index) const
{
    for (size_t i = 0; i < hostParameters.size(); ++i)
    {
        if (&hostParameters[i]->getParameter() == parameter)
        {
            index = (int) i;
            return hostParameters[i];
        }
    }

    return nullptr;
}

void TovrinPluginBase::beginGesture (const Parameter* parameter)
{
    int index = 0;

    if (auto* hostParameter = findHostParameter (parameter, index))
        if (gestureDepths[(size_t) index]++ == 0)
            hostParameter->beginChangeGesture();
}

void TovrinPluginBase::endGesture (const Parameter* parameter)
{
    int index = 0;
    auto* hostParameter = findHostParameter (parameter, index);

    if (hostParameter == nullptr || gestureDepths[(size_t) index] == 0 || --gestureDepths[(size_t) index] > 0)
        return;

    parameters.flushRealtimeEvents();
    hostParameter->tellHost();
    hostParameter->endChangeGesture();
}

TovrinPluginBase::ScopedGesture::ScopedGesture (TovrinPluginBase& plugin, const Parameter* parameter)
    : owner (plugin),
      edited (parameter)
{
    owner.beginGesture (edited);
}

TovrinPluginBase::ScopedGesture::~ScopedGesture()
{
    owner.endGesture (edited);
}

void TovrinPluginBase::releaseResources()
{
    parameters.pause();
}

void TovrinPluginBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    parameters.processRealtimeEvents();

    const int outputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = getTotalNumInputChannels(); channel < outputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

const juce::String TovrinPluginBase::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String TovrinPluginBase::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

void TovrinPluginBase::getStateInformation (juce::MemoryBlock& destData)
{
    StateChunk chunk (getName().toStdString());

    for (int i = 0; i < (int) parameters.size(); ++i)
    {
        const auto& parameter = *parameters.get (i);
        const auto name = Parameter::makeSafeName (parameter.getName());

        // A name without letters or digits cannot be an attribute; one that
        // starts with a digit is not an XML name either.
        if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name == versionName ||
            dynamic_cast<const VoidParameter*> (&parameter) != nullptr)
            continue;

        chunk.setAttribute (name, valueText (parameter));
    }

    addStateSections (chunk);
    const auto bytes = chunk.write();
    destData.replaceAll (bytes.data(), bytes.size());
}

void TovrinPluginBase::setStateInformation (const void* data, int sizeInBytes)
{
    const auto mostAttributes = parameters.size() + extraAttributes;
    auto refusal = StateChunk::Refusal::none;
    const auto chunk = StateChunk::read (data, sizeInBytes > 0 ? (std::size_t) sizeInBytes : 0, mostAttributes, refusal);

    if (refusal == StateChunk::Refusal::tooManyAttributes)
        juce::Logger::writeToLog (getName() + ": a saved state with more than " + juce::String (mostAttributes) +
                                  " attributes is not restored; the instrument keeps its settings");

    // An LV2 host learns nothing else of the restored values.
    const auto announce = [this]
    {
        if (wrapperType == wrapperType_LV2)
            announceAllParameters();
    };

    if (! chunk || chunk->getTag() != getName().toStdString())
    {
        announce();
        return;
    }

    for (int i = 0; i < (int) parameters.size(); ++i)
    {
        auto& parameter = *parameters.get (i);

        if (const auto* text = chunk->getAttribute (Parameter::makeSafeName (parameter.getName())))
            if (auto* event = restoringEvent (parameter, *text))
                parameters.scheduleEvent (event);
    }

    // Applied here and now, whether or not the set is paused.
    parameters.flushRealtimeEvents();
    stateRestored (*chunk);
    announce();
}

} // namespace tovrin
