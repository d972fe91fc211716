#pragma once

#include "tovrin/core/DataParameter.h"

namespace tovrin
{

// An opaque block of bytes, displayed as its size ("3 bytes").
class BlobParameter : public DataParameter
{
public:
    explicit BlobParameter (const std::string& name, const Bytes& initialBytes = {});

    using DataParameter::setValue;
    std::string getDisplayText() const override;
    void setValue (const void* data, size_t size) override;
    // The current bytes and their count. The address is valid only until the
    // next change is applied: on other threads while changes may be applied,
    // use copyBytes instead, which also keeps data and size together.
    virtual const void* getData() const;
    virtual int getDataSize() const;
};

} // namespace tovrin
