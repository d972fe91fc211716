/*
 * Stores a text as raw bytes through its data base class; both display calls read those bytes
 * back, so neither formats a number.
 */
#include "tovrin/core/StringParameter.h"

namespace tovrin
{

StringParameter::StringParameter (const std::string& name, const std::string& defaultText)
    : DataParameter (name, defaultText)
{
}

std::string StringParameter::getDisplayText() const
{
    return copyBytes();
}

std::string StringParameter::getDisplayTextForScaledValue (double) const
{
    return getDisplayText();
}

void StringParameter::setValue (const void* data, size_t size)
{
    replaceBytes (data, size);
}

} // namespace tovrin
