#pragma once

#include "../TempFolder.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

/** Sample files for the loading tests: tones written through JUCE's own
    writers or libsndfile's, hand-made WAV bytes for what JUCE cannot write or for forged
    headers, a folder that cleans up after itself, and a logger that keeps
    what the load says. */
namespace SampleFiles
{
    /** A fresh folder under the temporary directory, removed with its
        contents when this goes. */
    class TempFolder
    {
    public:
        TempFolder()
            : folder (makeUniqueTempFolder ("murvane-sample-files"))
        {
            folder.createDirectory();
        }

        ~TempFolder() { folder.deleteRecursively(); }

        /** A file (or folder) in it; a relative name may go through
            subfolders, which are made. */
        juce::File file (const juce::String& relativeName) const
        {
            const auto f = folder.getChildFile (relativeName);
            f.getParentDirectory().createDirectory();
            return f;
        }

        const juce::File& get() const noexcept { return folder; }

        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

    private:
        juce::File folder;
    };

    /** Keeps every line written to JUCE's logger while it is installed
        (from any thread). */
    class CapturingLogger : public juce::Logger
    {
    public:
        CapturingLogger() { juce::Logger::setCurrentLogger (this); }
        ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

        juce::StringArray lines() const
        {
            const juce::ScopedLock sl (lock);
            return captured;
        }

        void clear()
        {
            const juce::ScopedLock sl (lock);
            captured.clear();
        }

    protected:
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            captured.add (message);
        }

    private:
        juce::CriticalSection lock;
        juce::StringArray captured;
    };

    /** The test tone: seconds of a sine of 440 Hz, amplitude 0.5, heard as
        that in every channel layout once the file is made mono. Stereo
        carries a 660 Hz sine of amplitude 0.3 in left and inverted in right,
        which their mean cancels; with more channels the others carry
        660 Hz, which taking the first leaves out. */
    inline juce::AudioBuffer<float> testTone (double sampleRate, double seconds, int channels)
    {
        const int frames = (int) std::lround (sampleRate * seconds);
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int i = 0; i < frames; ++i)
        {
            const double t = i / sampleRate;
            const double a = 0.5 * std::sin (2.0 * M_PI * 440.0 * t);
            const double b = 0.3 * std::sin (2.0 * M_PI * 660.0 * t);

            for (int c = 0; c < channels; ++c)
            {
                double x = c == 0 ? a : b;

                if (channels == 2)
                    x = c == 0 ? a + b : a - b;

                buffer.setSample (c, i, (float) x);
            }
        }

        return buffer;
    }

    /** Writes the buffer with one of JUCE's formats; false if the format
        refused the settings. */
    inline bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                               double sampleRate, int bitsPerSample, int qualityIndex = 0)
    {
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, qualityIndex));

        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** Writes the buffer with libsndfile in the given format (container and
        encoding, SF_FORMAT_...); false if libsndfile refused it. */
    inline bool writeWithSndfile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                                  int format)
    {
        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = audio.getNumChannels();
        info.format = format;

        SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

        if (out == nullptr)
            return false;

        std::vector<float> frames ((size_t) (audio.getNumSamples() * audio.getNumChannels()));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < audio.getNumChannels(); ++c)
                frames[(size_t) (i * audio.getNumChannels() + c)] = audio.getSample (c, i);

        const auto written = sf_writef_float (out, frames.data(), audio.getNumSamples());
        return sf_close (out) == 0 && written == audio.getNumSamples();
    }

    /** The interleaved frames of the buffer as little-endian PCM: signed
        integers of 16, 24 or 32 bits, unsigned bytes for 8 bits, or IEEE
        floats of 32 or 64 bits. */
    inline juce::MemoryBlock pcmBytes (const juce::AudioBuffer<float>& audio, int bitsPerSample, bool floatingPoint)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            for (int c = 0; c < audio.getNumChannels(); ++c)
            {
                const double x = audio.getSample (c, i);

                if (floatingPoint && bitsPerSample == 64)
                    out.writeDouble (x);
                else if (floatingPoint)
                    out.writeFloat ((float) x);
                else if (bitsPerSample == 8)
                    out.writeByte ((char) (juce::uint8) std::lround (128.0 + 127.0 * x));
                else
                {
                    const double full = std::ldexp (1.0, bitsPerSample - 1) - 1.0;
                    const auto v = (std::int64_t) std::llround (x * full);

                    for (int b = 0; b < bitsPerSample / 8; ++b)
                        out.writeByte ((char) ((v >> (8 * b)) & 0xff));
                }
            }
        }

        return out.getMemoryBlock();
    }

    /** A WAV file made byte by byte: RIFF header, a 16-byte "fmt " chunk
        and a "data" chunk. Samples of a depth that is no multiple of 8 take
        the whole bytes around them, as WAV stores them. Every field can be set to anything, sizes
        included; by default they are those of a correct file. */
    struct WavBytes
    {
        std::uint16_t formatTag = 1; // 1 integer PCM, 3 IEEE float
        std::uint16_t channels = 1;
        std::uint32_t sampleRate = 44100;
        std::uint16_t bitsPerSample = 16;
        juce::MemoryBlock data;

        /** The sizes the header claims; 0 means the true one. */
        std::uint32_t riffSize = 0;
        std::uint32_t dataSize = 0;

        static constexpr int headerSize = 44;

        juce::MemoryBlock bytes() const
        {
            const auto blockAlign = (std::uint16_t) (channels * ((bitsPerSample + 7) / 8));
            const auto trueDataSize = (std::uint32_t) data.getSize();

            juce::MemoryOutputStream out;
            out.write ("RIFF", 4);
            out.writeInt ((int) (riffSize != 0 ? riffSize : 36 + trueDataSize + (trueDataSize & 1)));
            out.write ("WAVE", 4);
            out.write ("fmt ", 4);
            out.writeInt (16);
            out.writeShort ((short) formatTag);
            out.writeShort ((short) channels);
            out.writeInt ((int) sampleRate);
            out.writeInt ((int) (sampleRate * blockAlign));
            out.writeShort ((short) blockAlign);
            out.writeShort ((short) bitsPerSample);
            out.write ("data", 4);
            out.writeInt ((int) (dataSize != 0 ? dataSize : trueDataSize));
            out << data;

            if ((trueDataSize & 1) != 0)
                out.writeByte (0);

            return out.getMemoryBlock();
        }

        bool writeTo (const juce::File& file) const
        {
            const auto block = bytes();
            return file.replaceWithData (block.getData(), block.getSize());
        }
    };
} // namespace SampleFiles
