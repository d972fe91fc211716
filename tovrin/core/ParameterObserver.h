#pragma once

namespace tovrin
{

class Parameter;

// Something that wants to hear about changes of a parameter. A real-time
// observer is told on the thread that applies the change (the audio thread
// while the plug-in runs); the others are told on the parameter set's
// dispatcher thread. An observer is never told of a change it made itself.
class ParameterObserver
{
public:
    virtual ~ParameterObserver() = default;
    virtual bool isRealtimePriority() const = 0;
    virtual void onParameterUpdated (const Parameter* parameter) = 0;
};

} // namespace tovrin
