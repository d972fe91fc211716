#include "tovrin/core/DataParameter.h"

#include <thread>

namespace tovrin
{

// Counts a reader for the time it copies the current buffer. The count is
// raised before the pointer is read and retireBytes reads it after the
// pointer was swapped, both sequentially consistent: a reader that may hold
// the old buffer is always seen.
class DataParameter::ReadScope
{
public:
    explicit ReadScope (const DataParameter& read) : parameter (read)
    {
        parameter.activeReaders.fetch_add (1, std::memory_order_seq_cst);
    }
    ~ReadScope() { parameter.activeReaders.fetch_sub (1, std::memory_order_release); }
    ReadScope (const ReadScope&) = delete;
    ReadScope& operator= (const ReadScope&) = delete;

private:
    const DataParameter& parameter;
};

DataParameter::DataParameter (const std::string& name, const Bytes& initialBytes)
    : Parameter (name, 0.0, 1.0, 0.0),
      bytes (new Bytes (initialBytes))
{
}

DataParameter::~DataParameter()
{
    delete bytes.load (std::memory_order_acquire);
}

double DataParameter::getScaledValue() const
{
    return 0.0;
}

void DataParameter::setValue (double) {}

void DataParameter::setScaledValue (double) {}

void DataParameter::exchangeBytes (std::unique_ptr<Bytes>& replacement)
{
    replacement.reset (bytes.exchange (replacement.release(), std::memory_order_seq_cst));
    notifyObservers();
}

void DataParameter::retireBytes (std::unique_ptr<Bytes> retired) const
{
    if (retired == nullptr)
        return;
    while (activeReaders.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    retired.reset();
}

DataParameter::Bytes DataParameter::copyBytes() const
{
    ReadScope scope (*this);
    return *bytes.load (std::memory_order_seq_cst);
}

size_t DataParameter::getByteCount() const
{
    ReadScope scope (*this);
    return bytes.load (std::memory_order_seq_cst)->size();
}

void DataParameter::replaceBytes (const void* data, size_t size)
{
    auto replacement = std::make_unique<Bytes>();
    if (data != nullptr)
        replacement->assign (static_cast<const char*> (data), size);
    exchangeBytes (replacement);
    retireBytes (std::move (replacement));
}

const DataParameter::Bytes& DataParameter::unprotectedBytes() const
{
    return *bytes.load (std::memory_order_acquire);
}

} // namespace tovrin
