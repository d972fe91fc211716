#include "tovrin/core/DataEvent.h"

namespace tovrin
{

DataEvent::DataEvent (DataParameter* changed, const void* data, size_t size, ParameterObserver* changedBy)
    : Event (changed, 0.0, changedBy),
      dataParameter (changed),
      dataSize (data != nullptr ? size : 0),
      bytes (std::make_unique<DataParameter::Bytes>())
{
    if (dataSize != 0)
        bytes->assign (static_cast<const char*> (data), dataSize);
}

DataEvent::~DataEvent()
{
    // Bytes that were in the parameter may still be copied by a reader.
    if (holdsReplacedBytes)
        dataParameter->retireBytes (std::move (bytes));
}

void DataEvent::apply()
{
    if (holdsReplacedBytes)
        return; // already applied: the buffer is the parameter's old one
    dataParameter->exchangeBytes (bytes);
    holdsReplacedBytes = true;
}

} // namespace tovrin
