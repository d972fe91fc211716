#include "tovrin/ScaledEvent.h"

#include "tovrin/Parameter.h"

namespace tovrin
{

void ScaledEvent::apply()
{
    parameter->setScaledValue (value);
}

} // namespace tovrin
