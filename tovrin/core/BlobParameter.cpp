/*
 * Shows a block of bytes as its size and leaves storing and replacing them to DataParameter.
 */
#include "tovrin/core/BlobParameter.h"

namespace tovrin
{

BlobParameter::BlobParameter (const std::string& name, const Bytes& initialBytes) : DataParameter (name, initialBytes)
{
}

std::string BlobParameter::getDisplayText() const
{
    // Read once, so the number and its singular or plural agree even if the bytes change
    // meanwhile.
    const size_t size = getByteCount();
    return std::to_string (size) + (size == 1 ? " byte" : " bytes");
}

void BlobParameter::setValue (const void* data, size_t size)
{
    replaceBytes (data, size);
}

const void* BlobParameter::getData() const
{
    return unprotectedBytes().data();
}

int BlobParameter::getDataSize() const
{
    return static_cast<int> (unprotectedBytes().size());
}

} // namespace tovrin
