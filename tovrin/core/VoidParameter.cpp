/*
 * Both setters discard their argument, so a write through them leaves nothing to read back: the
 * scaled value is constant.
 */
#include "tovrin/core/VoidParameter.h"

namespace tovrin
{

VoidParameter::VoidParameter (const std::string& name) : Parameter (name, 0.0, 1.0, 0.0) {}

std::string VoidParameter::getDisplayText() const
{
    return {};
}

double VoidParameter::getScaledValue() const
{
    return 0.0;
}

void VoidParameter::setValue (double) {}

void VoidParameter::setScaledValue (double) {}

} // namespace tovrin
