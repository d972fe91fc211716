/*
 * Hands its value to the parameter's setScaledValue, which does the mapping.
 */
#include "tovrin/core/ScaledEvent.h"

#include "tovrin/core/Parameter.h"

namespace tovrin
{

void ScaledEvent::apply()
{
    parameter->setScaledValue (value);
}

} // namespace tovrin
