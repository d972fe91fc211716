/*
 * By default a change writes its raw value into the parameter, and disposal deletes the event, so
 * it must come from new.
 */
#include "tovrin/core/Event.h"

#include "tovrin/core/Parameter.h"

namespace tovrin
{

Event::Event (Parameter* changed, double newValue, ParameterObserver* changedBy, bool realtime)
    : parameter (changed),
      value (newValue),
      isRealtime (realtime),
      sender (changedBy)
{
}

void Event::apply()
{
    parameter->setValue (value);
}

void Event::dispose()
{
    delete this;
}

} // namespace tovrin
