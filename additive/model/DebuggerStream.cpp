#include "additive/model/DebuggerStream.h"

#include <streambuf>

namespace Additive
{

namespace
{
    /** A buffer that accepts no character. */
    class DiscardingBuffer : public std::streambuf
    {
    protected:
        int_type overflow (int_type) override { return traits_type::eof(); }
        std::streamsize xsputn (const char_type*, std::streamsize) override { return 0; }
    };

    /** Starts in the bad state, so insertions return at once without
        formatting anything. */
    class DiscardingStream : public std::ostream
    {
    public:
        DiscardingStream() : std::ostream (&buffer) { setstate (std::ios_base::badbit); }

    private:
        DiscardingBuffer buffer;
    };
}

std::ostream& getDebuggerStream()
{
    thread_local DiscardingStream stream;
    return stream;
}

} // namespace Additive
