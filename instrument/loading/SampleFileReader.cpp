#include "instrument/loading/SampleFileReader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>
#include <system_error>

namespace
{
    /** Samples (frames times channels) the read buffer holds: 256 KB. */
    constexpr int bufferSamples = 1 << 16;

    /** The most sample frames a compressed encoding is taken to decode from
        one byte of its source. Lossless and lossy codecs stay far below it for
        real recordings. */
    constexpr std::int64_t maxFramesPerCompressedByte = 64;

    // userData is the reader's source, handed to sf_open_virtual() in openStream(); it has to live
    // as long as the libsndfile handle.
    juce::InputStream& streamOf (void* userData) { return *static_cast<juce::InputStream*> (userData); }

    sf_count_t getLength (void* userData) { return (sf_count_t) streamOf (userData).getTotalLength(); }

    sf_count_t tell (void* userData) { return (sf_count_t) streamOf (userData).getPosition(); }

    sf_count_t seek (sf_count_t offset, int whence, void* userData)
    {
        auto& in = streamOf (userData);
        // SEEK_SET counts from 0. In a stream of 1000 bytes, SEEK_END with an offset of -128 leads
        // to 872.
        const std::int64_t base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength() : 0;
        in.setPosition (base + offset);
        // Reports where the stream really stands, which may differ from the position asked for.
        return (sf_count_t) in.getPosition();
    }

    sf_count_t readBytes (void* destination, sf_count_t count, void* userData)
    {
        auto& in = streamOf (userData);
        auto* bytes = static_cast<char*> (destination);
        sf_count_t done = 0;

        // A stream may deliver less than asked and takes its count as an int, so reading goes on
        // until count is reached or nothing more comes.
        while (done < count)
        {
            const int n = in.read (bytes + done, (int) std::min<sf_count_t> (count - done, INT_MAX));

            if (n <= 0)
                break;

            done += n;
        }

        return done;
    }

    // Fills the write slot of the callback table; the file is opened for reading only.
    sf_count_t writeNothing (const void*, sf_count_t, void*) { return 0; }

    /** Bytes per sample of the uncompressed encodings; 0 for the others.
        FLAC names its integer depth as the encoding, but compresses it. */
    int bytesPerUncompressedSample (int format)
    {
        // Without this, a 16-bit mono FLAC of 1000 bytes would be capped at 500 frames, though it
        // may decode to more.
        if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
            return 0;

        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW:
                return 1;
            case SF_FORMAT_PCM_16:
                return 2;
            case SF_FORMAT_PCM_24:
                return 3;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:
                return 4;
            case SF_FORMAT_DOUBLE:
                return 8;
            default:
                return 0;
        }
    }

    /** Why a path could not be looked at or opened, from the system's error
        number. */
    juce::String reasonForError (int error)
    {
        switch (error)
        {
            case ENOENT:
            case ENOTDIR:
                return "the file does not exist";
            case EACCES:
            case EPERM:
                return "permission to read it is denied";
            case ELOOP:
                return "its path is a loop of symbolic links";
            case ENAMETOOLONG:
                return "its path is too long";
            case ENXIO: // a socket or a driverless device put in the file's place
                return "it is not a regular file";
            default:
                return "it can not be opened (" + juce::String (std::generic_category().message (error)) + ")";
        }
    }

    /** Why what the path names is no sample file: empty for a regular file.
        A pipe or a device could keep a read waiting for ever, and a folder
        holds no audio of its own. */
    juce::String reasonForKind (mode_t mode)
    {
        if (S_ISREG (mode))
            return {};

        if (S_ISDIR (mode))
            return "it is a folder";

        if (S_ISFIFO (mode))
            return "it is a pipe, not a regular file";

        if (S_ISCHR (mode))
            return "it is a character device, not a regular file";

        if (S_ISBLK (mode))
            return "it is a block device, not a regular file";

        if (S_ISSOCK (mode))
            return "it is a socket, not a regular file";

        return "it is not a regular file";
    }

    /** A regular file opened for reading, or why there is none. */
    struct RegularFile
    {
        int descriptor = -1; ///< the caller's to close; -1 when refused
        std::int64_t size = 0;
        juce::String failure;
    };

    /** Opens the path if it names a regular file, without ever waiting on
        what it names. */
    RegularFile openRegularFile (const juce::String& path)
    {
        struct stat status {};

        if (::stat (path.toRawUTF8(), &status) != 0)
            return { -1, 0, reasonForError (errno) };

        if (auto refused = reasonForKind (status.st_mode); refused.isNotEmpty())
            return { -1, 0, refused };

        // The path may name something else by now: opening without blocking
        // returns at once even for a pipe nobody writes, and the descriptor's
        // own kind decides.
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd < 0)
            return { -1, 0, reasonForError (errno) };

        auto failure = ::fstat (fd, &status) == 0 ? reasonForKind (status.st_mode) : reasonForError (errno);

        if (failure.isEmpty())
        {
            // The file is read the ordinary way from here on.
            const int flags = ::fcntl (fd, F_GETFL);

            if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
                failure = reasonForError (errno);
        }

        if (failure.isNotEmpty())
        {
            ::close (fd);
            return { -1, 0, failure };
        }

        return { fd, (std::int64_t) status.st_size, {} };
    }

    std::mutex readHookLock;
    std::function<void()> readHook;

    std::function<void()> currentReadHook()
    {
        const std::lock_guard<std::mutex> guard (readHookLock);
        return readHook;
    }

    // Unlike above, FLAC keeps its depth here, so that the copy of a 16-bit FLAC is made at 16
    // bits. 0 means the encoding names no integer depth.
    int integerBits (int format)
    {
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
                return 8;
            case SF_FORMAT_PCM_16:
                return 16;
            case SF_FORMAT_PCM_24:
                return 24;
            case SF_FORMAT_PCM_32:
                return 32;
            default:
                return 0;
        }
    }
}

