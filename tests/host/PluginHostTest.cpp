// Loads the built plug-in binaries the way a DAW does, through JUCE's VST3,
// LV2 and VST2 hosting, and checks what the host sees.

#include "../TempFolder.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
    struct Format
    {
        const char* name;      // JUCE's name of the plug-in format
        const char* location;  // what the format finds the plug-in by
        int inputs;            // audio input channels the host sees
    };

    std::ostream& operator<< (std::ostream& out, const Format& format) { return out << format.name; }

    class PluginHost : public testing::TestWithParam<Format>
    {
    protected:
        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 512;

        void SetUp() override
        {
            formats.addDefaultFormats();

            for (auto* f : formats.getFormats())
                if (f->getName() == GetParam().name)
                    format = f;

            ASSERT_NE (format, nullptr) << "JUCE was built without hosting " << GetParam().name;

            juce::String location = GetParam().location;

            // LV2 plug-ins are found by URI once the folder holding the bundle is searched.
            if (format->getName() == "LV2")
                format->searchPathsForPlugins (juce::FileSearchPath (juce::File (MURVANE_LV2_BUNDLE).getParentDirectory().getFullPathName()), false);

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, location);
            ASSERT_EQ (found.size(), 1) << "no plug-in found at " << location;
            description = *found[0];

            juce::String error;
            instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
            ASSERT_NE (instance, nullptr) << error;
        }

        void TearDown() override
        {
            if (instance != nullptr)
                instance->releaseResources();
        }

        /** Renders one block with the given MIDI; the input channels carry noise. */
        juce::AudioBuffer<float> render (juce::MidiBuffer midi)
        {
            const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, blockSize);
            juce::Random random (1);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            instance->processBlock (buffer, midi);
            return buffer;
        }

        juce::AudioPluginFormatManager formats;
        juce::AudioPluginFormat* format = nullptr;
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    TEST_P (PluginHost, SeesTheInstrumentsIdentity)
    {
        // JUCE's VST2 host names a plug-in after its file and shows the
        // effect's own name as the descriptive name.
        const bool isVst2 = format->getName() == "VST";
        EXPECT_EQ (isVst2 ? description.descriptiveName : description.name, "Murvane");
        EXPECT_EQ (description.manufacturerName, "Nembrisk");
        EXPECT_TRUE (description.isInstrument);

        // LV2 descriptions carry no version; VST2 versions have four parts.
        if (format->getName() == "VST3")
        {
            EXPECT_EQ (description.version, "1.0.3");
        }
        else if (isVst2)
        {
            EXPECT_EQ (description.version, "1.0.3.0");
        }

        EXPECT_EQ (instance->getName(), "Murvane");
        EXPECT_TRUE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
        EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
        EXPECT_EQ (instance->getTotalNumInputChannels(), GetParam().inputs);
        EXPECT_EQ (instance->getMainBusNumInputChannels(), GetParam().inputs);
        EXPECT_EQ (instance->getLatencySamples(), 0);
    }

    TEST_P (PluginHost, RendersNotesWithoutErrorAndIgnoresItsInput)
    {
        instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), 2, sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);

        juce::MidiBuffer notesOn;
        for (int note : { 48, 60, 69, 81 })
            notesOn.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), note);

        juce::MidiBuffer notesOff;
        for (int note : { 48, 60, 69, 81 })
            notesOff.addEvent (juce::MidiMessage::noteOff (1, note), 100 + note);

        // Without a sample every note is silent, and no input reaches the output.
        for (auto midi : { notesOn, juce::MidiBuffer(), notesOff, juce::MidiBuffer() })
        {
            const auto out = render (midi);
            for (int c = 0; c < instance->getTotalNumOutputChannels(); ++c)
                EXPECT_EQ (out.getMagnitude (c, 0, blockSize), 0.0f) << "channel " << c;
        }
    }

    /** A steady 440 Hz tone, one second of 16-bit mono PCM at 44.1 kHz, as a
        WAV file written byte by byte: the host has no audio file writers. */
    juce::File writeToneWav (const juce::File& folder, int frames = 44100, const juce::String& name = "tone 440.wav",
                             double frequency = 440.0)
    {
        juce::MemoryOutputStream data;

        for (int i = 0; i < frames; ++i)
            data.writeShort ((short) std::lround (16000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0)));

        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        wav.writeInt (36 + (int) data.getDataSize());
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);        // PCM
        wav.writeShort (1);        // mono
        wav.writeInt (44100);
        wav.writeInt (44100 * 2);  // bytes per second
        wav.writeShort (2);        // bytes per frame
        wav.writeShort (16);
        wav.write ("data", 4);
        wav.writeInt ((int) data.getDataSize());
        wav << data.getMemoryBlock();

        const auto file = folder.getChildFile (name);
        file.replaceWithData (wav.getData(), wav.getDataSize());
        return file;
    }

    /** The instrument's own state chunk naming a sample. */
    juce::MemoryBlock chunkNaming (const juce::File& sample, double pitch)
    {
        const auto text = "<Murvane SamplePitch=\"" + juce::String (pitch) + "\" FrequencyResolution=\""
                        + juce::String (0.8 * pitch) + "\" LastSamplePath=\"" + sample.getFullPathName()
                        + "\" Reverse=\"0\"/>";
        juce::MemoryOutputStream chunk;
        chunk.writeInt (0x21324356);
        chunk.writeInt ((int) text.getNumBytesAsUTF8());
        chunk.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        chunk.writeByte (0);
        return chunk.getMemoryBlock();
    }

    /** bytes with the instrument's chunk in it replaced by chunk; empty if
        bytes hold none. */
    juce::MemoryBlock replaceChunk (const juce::MemoryBlock& bytes, const juce::MemoryBlock& chunk)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const std::string_view view (data, bytes.getSize());
        const auto at = view.find ("VC2!");

        if (at == std::string_view::npos || at + 8 > view.size())
            return {};

        const auto oldLength = 8 + (size_t) juce::ByteOrder::littleEndianInt (data + at + 4) + 1;
        juce::MemoryBlock result (data, at);
        result.append (chunk.getData(), chunk.getSize());
        result.append (data + at + oldLength, view.size() - at - oldLength);
        return result;
    }

    /** What a host saved for a fresh instance, with the instrument's chunk in
        it naming a sample: the project a user would reopen. Each format wraps
        the chunk its own way. */
    juce::MemoryBlock hostStateNaming (juce::AudioPluginInstance& plugin, const juce::String& format,
                                       const juce::File& sample, double pitch)
    {
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);
        const auto chunk = chunkNaming (sample, pitch);

        if (format == "VST")
        {
            // An fxb bank: the chunk ends it, after its big-endian size; the
            // bank's size after its first eight bytes leads it.
            auto state = replaceChunk (saved, chunk);
            auto* bytes = static_cast<char*> (state.getData());
            auto writeBigEndian = [] (char* at, size_t value)
            {
                for (int i = 3; i >= 0; --i, value >>= 8)
                    at[i] = (char) (value & 0xff);
            };
            writeBigEndian (bytes + 4, state.getSize() - 8);
            writeBigEndian (bytes + state.getSize() - chunk.getSize() - 4, chunk.getSize());
            return state;
        }

        auto reencode = [&] (const juce::String& encoded)
        {
            juce::MemoryBlock decoded;
            decoded.fromBase64Encoding (encoded);
            return replaceChunk (decoded, chunk).toBase64Encoding();
        };

        if (format == "VST3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            auto* component = xml->getChildByName ("IComponent");
            const auto encoded = component->getAllSubText();
            component->deleteAllTextElements();
            component->addTextElement (reencode (encoded));
            juce::MemoryBlock state;
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
            return state;
        }

        // LV2: a Turtle preset whose state string is the chunk, encoded.
        const auto text = saved.toString();
        const auto start = text.indexOf ("StateString> \"") + 14;
        const auto end = text.indexOf (start, "\"");
        const auto state = text.substring (0, start) + reencode (text.substring (start, end)) + text.substring (end);
        return juce::MemoryBlock (state.toRawUTF8(), state.getNumBytesAsUTF8());
    }

    /** Frequency from the rising zero crossings of x from sample from on. */
    double measureFrequency (const std::vector<float>& x, size_t from, double rate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (size_t i = from + 1; i < x.size(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double t = (double) i - 1.0 + x[i - 1] / (x[i - 1] - x[i]);
                if (crossings++ == 0)
                    first = t;
                last = t;
            }
        }

        return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
    }

    /** A host test with the 440 Hz tone on disk, and helpers to play it. */
    class PluginHostWithSample : public PluginHost
    {
    protected:
        void SetUp() override
        {
            PluginHost::SetUp();
            folder = makeUniqueTempFolder ("murvane-host-sample");
            ASSERT_TRUE (folder.createDirectory());
            wav = writeToneWav (folder);
        }

        void TearDown() override
        {
            PluginHost::TearDown();
            folder.deleteRecursively();
        }

        void prepare (double rate, int maximumBlockSize)
        {
            instance->releaseResources();
            instance->setPlayConfigDetails (instance->getTotalNumInputChannels(), 2, rate, maximumBlockSize);
            instance->prepareToPlay (rate, maximumBlockSize);
        }

        /** Restores a project that names the tone, pitch 440 Hz. */
        void loadTone()
        {
            const auto state = hostStateNaming (*instance, format->getName(), wav, 440.0);
            ASSERT_FALSE (state.isEmpty());
            instance->setStateInformation (state.getData(), (int) state.getSize());
        }

        /** Renders channel 0 of one block of n samples; the inputs carry noise. */
        std::vector<float> renderBlock (int n, const juce::MidiBuffer& midi)
        {
            const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
            juce::AudioBuffer<float> buffer (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            juce::MidiBuffer events (midi);
            instance->processBlock (buffer, events);
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
        }

        /** Plays note for numBlocks blocks of n samples, releases it and
            renders on until it has faded; returns the held part. */
        std::vector<float> playNote (int note, int n, int numBlocks)
        {
            std::vector<float> out;

            for (int block = 0; block < numBlocks + 4; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
                if (block == numBlocks)
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

                const auto samples = renderBlock (n, midi);
                if (block < numBlocks)
                    out.insert (out.end(), samples.begin(), samples.end());
            }

            return out;
        }

        static bool allFinite (const std::vector<float>& x)
        {
            return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v) && std::abs (v) < 8.0f; });
        }

        juce::File folder, wav;
        juce::Random random { 11 };
    };

    TEST_P (PluginHostWithSample, PlaysARestoredSampleAtEachNotesPitch)
    {
        prepare (sampleRate, blockSize);
        loadTone();

        for (int note : { 69, 81 })
        {
            const auto out = playNote (note, blockSize, 20);
            const double expected = note == 69 ? 440.0 : 880.0;
            EXPECT_NEAR (measureFrequency (out, 2048, sampleRate), expected, expected * 0.002) << "note " << note;
            EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.2f) << "note " << note;
        }
    }

    /** A pipe fed the bytes of a file one every 10 ms for as long as it
        lives, as a slow writer would; the feeder holds a read end open too,
        so that its own open never waits. */
    class FedPipe
    {
    public:
        FedPipe (const juce::File& pipe, const juce::File& source)
        {
            EXPECT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
            readEnd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
            source.loadFileAsData (bytes);
            feeder = std::thread ([this, path = pipe.getFullPathName()]
            {
                const int out = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK);

                for (size_t i = 0; out >= 0 && i < bytes.getSize() && ! stop; ++i)
                {
                    [[maybe_unused]] const auto written = ::write (out, static_cast<const char*> (bytes.getData()) + i, 1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }

                if (out >= 0)
                    ::close (out);
            });
        }

        ~FedPipe()
        {
            stop = true;
            feeder.join();

            if (readEnd >= 0)
                ::close (readEnd);
        }

    private:
        juce::MemoryBlock bytes;
        int readEnd = -1;
        std::atomic<bool> stop { false };
        std::thread feeder;
    };

    // A project may name anything: a pipe nobody writes (whose open would
    // wait for ever), one fed a WAV a byte every 10 ms, a device, a folder,
    // nothing. Each restore returns at once, before the host plays and while
    // it plays a held note on its audio thread; the instrument plays on, and
    // the next project's sample loads.
    TEST_P (PluginHostWithSample, AProjectNamingWhatIsNoSampleFileRestoresAndALaterOneLoads)
    {
        const auto pipe = folder.getChildFile ("pipe.wav");
        const auto fed = folder.getChildFile ("fed.wav");
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        const FedPipe feeding (fed, wav);

        for (const bool playing : { false, true })
        {
            for (const auto& named : { pipe, fed, juce::File ("/dev/zero"), folder, folder.getChildFile ("gone.wav") })
            {
                SCOPED_TRACE (named.getFullPathName() + (playing ? ", while playing" : ", before playing"));
                prepare (sampleRate, blockSize);
                loadTone();
                const auto state = hostStateNaming (*instance, format->getName(), named, 440.0);
                ASSERT_FALSE (state.isEmpty());

                // As JUCE's players do, the audio thread takes the callback
                // lock around each block (JUCE's LV2 host takes it around a
                // restore too).
                std::atomic<bool> stop { false }, clean { true };
                std::thread audio;

                if (playing)
                {
                    audio = std::thread ([&]
                    {
                        for (int block = 0; ! stop; ++block)
                        {
                            juce::MidiBuffer midi;
                            if (block % 40 == 0)
                                midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);

                            const juce::ScopedLock sl (instance->getCallbackLock());
                            if (! allFinite (renderBlock (blockSize, midi)))
                                clean = false;
                        }
                    });
                }

                const auto start = std::chrono::steady_clock::now();
                instance->setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 1.0);

                if (playing)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    stop = true;
                    audio.join();
                }

                EXPECT_TRUE (clean);
                EXPECT_TRUE (allFinite (playNote (69, blockSize, 4)));

                // Stopped again, the host opens the next project, which loads.
                prepare (sampleRate, blockSize);
                loadTone();
                const auto out = playNote (69, blockSize, 20);
                EXPECT_NEAR (measureFrequency (out, 2048, sampleRate), 440.0, 440.0 * 0.002);
            }
        }
    }

    TEST_P (PluginHostWithSample, KeepsThePitchWhenTheSampleRateChanges)
    {
        prepare (sampleRate, blockSize);
        loadTone();

        for (double rate : { 44100.0, 96000.0, 22050.0 })
        {
            prepare (rate, blockSize);
            const auto out = playNote (69, blockSize, (int) (0.25 * rate) / blockSize);
            EXPECT_NEAR (measureFrequency (out, 2048, rate), 440.0, 440.0 * 0.002) << rate << " Hz";
        }
    }

    TEST_P (PluginHostWithSample, TakesAnyBlockSizeFromCallToCall)
    {
        prepare (sampleRate, 8192);
        loadTone();

        std::vector<float> out;
        for (int call = 0; call < 200; ++call)
        {
            const int n = call % 50 == 0 ? 8192 : call % 7 == 0 ? 1 : 1 + random.nextInt (8192);
            juce::MidiBuffer midi;
            if (call % 10 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + call % 24, 0.8f), random.nextInt (n));
            if (call % 10 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (call - 5) % 24), random.nextInt (n));

            const auto samples = renderBlock (n, midi);
            out.insert (out.end(), samples.begin(), samples.end());
        }

        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.1f);
    }

    TEST_P (PluginHostWithSample, BypassedItFadesToSilenceAndReleasesNotes)
    {
        auto* bypass = instance->getBypassParameter();
        if (bypass == nullptr)
            GTEST_SKIP() << "the host gives " << format->getName() << " plug-ins no bypass switch";

        prepare (sampleRate, blockSize);
        loadTone();

        juce::MidiBuffer on, off, none;
        on.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, 69), 10);

        renderBlock (blockSize, on);
        const auto sounding = renderBlock (blockSize, none);
        ASSERT_GT (*std::max_element (sounding.begin(), sounding.end()), 0.2f);

        // Bypassed: the note fades out within 5 ms and all is silent after,
        // though the inputs carry noise, and the note-off still ends the note.
        bypass->setValueNotifyingHost (1.0f);
        int fadeLength = 221;
        for (const auto* midi : { &none, &off, &none })
        {
            const auto samples = renderBlock (blockSize, *midi);
            EXPECT_EQ (*std::max_element (samples.begin() + fadeLength, samples.end()), 0.0f);
            fadeLength = 0;
        }

        bypass->setValueNotifyingHost (0.0f);
        renderBlock (blockSize, none);
        const auto after = renderBlock (blockSize, none);
        EXPECT_EQ (*std::max_element (after.begin(), after.end()), 0.0f) << "a note released while bypassed hangs";
    }

    TEST_P (PluginHostWithSample, SavesAndRestoresWhileAnotherThreadRenders)
    {
        prepare (sampleRate, blockSize);
        loadTone();

        std::atomic<bool> stop { false }, clean { true };
        std::thread audio ([&]
        {
            for (int block = 0; ! stop; ++block)
            {
                juce::MidiBuffer midi;
                if (block % 16 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
                if (block % 16 == 8)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);

                // As a JUCE host's audio thread does: JUCE's hosting takes the
                // same lock around a restore.
                const juce::ScopedLock sl (instance->getCallbackLock());
                if (! allFinite (renderBlock (blockSize, midi)))
                    clean = false;
            }
        });

        for (int i = 0; i < 4; ++i)
        {
            juce::MemoryBlock saved;
            instance->getStateInformation (saved);
            instance->setStateInformation (saved.getData(), (int) saved.getSize());
            loadTone();
        }

        stop = true;
        audio.join();
        EXPECT_TRUE (clean);

        // Restores while the host plays load in the background; one made
        // before it plays again is there for the first note.
        prepare (sampleRate, blockSize);
        loadTone();
        const auto out = playNote (69, blockSize, 20);
        EXPECT_NEAR (measureFrequency (out, 2048, sampleRate), 440.0, 440.0 * 0.002);
    }

    TEST_P (PluginHostWithSample, ARestoreWhileTheHostPlaysReturnsAtOnceAndTheOldSoundPlaysOn)
    {
        prepare (sampleRate, blockSize);
        loadTone();

        // 20 s analysed at 30 Hz: over a second of work.
        const auto longWav = writeToneWav (folder, 20 * 44100, "long 220.wav", 220.0);
        const auto state = hostStateNaming (*instance, format->getName(), longWav, 37.5);
        ASSERT_FALSE (state.isEmpty());

        // The audio thread holds a note, taking the callback lock around each
        // block as JUCE's players do (JUCE's LV2 host takes it around a
        // restore too).
        std::atomic<bool> stop { false }, restored { false };
        std::atomic<int> blocksAfter { 0 };
        std::atomic<float> quietestAfter { 1.0f };
        std::thread audio ([&]
        {
            for (int block = 0; ! stop; ++block)
            {
                // Struck again before the one-second tone ends; a block every
                // 2 ms, so that the restore comes while it sounds.
                juce::MidiBuffer midi;
                if (block % 40 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);

                std::vector<float> samples;
                {
                    const juce::ScopedLock sl (instance->getCallbackLock());
                    samples = renderBlock (blockSize, midi);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (2));

                if (restored && blocksAfter < 10)
                {
                    quietestAfter = std::min (quietestAfter.load(), *std::max_element (samples.begin(), samples.end()));
                    ++blocksAfter;
                }
            }
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (20));   // the note sounds

        const auto start = std::chrono::steady_clock::now();
        instance->setStateInformation (state.getData(), (int) state.getSize());
        const double took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        restored = true;

        while (blocksAfter < 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        stop = true;
        audio.join();

        RecordProperty ("restore_ms", juce::String (took, 1).toStdString());
        std::printf ("%s: the restore of a 20 s sample returned after %.1f ms\n", format->getName().toRawUTF8(), took);

        // A restore that waited for the analysis would have installed the
        // new sound, which stops the held note at the next block.
        EXPECT_GT (quietestAfter.load(), 0.2f) << "the previous sound plays on while the new one loads";
    }

    /** A second host thread writing random values into random parameters
        for as long as it lives. */
    class RandomHostWrites
    {
    public:
        RandomHostWrites (juce::AudioPluginInstance& plugin, juce::int64 seed)
            : writer ([this, &plugin, seed]
              {
                  juce::Random values (seed);
                  auto parameters = plugin.getParameters();
                  while (! stop)
                      parameters[values.nextInt (parameters.size())]->setValue (values.nextFloat());
              })
        {
        }

        ~RandomHostWrites()
        {
            stop = true;
            writer.join();
        }

    private:
        std::atomic<bool> stop { false };
        std::thread writer;
    };

    TEST_P (PluginHostWithSample, TakesParameterWritesFromAnotherThreadWhileRendering)
    {
        prepare (sampleRate, blockSize);
        loadTone();

        const RandomHostWrites writes (*instance, 5);

        std::vector<float> out;
        for (int block = 0; block < 300; ++block)
        {
            juce::MidiBuffer midi;
            if (block % 30 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57 + block % 24, 1.0f), 3);
            if (block % 30 == 20)
                midi.addEvent (juce::MidiMessage::noteOff (1, 57 + (block - 20) % 24), 3);

            const auto samples = renderBlock (blockSize, midi);
            out.insert (out.end(), samples.begin(), samples.end());
        }

        EXPECT_TRUE (allFinite (out));
    }

    // A host with a display opens the window while the instrument plays and
    // its parameters change from another thread, then closes it.
    TEST_P (PluginHostWithSample, OpensAndClosesItsWindowWhileParametersChange)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display: hosts open no window";

        prepare (sampleRate, blockSize);
        loadTone();

        const RandomHostWrites writes (*instance, 9);

        for (int round = 0; round < 3; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
            ASSERT_NE (window, nullptr);
            window->addToDesktop (0);
            window->setVisible (true);

            for (int block = 0; block < 20; ++block)
            {
                EXPECT_TRUE (allFinite (renderBlock (blockSize, {})));
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }

            // 660 x 426 at 100 %, or as the user last scaled it.
            EXPECT_GE (window->getWidth(), 660);
            EXPECT_NEAR ((double) window->getWidth() / window->getHeight(), 660.0 / 426.0, 0.01);
        }

    }

    /** The instrument's parameters, found by name in the host's list, in
        the instrument's order. (A JUCE LV2 host lists parameters by ID, and
        JUCE's VST3 and LV2 wrappers add a bypass switch, which is left out.) */
    std::vector<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> ours;
        int others = 0;

        for (const char* name : { "Sample Pitch", "Frequency Resolution", "Last Sample Path", "Reverse", "Attack", "Release",
                                  "Bend Range", "Velocity", "Level", "Noise", "Speed", "Hold", "Width", "Transpose", "Fine",
                                  "Decay", "Sustain", "Exponential Attack", "Exponential Decay", "Exponential Release",
                                  "Formant", "Voice Mode", "Glide", "Loop", "Loop Start", "Loop End", "Loop Crossfade",
                                  "LFO 1 Rate", "LFO 1 Sync", "LFO 1 Depth", "LFO 1 Shape", "LFO 1 Mode",
                                  "LFO 2 Rate", "LFO 2 Sync", "LFO 2 Depth", "LFO 2 Shape", "LFO 2 Mode",
                                  "Mod 1 Source", "Mod 1 Via", "Mod 1 Target", "Mod 1 Amount", "Mod 2 Source",
                                  "Mod 2 Via", "Mod 2 Target", "Mod 2 Amount", "Mod 3 Source", "Mod 3 Via",
                                  "Mod 3 Target", "Mod 3 Amount", "Mod 4 Source", "Mod 4 Via", "Mod 4 Target",
                                  "Mod 4 Amount" })
            for (auto* parameter : plugin.getParameters())
                if (parameter->getName (64) == name)
                    ours.push_back (parameter);

        // JUCE's VST3 wrapper shows the programs as a parameter too, after ours.
        for (auto* parameter : plugin.getParameters())
            if (! juce::StringArray { "Bypass", "Enabled", "Program" }.contains (parameter->getName (64)))
                ++others;

        EXPECT_EQ (others, 53) << "parameters the instrument does not have";
        return ours;
    }

    /** LV2 has no way to ask a plug-in for a value's text: hosts show the
        number. */
    bool showsPluginTexts (const juce::AudioPluginFormat& f) { return f.getName() != "LV2"; }

    TEST_P (PluginHost, SeesItsParametersAndWritesThem)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        const auto parameters = instrumentParameters (*instance);
        ASSERT_EQ (parameters.size(), 53u);

        // LV2 hosts see plain numbers over each parameter's own range, which
        // JUCE's host maps to 0..1 linearly; the other formats see the
        // instrument's own 0..1 (logarithmic for the frequencies), its texts
        // and units. VST2 hosts read the unit as ASCII and show it after the
        // current value's text, so a word takes none.
        struct Expected { const char* name; float scaled; const char* text; float plain, minimum, maximum; const char* unit; const char* vst2Unit; };
        const Expected expected[] = {
            { "Sample Pitch", 0.410461f, "440.0 Hz", 440.0f, 50.0f, 10000.0f, "", "" },
            { "Frequency Resolution", 0.049522f, "40.0 Hz", 40.0f, 30.0f, 10000.0f, "", "" },
            { "Last Sample Path", 0.0f, "", 0.0f, 0.0f, 1.0f, "", "" },
            { "Reverse", 0.0f, "Disabled", 0.0f, 0.0f, 1.0f, "", "" },
            { "Attack", 0.0f, "0.000", 0.0f, 0.0f, 5.0f, "s", "s" },
            { "Release", 0.096552f, "0.010", 0.01f, 0.001f, 10.0f, "s", "s" },
            { "Bend Range", 0.083333f, "2", 2.0f, 0.0f, 24.0f, "st", "st" },
            { "Velocity", 1.0f, "100", 100.0f, 0.0f, 100.0f, "%", "%" },
            { "Level", 0.833333f, "0.0", 0.0f, -60.0f, 12.0f, "dB", "dB" },
            { "Noise", 1.0f, "100", 100.0f, 0.0f, 100.0f, "%", "%" },
            { "Speed", 0.5f, "1.00", 1.0f, 0.25f, 4.0f, "\u00d7", "x" },
            { "Hold", 0.0f, "off", -1.0f, -1.0f, 100.0f, "%", "" },
            { "Width", 0.5f, "100", 100.0f, 0.0f, 200.0f, "%", "%" },
            { "Transpose", 0.5f, "0", 0.0f, -48.0f, 48.0f, "st", "st" },
            { "Fine", 0.5f, "0", 0.0f, -100.0f, 100.0f, "ct", "ct" },
            { "Decay", 0.368170f, "0.500", 0.5f, 0.001f, 10.0f, "s", "s" },
            { "Sustain", 1.0f, "100", 100.0f, 0.0f, 100.0f, "%", "%" },
            { "Exponential Attack", 0.0f, "Disabled", 0.0f, 0.0f, 1.0f, "", "" },
            { "Exponential Decay", 1.0f, "Enabled", 1.0f, 0.0f, 1.0f, "", "" },
            { "Exponential Release", 0.0f, "Disabled", 0.0f, 0.0f, 1.0f, "", "" },
            { "Formant", 0.0f, "0", 0.0f, 0.0f, 100.0f, "%", "%" },
            { "Voice Mode", 0.0f, "poly", 0.0f, 0.0f, 2.0f, "", "" },
            { "Glide", 0.215443f, "0.050", 0.05f, 0.0f, 5.0f, "s", "s" },
            { "Loop", 0.0f, "off", 0.0f, 0.0f, 2.0f, "", "" },
            { "Loop Start", 0.2f, "20", 20.0f, 0.0f, 100.0f, "%", "%" },
            { "Loop End", 0.8f, "80", 80.0f, 0.0f, 100.0f, "%", "%" },
            { "Loop Crossfade", 0.366053f, "0.050", 0.05f, 0.001f, 1.0f, "s", "s" },
            { "LFO 1 Rate", 0.738961f, "5.50", 5.5f, 0.02f, 40.0f, "Hz", "Hz" },
            { "LFO 1 Sync", 0.000000f, "off", 0.0f, 0.0f, 13.0f, "", "" },
            { "LFO 1 Depth", 1.000000f, "100", 100.0f, 0.0f, 100.0f, "%", "%" },
            { "LFO 1 Shape", 0.000000f, "sine", 0.0f, 0.0f, 3.0f, "", "" },
            { "LFO 1 Mode", 1.000000f, "restart", 1.0f, 0.0f, 1.0f, "", "" },
            { "LFO 2 Rate", 0.605871f, "2.00", 2.0f, 0.02f, 40.0f, "Hz", "Hz" },
            { "LFO 2 Sync", 0.000000f, "off", 0.0f, 0.0f, 13.0f, "", "" },
            { "LFO 2 Depth", 1.000000f, "100", 100.0f, 0.0f, 100.0f, "%", "%" },
            { "LFO 2 Shape", 0.000000f, "sine", 0.0f, 0.0f, 3.0f, "", "" },
            { "LFO 2 Mode", 0.000000f, "free", 0.0f, 0.0f, 1.0f, "", "" },
            { "Mod 1 Source", 0.100000f, "lfo1", 1.0f, 0.0f, 10.0f, "", "" },
            { "Mod 1 Via", 0.300000f, "mod-wheel", 3.0f, 0.0f, 10.0f, "", "" },
            { "Mod 1 Target", 0.000000f, "pitch", 0.0f, 0.0f, 5.0f, "", "" },
            { "Mod 1 Amount", 0.515625f, "3.1", 3.125f, -100.0f, 100.0f, "%", "%" },
            { "Mod 2 Source", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 2 Via", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 2 Target", 0.000000f, "pitch", 0.0f, 0.0f, 5.0f, "", "" },
            { "Mod 2 Amount", 0.500000f, "0.0", 0.0f, -100.0f, 100.0f, "%", "%" },
            { "Mod 3 Source", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 3 Via", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 3 Target", 0.000000f, "pitch", 0.0f, 0.0f, 5.0f, "", "" },
            { "Mod 3 Amount", 0.500000f, "0.0", 0.0f, -100.0f, 100.0f, "%", "%" },
            { "Mod 4 Source", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 4 Via", 0.000000f, "none", 0.0f, 0.0f, 10.0f, "", "" },
            { "Mod 4 Target", 0.000000f, "pitch", 0.0f, 0.0f, 5.0f, "", "" },
            { "Mod 4 Amount", 0.500000f, "0.0", 0.0f, -100.0f, 100.0f, "%", "%" },
        };

        for (size_t i = 0; i < std::size (expected); ++i)
        {
            const auto& e = expected[i];
            EXPECT_EQ (parameters[i]->getName (64), e.name);

            if (showsPluginTexts (*format))
            {
                EXPECT_NEAR (parameters[i]->getValue(), e.scaled, 1e-5f) << e.name;
                EXPECT_EQ (parameters[i]->getCurrentValueAsText(), e.text) << e.name;
                const auto* unit = format->getName() == "VST" ? e.vst2Unit : e.unit;
                EXPECT_EQ (parameters[i]->getLabel(), juce::String::fromUTF8 (unit)) << e.name;
            }
            else
            {
                EXPECT_NEAR (parameters[i]->getValue(), (e.plain - e.minimum) / (e.maximum - e.minimum), 1e-6f) << e.name;
            }
        }

        // Bend Range and Transpose move in whole semitones (LV2 hosts read
        // the bundle's integer hint; JUCE's LV2 host sees no steps).
        if (format->getName() == "VST3")
        {
            EXPECT_TRUE (parameters[6]->isDiscrete());
            EXPECT_EQ (parameters[6]->getNumSteps(), 25);
            EXPECT_EQ (parameters[6]->getText (0.5f, 64), "12");
            EXPECT_TRUE (parameters[13]->isDiscrete());
            EXPECT_EQ (parameters[13]->getNumSteps(), 97);
            EXPECT_EQ (parameters[13]->getText (0.75f, 64), "24");

            // A host's text entry takes the sample's pitch as a note's name too.
            for (const auto& [text, hertz] : { std::pair { "A4+12c", 443.0604 }, std::pair { "G3", 195.9977 },
                                               std::pair { "261.6", 261.6 } })
            {
                EXPECT_NEAR (parameters[0]->getValueForText (text),
                             (float) (std::log (hertz / 50.0) / std::log (10000.0 / 50.0)), 1e-6f) << text;
            }
        }

        // Writes reach the plug-in at the next block (LV2 passes them there).
        parameters[3]->setValue (1.0f);
        parameters[2]->setValue (0.6f);
        parameters[11]->setValue (0.5f);
        render ({});

        // Hold at a point of the sample is a percentage again.
        if (showsPluginTexts (*format))
        {
            EXPECT_EQ (parameters[11]->getCurrentValueAsText(), "50");
            EXPECT_EQ (parameters[11]->getLabel(), "%");
        }

        EXPECT_EQ (parameters[3]->getValue(), 1.0f);

        if (showsPluginTexts (*format))
        {
            EXPECT_EQ (parameters[3]->getCurrentValueAsText(), "Enabled");
            EXPECT_EQ (parameters[2]->getCurrentValueAsText(), "");
        }

        // The path ignores host writes. VST3 and LV2 hosts keep the value they
        // sent, since the plug-in does not echo a host's own write; VST2 asks
        // the plug-in.
        if (format->getName() == "VST")
        {
            EXPECT_EQ (parameters[2]->getValue(), 0.0f);
        }

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);
    }

    /** Checks of what only LV2 hosts see. */
    /** A host's value for a plain one: LV2 hosts map the plain range onto 0..1
        linearly, the others see the instrument's own logarithmic frequencies. */
    float hostValueOf (const juce::AudioPluginFormat& f, double plain, double minimum, double maximum)
    {
        return (float) (showsPluginTexts (f) ? std::log (plain / minimum) / std::log (maximum / minimum)
                                             : (plain - minimum) / (maximum - minimum));
    }

    /** Root mean square of the difference of two renders, over the first's. */
    double relativeDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double difference = 0.0, energy = 0.0;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        {
            difference += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
            energy += (double) a[i] * a[i];
        }
        return energy > 0.0 ? std::sqrt (difference / energy) : 1.0;
    }

    // Hosts list the factory presets as programs, after which the
    // instrument's own parameters keep their indices; choosing one plays it
    // once its sound has loaded in the background, and the host hears it
    // from its own thread.
    TEST_P (PluginHostWithSample, SeesTheFactoryPresetsAsProgramsAndPlaysTheOneChosen)
    {
        prepare (sampleRate, blockSize);
        const int count = instance->getNumPrograms();
        ASSERT_GE (count, 12);

        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (instance->getProgramName (i));
        EXPECT_EQ (names.size(), count);

        // Numbered as before in VST3 and VST2 (LV2 hosts know them by name).
        const auto ours = instrumentParameters (*instance);
        if (format->getName() != "LV2")
        {
            for (size_t i = 0; i < ours.size(); ++i)
                EXPECT_EQ (ours[i]->getParameterIndex(), (int) i) << ours[i]->getName (64);
        }

        for (auto* parameter : instance->getParameters())
        {
            if (parameter->getName (64) == "Program")
            {
                EXPECT_GE (parameter->getParameterIndex(), (int) ours.size());
            }
        }

        loadTone();
        auto previous = playNote (69, blockSize, 20);
        ASSERT_GT (*std::max_element (previous.begin(), previous.end()), 0.2f);

        for (const char* name : { "Wide Strings", "Plucked String", "Bowed Cello" })
        {
            const int program = names.indexOf (name);
            ASSERT_GE (program, 0) << name << " is not among " << names.joinIntoString (", ");

            std::thread hostThread ([this, program] { instance->setCurrentProgram (program); });
            hostThread.join();
            EXPECT_EQ (instance->getCurrentProgram(), program) << name;

            // Until the preset's sound is installed the previous one plays.
            // JUCE's VST3 host hands a program change to the plug-in's
            // controller on its message thread, so the loop runs meanwhile.
            std::vector<float> heard;
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                heard = playNote (69, blockSize, 20);
                if (relativeDifference (heard, previous) > 0.3)
                    break;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            EXPECT_GT (relativeDifference (heard, previous), 0.3) << name << " plays what played before";
            EXPECT_GT (*std::max_element (heard.begin(), heard.end()), 0.02f) << name;
            EXPECT_TRUE (allFinite (heard)) << name;
            previous = heard;
        }
    }

    TEST_P (PluginHostWithSample, AProjectSavedAfterAHostWriteReopensToTheSoundThatWasHeard)
    {
        // Rendering offline, a block after a write hears the sound it makes.
        // Playing live, the old sound plays until the new analysis is
        // installed, at least a settling time after the write: a project
        // saved meanwhile reopens to the old sound. Sample Pitch plays at
        // once either way.
        struct Write { const char* name; size_t index; float value; bool playsAtOnce; };
        const Write writes[] = {
            { "Sample Pitch", 0, hostValueOf (*format, 220.0, 50.0, 10000.0), true },
            { "Frequency Resolution", 1, hostValueOf (*format, 100.0, 30.0, 10000.0), false },
            { "Reverse", 3, 1.0f, false },
        };

        const auto playNote = [&] (juce::AudioPluginInstance& plugin)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);

            for (int block = 0; block < 24; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
                if (block == 16)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);

                buffer.clear();
                plugin.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            }

            return out;
        };

        const auto freshInstance = [&] (bool offline)
        {
            juce::String error;
            auto plugin = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
            EXPECT_NE (plugin, nullptr) << error;
            plugin->setNonRealtime (offline);
            plugin->setPlayConfigDetails (plugin->getTotalNumInputChannels(), 2, sampleRate, blockSize);
            plugin->prepareToPlay (sampleRate, blockSize);
            return plugin;
        };

        instance->releaseResources();
        instance.reset();

        for (const bool offline : { true, false })
        {
            for (const auto& write : writes)
            {
                SCOPED_TRACE (juce::String (write.name) + (offline ? ", offline" : ", live"));
                auto played = freshInstance (offline);
                ASSERT_NE (played, nullptr);
                const auto state = hostStateNaming (*played, format->getName(), wav, 440.0);
                played->setStateInformation (state.getData(), (int) state.getSize());
                const auto before = playNote (*played);

                instrumentParameters (*played)[write.index]->setValue (write.value);
                std::vector<float> heard;

                if (offline || write.playsAtOnce)
                {
                    heard = playNote (*played);
                    ASSERT_NE (heard, before) << "the write changes the sound at once";
                    ASSERT_GT (*std::max_element (heard.begin(), heard.end()), 0.1f);
                }
                else
                {
                    // One block takes the write in (LV2 passes it there);
                    // what plays is still the old sound.
                    juce::AudioBuffer<float> buffer (2, blockSize);
                    juce::MidiBuffer none;
                    played->processBlock (buffer, none);
                    heard = before;
                }

                // The path is its text; VST2 hosts take its first 24 characters.
                if (showsPluginTexts (*format))
                {
                    const auto text = instrumentParameters (*played)[2]->getCurrentValueAsText();
                    EXPECT_TRUE (text.isNotEmpty() && wav.getFullPathName().startsWith (text)) << text;
                    EXPECT_TRUE (format->getName() == "VST" || text == wav.getFullPathName()) << text;
                }

                juce::MemoryBlock saved;
                played->getStateInformation (saved);
                played->releaseResources();

                auto reopened = freshInstance (true);
                ASSERT_NE (reopened, nullptr);
                reopened->setStateInformation (saved.getData(), (int) saved.getSize());
                const auto reheard = playNote (*reopened);
                reopened->releaseResources();

                ASSERT_EQ (reheard.size(), heard.size());
                float largest = 0.0f;
                for (size_t i = 0; i < heard.size(); ++i)
                    largest = std::max (largest, std::abs (reheard[i] - heard[i]));
                EXPECT_LE (largest, 1e-6f);
            }
        }
    }

    class PluginHostLv2 : public PluginHost {};

    TEST_P (PluginHostLv2, WritesPlainNumbers)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        const auto parameters = instrumentParameters (*instance);
        ASSERT_EQ (parameters.size(), 53u);

        // The host read the ranges and labels from the bundle.
        EXPECT_TRUE (parameters[3]->isBoolean());
        EXPECT_EQ (parameters[3]->getText (1.0f, 64), "Enabled");
        EXPECT_EQ (parameters[1]->getText (0.0f, 64).getFloatValue(), 30.0f);
        EXPECT_EQ (parameters[1]->getText (1.0f, 64).getFloatValue(), 10000.0f);

        // 707.1 Hz, the geometric mean of 50 and 10000 Hz, is the instrument's
        // own middle: a state saved now holds it.
        parameters[0]->setValue ((707.1068f - 50.0f) / 9950.0f);
        render ({});

        juce::MemoryBlock state;
        instance->getStateInformation (state);
        const auto text = state.toString();
        juce::MemoryBlock chunk;
        const auto start = text.indexOf ("StateString> \"") + 14;
        chunk.fromBase64Encoding (text.substring (start, text.indexOf (start, "\"")));
        const std::string_view bytes (static_cast<const char*> (chunk.getData()), chunk.getSize());
        EXPECT_NE (bytes.find ("SamplePitch=\"707.10"), std::string_view::npos) << bytes.substr (8);
    }

    TEST_P (PluginHost, RestoresAllValuesFromASavedState)
    {
        instance->prepareToPlay (sampleRate, blockSize);
        const auto parameters = instrumentParameters (*instance);
        ASSERT_EQ (parameters.size(), 53u);

        parameters[0]->setValue (0.75f);
        parameters[1]->setValue (0.25f);
        parameters[3]->setValue (1.0f);
        parameters[4]->setValue (0.5f);
        parameters[8]->setValue (0.25f);
        render ({});

        juce::MemoryBlock state;
        instance->getStateInformation (state);

        juce::String error;
        auto restored = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (restored, nullptr) << error;
        restored->prepareToPlay (sampleRate, blockSize);
        restored->setStateInformation (state.getData(), (int) state.getSize());

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        restored->processBlock (buffer, midi);

        // The restored plug-in saves exactly what it was given, which is not
        // what a fresh one saves.
        juce::MemoryBlock again, fresh;
        restored->getStateInformation (again);
        EXPECT_EQ (again, state);

        auto other = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        ASSERT_NE (other, nullptr) << error;
        other->getStateInformation (fresh);
        EXPECT_NE (fresh, state);

        // A VST3 controller and a VST2 host read the values from the plug-in;
        // an LV2 host was told them at the block after the restore.
        const auto restoredParameters = instrumentParameters (*restored);
        ASSERT_EQ (restoredParameters.size(), 53u);

        for (size_t i = 0; i < restoredParameters.size(); ++i)
            EXPECT_NEAR (restoredParameters[i]->getValue(), parameters[i]->getValue(), 1e-6f) << parameters[i]->getName (64);

        EXPECT_EQ (restoredParameters[0]->getCurrentValueAsText(), parameters[0]->getCurrentValueAsText());

        restored->releaseResources();
    }

    // VST3 and VST2 projects were saved with a stereo input; an LV2 host
    // without the LV2 core vocabulary takes a plug-in with audio inputs for an
    // effect, so the LV2 plug-in has none.
    const Format formatsUnderTest[] = {
        { "VST3", MURVANE_VST3_BUNDLE, 2 },
        { "LV2", MURVANE_LV2_URI, 0 },
       #if JUCE_PLUGINHOST_VST
        { "VST", MURVANE_VST2_LIBRARY, 2 },
       #endif
    };

    INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, testing::ValuesIn (formatsUnderTest),
                              [] (const auto& test) { return std::string (test.param.name); });
    INSTANTIATE_TEST_SUITE_P (Formats, PluginHostWithSample, testing::ValuesIn (formatsUnderTest),
                              [] (const auto& test) { return std::string (test.param.name); });
    INSTANTIATE_TEST_SUITE_P (Formats, PluginHostLv2, testing::Values (formatsUnderTest[1]),
                              [] (const auto& test) { return std::string (test.param.name); });
}
