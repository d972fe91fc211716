#pragma once

#include <memory>

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// A parameter whose value is a block of bytes. Its numeric value stays 0, its
// scaled value is 0 and numeric changes have no effect.
//
// The bytes live behind an atomic pointer, so a change swaps whole buffers:
// a reader copies either the old or the new bytes, never a mix. A buffer
// taken out of the parameter is freed only after every reader that may still
// copy it has finished (retireBytes). exchangeBytes neither allocates nor
// frees nor waits, so the audio thread can apply a change with it.
class DataParameter : public Parameter
{
public:
    using Bytes = std::string;

    ~DataParameter() override;

    double getScaledValue() const override;
    void setValue (double newValue) override;
    void setScaledValue (double scaled) override;
    // Replaces the bytes with a copy of `size` bytes at `data` (none when
    // `data` is null) and calls notifyObservers, changed or not. Allocates
    // and may wait for readers: not for the audio thread.
    virtual void setValue (const void* data, size_t size) = 0;

    // Puts `bytes` in place and hands the previous buffer back in `bytes`,
    // then calls notifyObservers. `bytes` must not be null.
    void exchangeBytes (std::unique_ptr<Bytes>& bytes);
    // Frees a buffer that exchangeBytes handed back, once no reader can
    // still be copying it.
    void retireBytes (std::unique_ptr<Bytes> bytes) const;
    // A whole copy of the current bytes; safe against concurrent changes.
    Bytes copyBytes() const;
    size_t getByteCount() const;

protected:
    DataParameter (const std::string& name, const Bytes& initialBytes);

    // The allocating replacement behind setValue(const void*, size_t).
    void replaceBytes (const void* data, size_t size);
    // The current buffer, without protection against a concurrent change.
    const Bytes& unprotectedBytes() const;

private:
    class ReadScope;

    std::atomic<Bytes*> bytes;
    mutable std::atomic<int> activeReaders{ 0 };
};

} // namespace tovrin
