#pragma once

#include <cstddef>
#include <memory>

#include "tovrin/core/DataParameter.h"
#include "tovrin/core/Event.h"

namespace tovrin
{

// New bytes for a data parameter. The event keeps its own copy of the bytes,
// made by the thread that creates it. Applying swaps that buffer with the
// parameter's, so the applying thread neither allocates nor frees; the old
// bytes travel on inside the event and are freed with it on the dispatcher
// thread, once no reader copies them any more.
class DataEvent : public Event
{
public:
    DataEvent (DataParameter* parameter, const void* data, size_t size, ParameterObserver* sender);
    ~DataEvent() override;

    void apply() override;

    DataParameter* const dataParameter;
    const size_t dataSize;

private:
    std::unique_ptr<DataParameter::Bytes> bytes;
    bool holdsReplacedBytes = false;
};

} // namespace tovrin
