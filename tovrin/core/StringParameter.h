#pragma once

#include "tovrin/core/DataParameter.h"

namespace tovrin
{

// A text (UTF-8 bytes, any byte values, no terminator needed). Its display
// text is the text itself.
class StringParameter : public DataParameter
{
public:
    explicit StringParameter (const std::string& name, const std::string& defaultText = {});

    using DataParameter::setValue;
    std::string getDisplayText() const override;

    /** The text itself, whatever the number: a text has no numbers, and a
        host asking for the text of its value shows this. */
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setValue (const void* data, size_t size) override;
};

} // namespace tovrin
