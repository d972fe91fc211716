#pragma once

namespace tovrin
{

class Event;

// Something that accepts events; it takes ownership of each one.
class EventScheduler
{
public:
    virtual ~EventScheduler() = default;
    virtual void scheduleEvent (Event* event) = 0;
};

} // namespace tovrin
