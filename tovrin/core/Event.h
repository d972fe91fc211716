#pragma once

namespace tovrin
{

class Parameter;
class ParameterObserver;

// A change of one parameter on its way through a parameter set: applied and
// told to real-time observers by whoever drains the real-time queue, then
// told to the other observers on the dispatcher thread, then disposed.
class Event
{
public:
    Event (Parameter* parameter, double value, ParameterObserver* sender, bool isRealtime = true);
    virtual ~Event() = default;

    Event (const Event&) = delete;
    Event& operator= (const Event&) = delete;

    // Sets the parameter's raw value.
    virtual void apply();
    // Called after the event's last use, or when it is discarded unapplied.
    // Deletes the event; an event that is reused overrides this instead.
    virtual void dispose();

    Parameter* const parameter;
    double value;
    // True until the event was applied; a non-real-time event only visits
    // the non-real-time observers.
    bool isRealtime;
    // The observer on whose behalf the change is made: it is not told.
    ParameterObserver* sender;
};

} // namespace tovrin