SampleFileReader::SampleFileReader (std::unique_ptr<juce::InputStream> stream)
    : source (std::move (stream))
{
}

SampleFileReader::SampleFileReader (int fileDescriptor)
    : descriptor (fileDescriptor)
{
}

SampleFileReader::~SampleFileReader()
{
    if (file != nullptr)
        sf_close (file);

    if (descriptor >= 0)
        ::close (descriptor);
}

SampleFileReader::Opened SampleFileReader::open (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return { nullptr, "the path is not absolute" };

    const auto regular = openRegularFile (juce::File (path).getFullPathName());

    if (regular.descriptor < 0)
        return { nullptr, regular.failure };

    std::unique_ptr<SampleFileReader> reader (new SampleFileReader (regular.descriptor));

    // As for a stream, a zeroed SF_INFO leaves the format to the content. The
    // reader keeps the descriptor and closes it itself.
    SF_INFO info {};
    reader->file = sf_open_fd (regular.descriptor, SFM_READ, &info, SF_FALSE);

    if (auto refused = reader->accept (info, regular.size); refused.isNotEmpty())
        return { nullptr, refused };

    return { std::move (reader), {} };
}

SampleFileReader::Opened SampleFileReader::openMemory (const void* data, std::size_t size)
{
    // The bytes are not copied (false): the caller keeps them alive and unchanged as long as the
    // reader is used.
    return openStream (std::make_unique<juce::MemoryInputStream> (data, size, false));
}

SampleFileReader::Opened SampleFileReader::openStream (std::unique_ptr<juce::InputStream> stream)
{
    const std::int64_t sourceSize = std::max<std::int64_t> (stream->getTotalLength(), 0);
    std::unique_ptr<SampleFileReader> reader (new SampleFileReader (std::move (stream)));

    SF_VIRTUAL_IO io {};
    io.get_filelen = getLength;
    io.seek = seek;
    io.read = readBytes;
    io.write = writeNothing;
    io.tell = tell;

    // libsndfile finds the format from the content: a zeroed SF_INFO leaves
    // it to guess.
    SF_INFO info {};
    reader->file = sf_open_virtual (&io, SFM_READ, &info, reader->source.get());

    if (auto refused = reader->accept (info, sourceSize); refused.isNotEmpty())
        return { nullptr, refused };

    return { std::move (reader), {} };
}

juce::String SampleFileReader::accept (const SF_INFO& info, std::int64_t sourceSize)
{
    if (file == nullptr)
        return "no audio format reads it";

    if (! (info.samplerate >= minSampleRate && info.samplerate <= maxSampleRate))
        return "its sample rate is not usable";

    if (info.channels < 1 || info.channels > maxChannels)
        return "its number of channels is not usable";

    if (info.frames > maxFrames)
        return "it is too long";

    const int sampleBytes = bytesPerUncompressedSample (info.format);
    const std::int64_t framesTheSourceCanHold = sampleBytes > 0 ? sourceSize / (sampleBytes * info.channels)
                                                                : sourceSize * maxFramesPerCompressedByte;

    numFrames = std::min<std::int64_t> (info.frames, framesTheSourceCanHold);

    if (numFrames <= 0)
        return "it holds no audio";

    sampleRate = info.samplerate;
    numChannels = info.channels;
    format = info.format;
    bitsPerSample = integerBits (info.format);
    interleaved.resize ((size_t) std::max (bufferSamples, info.channels));
    return {};
}

juce::String SampleFileReader::getFormatName() const
{
    SF_FORMAT_INFO info {};
    // Only the container type is looked up, not the encoding; the query goes to the library itself
    // and needs no open file.
    info.format = format & SF_FORMAT_TYPEMASK;

    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) != 0 || info.name == nullptr)
        return {};

    return juce::String::fromUTF8 (info.name);
}

void SampleFileReader::setReadHookForTesting (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> guard (readHookLock);
    readHook = std::move (hook);
}

int SampleFileReader::read (float* const* channels, int numOutputs, int maxFramesToRead)
{
    if (const auto hook = currentReadHook())
        hook();

    const int outputs = std::min (numOutputs, numChannels);
    const int chunkFrames = (int) interleaved.size() / numChannels;
    int done = 0;

    while (done < maxFramesToRead && position < numFrames)
    {
        const auto wanted = (sf_count_t) std::min<std::int64_t> ({ chunkFrames, maxFramesToRead - done, numFrames - position });
        const auto got = (int) sf_readf_float (file, interleaved.data(), wanted);

        if (got <= 0)
            break;

        for (int c = 0; c < outputs; ++c)
        {
            const float* from = interleaved.data() + c;
            float* to = channels[c] + done;

            for (int i = 0; i < got; ++i)
            {
                // A damaged source may decode to anything; callers need numbers.
                const float x = from[(size_t) i * (size_t) numChannels];
                to[i] = std::isfinite (x) ? x : 0.0f;
            }
        }

        done += got;
        position += got;

        if (got < wanted)
            break;
    }

    return done;
}

// Has no say in opening: openStream() goes by the content, so a file with another extension may
// still open.
juce::String SampleFileReader::getWildcard()
{
    return "*.wav;*.wave;*.bwf;*.w64;*.rf64;*.aif;*.aiff;*.aifc;*.caf;*.flac;*.ogg;*.oga;*.opus;*.mp3";
}
