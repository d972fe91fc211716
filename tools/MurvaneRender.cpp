// murvane-render: plays MIDI through the instrument offline, the way a host
// renders a project. It restores the processor from a state that names the
// sample (the processor loads and analyses it), plays a standard MIDI file or
// a short built-in phrase through processBlock, block by block with every
// event at its sample offset, and writes the processor's two outputs to a
// 24-bit or 32-bit float WAV file. Run it with --help for the options.

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterTable.h"
#include "instrument/loading/SamplePitch.h"
#include "instrument/voices/PlayingSettings.h"
#include "instrument/zones/NoteName.h"
#include "tovrin/core/Parameter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#ifndef MURVANE_DEMO_SAMPLE
#error "The build defines MURVANE_DEMO_SAMPLE, the path of the shipped sample"
#endif

namespace
{
const char* const programName = "murvane-render";
// Goes into juce::File as it stands, without the working-directory step that command-line names
// get in fileFromArgument, so the build has to define an absolute path.
const char* const demoSample = MURVANE_DEMO_SAMPLE;

/** Seconds rendered after the last event of a MIDI file. */
constexpr double midiFileTail = 0.5;

/** Seconds rendered after the last note has ended, when one still sounds
    at the end of the score: the 5 ms fade of a note stopped at once plays
    after its voice is free. */
constexpr double releaseTail = 0.1;

/** A mistake in the command line: exit status 2. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** A file that cannot be read or written, a sample that does not load:
    exit status 1. */
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** The playing parameters' options, in the order the window shows their
    knobs on its first page and then the others: each option and its
    argument, its help beside them from the 23rd column on. */
void printPlayingOptions (std::ostream& out)
{
    std::vector<const ParameterTable::Row*> playing;

    for (const auto& row : ParameterTable::rows())
        if (row.playing)
            playing.push_back (&row);

    const auto place = [] (const ParameterTable::Row* row)
    {
        const auto& control = row->playing->control;
        return control.page == ParameterTable::Page::play && control.shown() ? control.cell : std::numeric_limits<int>::max();
    };
    std::stable_sort (playing.begin(), playing.end(), [&] (const auto* a, const auto* b) { return place (a) < place (b); });

    for (const auto* row : playing)
    {
        const auto& option = row->playing->option;
        // An option too long for its column has its help start on the next line.
        const std::string words = std::string (option.name) + " " + option.argument;
        out << "  " << words << (words.size() + 2 > 20 ? "\n" + std::string (22, ' ') : std::string (20 - words.size(), ' '));

        for (const char c : std::string (option.help))
        {
            out << c;

            if (c == '\n')
                out << std::string (22, ' ');
        }

        out << '\n';
    }
}

void printUsage (std::ostream& out)
{
    out << "Usage: murvane-render [OPTION]...\n"
           "   or: murvane-render --detect-pitch FILE...\n"
           "Plays MIDI through the Murvane instrument offline and writes a 24-bit (or, with\n"
           "--float, 32-bit float) stereo WAV file.\n"
           "The instrument is restored as a host restores a project: it loads and analyses the\n"
           "sample, then plays a standard MIDI file or, without one, a short built-in phrase.\n"
           "\n"
           "  --sample FILE       the sample to play (default: the shipped plucked string,\n"
           "                      "
        << demoSample
        << ");\n"
           "                      given again, each sample is a zone of the instrument,\n"
           "                      rooted at its pitch, up to "
        << ZoneMap::maxZones
        << "; FILE@NOTE roots it at a\n"
           "                      MIDI note number or name instead (C4 is 60: f.wav@C4)\n"
           "  --pitch HZ          the pitch of each sample without @NOTE, 50 to 10000 Hz\n"
           "                      (default: the pitch detected in it, as the editor does)\n"
           "  --resolution HZ     the analysis's frequency resolution, 30 to 10000 Hz\n"
           "                      (default 0.8 times the pitch)\n"
           "  --reverse           play the sample backwards\n";
    printPlayingOptions (out);
    out << "  --loop START:END    while a key is down, play from START to END % of the\n"
           "                      sample round and round (forward, unless --loop-mode\n"
           "                      says otherwise)\n"
           "  --midi FILE         a standard MIDI file, format 0 or 1, to play; the render\n"
           "                      lasts until 0.5 s after its last event (default: the\n"
           "                      built-in phrase, 6.5 s), or on until the last note's\n"
           "                      release has ended\n"
           "  --max-seconds S     refuse a MIDI file whose render would last longer than S\n"
           "                      seconds, and end a release still sounding there\n"
           "                      (default 3600, one hour)\n"
           "  --rate HZ           the output's sample rate, 8000 to 192000 (default 48000)\n"
           "  --block N           samples per processed block, 1 to 8192 (default 512)\n"
           "  -o, --output FILE   the WAV file to write (default murvane-out.wav)\n"
           "  --float             write 32-bit float samples instead of 24-bit integers:\n"
           "                      peaks above 0 dBFS (a large chord) are kept, not clipped\n"
           "  --detect-pitch      print the pitch detected in each FILE, in Hz (\"none\" when\n"
           "                      it has none), and exit\n"
           "  -h, --help          print this help and exit\n"
           "\n"
           "A long option takes its value as the next argument or after '=' (--pitch=261.6).\n"
           "Progress goes to standard error. Exit status: 0 when the file is written, 1 when\n"
           "a file cannot be read or written or the sample does not load, 2 for a bad command\n"
           "line.\n";
}

/** A command-line text for a one-line message: quoted, control
    characters shown as '?'. */
std::string quoted (std::string text)
{
    // The cast matters where char is signed: the bytes of a UTF-8 character such as 'é' are then
    // negative and would count as control characters. With it, only 0x00 to 0x1f and 0x7f are
    // replaced, so a name with a line break in it still gives a one-line message.
    for (auto& c : text)
        if ((unsigned char) c < 0x20 || c == 0x7f)
            c = '?';

    return "'" + text + "'";
}

/** The whole text as a finite number, or nothing. */
template <typename Number>
std::optional<Number> parseNumber (const std::string& text)
{
    Number value{};
    const char* const end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal separator is a point on every system. It skips
    // no leading spaces and accepts no leading '+'; an empty text gives an error code.
    const auto result = std::from_chars (text.data(), end, value);

    // The pointer test rejects trailing text that from_chars leaves unread: "12abc" stops after
    // 12, and "48000.5" read as an int stops at the point. A number too large for the type arrives
    // here as an error code.
    if (result.ec != std::errc() || result.ptr != end)
        return {};

    // from_chars reads "inf" and "nan" as valid floating-point values. A NaN would also pass the
    // range test in numberOption, since both of its comparisons are false.
    if constexpr (std::is_floating_point_v<Number>)
        if (! std::isfinite (value))
            return {};

    return value;
}

/** A number from the command line within [minimum, maximum]; the range
    text completes the message otherwise. */
template <typename Number>
Number numberOption (const std::string& option, const std::string& text, Number minimum, Number maximum,
                     const char* range)
{
    // Number is deduced from the limits, so the way a caller writes them picks the syntax: 8000
    // and 192000 accept whole numbers only, while 0.0 and 100.0 accept fractions and exponents.
    // Both limits must have the same type.
    const auto value = parseNumber<Number> (text);

    if (! value || *value < minimum || *value > maximum)
        throw UsageError (option + " must be " + range + ", not " + quoted (text));

    return *value;
}

struct Options
{
    std::vector<std::string> samples;
    std::optional<std::string> midi;
    std::optional<double> pitch, resolution;
    bool reverse = false;
    std::vector<std::pair<const ParameterTable::Row*, double>> playing;   // playing parameters given
    bool loopRegion = false;                                              // --loop given
    int rate = 48000;
    int block = 512;
    double maxSeconds = 3600.0;
    std::string output = "murvane-out.wav";
    bool floatOutput = false;
    bool help = false;
    bool detectPitch = false;
    // Filled with every argument that is not an option, whatever the mode; the check after the
    // parsing loop rejects them when --detect-pitch is absent.
    std::vector<std::string> files; // with --detect-pitch
};

/** The playing parameter an option sets; null when it sets none. */
const ParameterTable::Row* playingRowOf (const std::string& option)
{
    for (const auto& row : ParameterTable::rows())
        if (row.playing && option == row.playing->option.name)
            return &row;

    return nullptr;
}

/** A playing parameter's value from the command line: its off word, or a
    number within its range (whole for a whole number). */
double playingValue (const ParameterTable::Row& row, const std::string& text)
{
    const auto& option = row.playing->option;

    if (option.offWord != nullptr && text == option.offWord)
        return row.minimum;

    if (option.onWord != nullptr && text == option.onWord)
        return row.maximum;

    if (option.words != nullptr)
    {
        const std::string words = option.words;
        double value = row.minimum;

        for (size_t start = 0; start <= words.size(); value += 1.0)
        {
            const auto end = std::min (words.find ('|', start), words.size());

            if (words.compare (start, end - start, text) == 0 && end - start == text.size())
                return value;

            start = end + 1;
        }

        throw UsageError (std::string (option.name) + " must be " + option.range + ", not " + quoted (text));
    }

    if (row.kind == ParameterTable::Kind::toggle)
        throw UsageError (std::string (option.name) + " must be " + option.range + ", not " + quoted (text));

    const double lowest = std::max (row.minimum, option.lowestNumber);

    if (row.kind == ParameterTable::Kind::wholeNumber)
        return numberOption (option.name, text, (int) lowest, (int) row.maximum, option.range);

    return numberOption (option.name, text, lowest, row.maximum, option.range);
}

/** --loop START:END: the loop's region, each end a percentage of the
    sample's length, the start before the end. */
void addLoopRegion (Options& options, const std::string& text)
{
    const char* const range = "START:END, two percentages from 0 to 100, the first below the second";
    const auto colon = text.find (':');

    if (colon == std::string::npos)
        throw UsageError (std::string ("--loop must be ") + range + ", not " + quoted (text));

    const double start = numberOption ("--loop", text.substr (0, colon), 0.0, 100.0, range);
    const double end = numberOption ("--loop", text.substr (colon + 1), 0.0, 100.0, range);

    if (! (start < end))
        throw UsageError (std::string ("--loop must be ") + range + ", not " + quoted (text));

    options.playing.emplace_back (ParameterTable::find (ParameterNames::loopStart), start);
    options.playing.emplace_back (ParameterTable::find (ParameterNames::loopEnd), end);
    options.loopRegion = true;
}

Options parseArguments (int argc, char* argv[])
{
    const auto& pitchRow = *ParameterTable::find (ParameterNames::samplePitch);
    const auto& resolutionRow = *ParameterTable::find (ParameterNames::resolution);

    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        std::string name = argument;
        std::optional<std::string> attached;

        if (argument.rfind ("--", 0) == 0)
        {
            if (const auto equals = argument.find ('='); equals != std::string::npos)
            {
                name = argument.substr (0, equals);
                attached = argument.substr (equals + 1);
            }
        }

        const auto value = [&]
        {
            if (attached)
                return *attached;

            if (i + 1 == argc)
                throw UsageError (name + " needs a value");

            return std::string (argv[++i]);
        };

        const auto path = [&]
        {
            auto text = value();

            if (text.empty())
                throw UsageError (name + " needs a file name");

            return text;
        };

        if (name == "-h" || name == "--help" || name == "--reverse" || name == "--detect-pitch" || name == "--float")
        {
            if (attached)
                throw UsageError (name + " takes no value");

            if (name == "--reverse")
                options.reverse = true;
            else if (name == "--float")
                options.floatOutput = true;
            else if (name == "--detect-pitch")
                options.detectPitch = true;
            else
                options.help = true;
        }
        else if (name == "--sample")
            options.samples.push_back (path());
        else if (name == "--pitch")
            options.pitch = numberOption (name, value(), pitchRow.minimum, pitchRow.maximum, "a pitch from 50 to 10000 Hz");
        else if (name == "--resolution")
            options.resolution = numberOption (name, value(), resolutionRow.minimum, resolutionRow.maximum,
                                               "a frequency from 30 to 10000 Hz");
        else if (name == "--loop")
            addLoopRegion (options, value());
        else if (const auto* row = playingRowOf (name))
            options.playing.emplace_back (row, playingValue (*row, value()));
        else if (name == "--midi")
            options.midi = path();
        else if (name == "--rate")
            options.rate = numberOption (name, value(), 8000, 192000, "a whole number of hertz from 8000 to 192000");
        else if (name == "--max-seconds")
            options.maxSeconds = numberOption (name, value(), 0.001, 1.0e7, "a number of seconds from 0.001 to 10000000");
        else if (name == "--block")
            options.block = numberOption (name, value(), 1, 8192, "a whole number from 1 to 8192");
        else if (name == "-o" || name == "--output")
            options.output = path();
        else if (name.size() > 1 && name[0] == '-')
            throw UsageError ("unknown option " + quoted (name) + " (see --help)");
        else if (! argument.empty())
            options.files.push_back (argument);
        else
            throw UsageError ("unexpected empty argument (see --help)");
    }

    // --loop plays its region forward, unless the mode is given too.
    const auto& loopRow = *ParameterTable::find (ParameterNames::loop);
    const auto setsMode = [&] (const auto& given) { return given.first == &loopRow; };

    if (options.loopRegion && std::none_of (options.playing.begin(), options.playing.end(), setsMode))
        options.playing.emplace_back (&loopRow, (double) PlayingSettings::LoopMode::forward);

    if (! options.help && options.detectPitch && options.files.empty())
        throw UsageError ("--detect-pitch needs at least one file");

    if (! options.help && ! options.detectPitch && ! options.files.empty())
        throw UsageError ("unexpected argument " + quoted (options.files.front()) + " (see --help)");

    return options;
}

// getChildFile resolves a relative path, including ".." parts, against the working directory and
// returns an absolute path unchanged. The result is always a full path, which the comparison of
// output and input files in run relies on.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

/** A sample as --sample names it: its file and the note given after '@'
    to root it at, if any. */
struct SampleArgument
{
    juce::File file;
    std::optional<double> note;
};

/** FILE or FILE@NOTE: a name that is a file is one, whatever '@' it
    holds. */
SampleArgument sampleArgument (const std::string& argument)
{
    const auto at = argument.rfind ('@');

    if (at == std::string::npos || fileFromArgument (argument).existsAsFile())
        return { fileFromArgument (argument), std::nullopt };

    // What follows the '@' is a note, or the '@' is the name's own.
    const auto note = NoteName::parse (argument.substr (at + 1));

    if (! note.isNote())
        return { fileFromArgument (argument), std::nullopt };

    return { fileFromArgument (argument.substr (0, at)), note.note };
}

/** Throws unless the file exists and opens for reading. */
void checkReadable (const juce::File& file, const std::string& what)
{
    const auto name = file.getFullPathName().toStdString();

    // Tested first because existsAsFile is false for a folder too, which would then be reported as
    // missing.
    if (file.isDirectory())
        throw Failure (what + " " + name + " is a folder");

    if (! file.existsAsFile())
        throw Failure ("cannot find " + what + " " + name);

    // Opening the file is the real test, since a file can exist without the right to read it. The
    // stream closes at the end of the function; callers open the file again.
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        throw Failure ("cannot read " + what + " " + name + ": " + stream.getStatus().getErrorMessage().toStdString());
}

// A message with its time from the start of the render. The seconds field is what sorting and
// rendering use; the message's own timestamp is not kept up and is zero for the messages that
// builtInPhrase creates.
struct TimedMessage
{
    double seconds;
    juce::MidiMessage message;
};

/** What to play: channel messages in time order, and how long to render
    at least. */
struct Score
{
    std::vector<TimedMessage> events;
    double seconds = 0.0;
};

// The sort has to be stable: messages at the same time keep the order in which they were added. A
// bank select stays ahead of its program change, and a note-off ahead of the note-on that strikes
// the same key again.
void sortByTime (std::vector<TimedMessage>& events)
{
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedMessage& a, const TimedMessage& b) { return a.seconds < b.seconds; });
}

// Start and length are in seconds, number is the MIDI note number, and velocity runs from 0 to 1;
// juce::MidiMessage scales it to a MIDI value, so 0.9 becomes 114.
struct PhraseNote
{
    double start, length;
    int number;
    float velocity;
};

const PhraseNote phrase[] = {
    { 0.00, 0.45, 57, 0.9f }, { 0.50, 0.45, 60, 0.7f }, { 1.00, 0.45, 64, 0.8f }, { 1.50, 0.95, 69, 1.0f },
    { 1.50, 0.95, 52, 0.6f }, { 2.50, 0.45, 67, 0.7f }, { 3.00, 0.45, 64, 0.6f }, { 3.50, 2.00, 57, 0.9f },
    { 3.50, 2.00, 64, 0.5f }, { 3.50, 2.00, 69, 0.5f },
};
// The last chord starts at 3.5 s and is held for 2 s, so its note-offs come at 5.5 s and one
// second remains for the sound to die away. Longer notes in the table need a larger value here.
constexpr double phraseLength = 6.5;

// Adds both ends of each note and then sorts, since the table lists notes by their start and
// overlapping notes would leave the note-offs out of order. The render loop needs events in time
// order.
Score builtInPhrase()
{
    Score score;

    for (const auto& note : phrase)
    {
        score.events.push_back ({ note.start, juce::MidiMessage::noteOn (1, note.number, note.velocity) });
        score.events.push_back ({ note.start + note.length, juce::MidiMessage::noteOff (1, note.number) });
    }

    sortByTime (score.events);
    score.seconds = phraseLength;
    return score;
}

/** The channel messages of every track, merged in time order, at the
    times the file's tempo map gives them. A note-on with velocity 0
    becomes a note-off. Meta events and system exclusive messages stay in
    the file. */
Score readMidiFile (const juce::File& file)
{
    checkReadable (file, "the MIDI file");
    const auto name = file.getFullPathName().toStdString();

    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;
    int format = 0;

    // The false keeps JUCE from inserting note-offs of its own, so the score holds what the file
    // says.
    if (! midiFile.readFrom (stream, false, &format))
        throw Failure (name + " is not a standard MIDI file");

    if (format == 2)
        throw Failure (name + " is a format 2 MIDI file (independent patterns); formats 0 and 1 play");

    // Without ticks per quarter note the conversion to seconds has nothing to divide by, so this
    // must come before it.
    if (midiFile.getTimeFormat() == 0)
        throw Failure (name + " has no valid time division");

    // Turns the timestamps from ticks into seconds for the whole file, following its tempo events.
    // The loop below reads getTimeStamp as seconds and would be wrong without this step.
    midiFile.convertTimestampTicksToSeconds();

    Score score;
    bool hasNotes = false;

    for (int track = 0; track < midiFile.getNumTracks(); ++track)
    {
        for (const auto* event : *midiFile.getTrack (track))
        {
            const auto& message = event->message;
            const auto status = message.getRawData()[0];

            // Statuses 0x80 to 0xef are the channel messages. Those from 0xf0 up are system
            // messages, and in a MIDI file 0xff marks a meta event.
            if (status < 0x80 || status >= 0xf0)
                continue;

            // A malformed SMPTE division divides by zero.
            if (! std::isfinite (message.getTimeStamp()))
                throw Failure (name + " has no valid time division");

            if ((status & 0xf0) == 0x90 && message.getVelocity() == 0)
                score.events.push_back (
                    { message.getTimeStamp(),
                      juce::MidiMessage::noteOff (message.getChannel(), message.getNoteNumber(), (juce::uint8) 0) });
            else
                score.events.push_back ({ message.getTimeStamp(), message });

            // isNoteOn is false for velocity 0, so a file whose note-ons are all of that kind
            // counts as having no notes.
            hasNotes = hasNotes || message.isNoteOn();
        }
    }

    // This also guarantees that the list is not empty, which the call of back() below depends on.
    if (! hasNotes)
        throw Failure (name + " has no notes to play");

    sortByTime (score.events);
    // After sorting, the last entry is the latest. With a final note-off at 12 s the render lasts
    // 12.5 s. An end-of-track mark further on does not extend it, as meta events were skipped.
    score.seconds = score.events.back().seconds + midiFileTail;
    return score;
}

/** Passes the instrument's log, a line at a time, to standard error while
    it exists. */
class ErrorStreamLogger : public juce::Logger
{
public:
    // JUCE keeps only a pointer to the current logger and does not own it, so the destructor has
    // to clear it before the object goes away.
    ErrorStreamLogger() { juce::Logger::setCurrentLogger (this); }
    ~ErrorStreamLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const auto text = message.trimCharactersAtEnd ("\r\n");

        if (text.isEmpty())
            return;

        // JUCE may pass on messages from several threads. The lock covers the whole message, so
        // the lines of two messages do not mix.
        const std::lock_guard<std::mutex> lock (mutex);

        for (const auto& line : juce::StringArray::fromLines (text))
            std::cerr << line.toStdString() << '\n';

        std::cerr.flush();
    }

private:
    std::mutex mutex;
};

/** How the output's samples are stored, as the messages name it. */
std::string sampleFormatName (bool floatingPoint)
{
    return floatingPoint ? "32-bit float stereo" : "24-bit stereo";
}

/** A number of seconds as the user wrote it: 3600, 0.5. */
std::string secondsText (double seconds)
{
    std::ostringstream text;
    // Stream formatting drops trailing zeros, which std::to_string would print as "3600.000000".
    text << seconds;
    return text.str();
}

/** The WAV file being written: a temporary file next to the target,
    which replaces the target only once it is complete. */
class WavOutput
{
public:
    // Opens the temporary file and writes the format, so a folder that cannot be written to or a
    // rate the format refuses shows up here, before any audio is made.
    WavOutput (const juce::File& target, double rate, bool floatingPoint) : file (target), temporary (target)
    {
        const auto name = target.getFullPathName().toStdString();

        if (target.isDirectory())
            throw Failure ("cannot write " + name + ": it is a folder");

        auto output = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (output->failedToOpen())
            throw Failure ("cannot write " + name + ": " + output->getStatus().getErrorMessage().toStdString());

        // JUCE's WAV writer takes 32 bits as IEEE float.
        writer.reset (juce::WavAudioFormat().createWriterFor (output.get(), rate, 2, floatingPoint ? 32 : 24, {}, 0));

        if (writer == nullptr)
            throw Failure ("cannot write " + name + " as a " + sampleFormatName (floatingPoint) + " WAV file at " +
                           std::to_string ((int) rate) + " Hz");

        stream = output.release(); // the writer owns it now
    }

    // Stores the first numSamples frames of the buffer's first two channels, as the writer was
    // made for two. Calls append to the file in order.
    void write (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            fail();
    }

    /** Completes the file and moves it over the target. */
    void finish()
    {
        // A WAV header holds the length of the data, which is known only now; the writer's flush
        // updates it.
        if (! writer->flush())
            fail();

        // The stream buffers its output, so a full disk may show only when the last bytes are
        // pushed out. The status is therefore read after this flush and before the target is
        // touched.
        stream->flush();

        if (stream->getStatus().failed())
            fail();

        // Deletes the writer and with it the stream, which closes the file. It must be closed
        // before the move, since Windows does not replace or rename a file that is open this way.
        writer.reset();

        if (! temporary.overwriteTargetFileWithTemporary())
            fail();
    }

private:
    [[noreturn]] void fail() const
    {
        throw Failure ("cannot write " + file.getFullPathName().toStdString() +
                       (stream != nullptr && stream->getStatus().failed()
                            ? ": " + stream->getStatus().getErrorMessage().toStdString()
                            : std::string()));
    }

    juce::File file;
    // Removes its file when destroyed, so after an exception the target is as it was and no
    // partial file remains. It is declared before the writer so that it is destroyed after it,
    // once the file is closed.
    juce::TemporaryFile temporary;
    // Does not own the stream, which belongs to the writer; kept to flush it and to read its error
    // status.
    juce::FileOutputStream* stream = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Hands the sample to the processor as a host restoring a project does:
    the parameters go into a saved state, which the processor, prepared for
    the render's rate and blocks, then restores, and the render waits for
    the analysis. */
void loadSample (MurvaneAudioProcessor& processor, const juce::File& sample, double pitch, double resolution,
                 bool reverse, const std::vector<std::pair<const ParameterTable::Row*, double>>& playing, int rate,
                 int blockSize)
{
    auto& parameters = processor.getParameterSet();

    for (const auto* name : { &ParameterNames::samplePath, &ParameterNames::samplePitch, &ParameterNames::resolution,
                              &ParameterNames::reverse })
        if (parameters.get (*name) == nullptr)
            throw Failure ("the instrument has no parameter \"" + *name + "\"");

    // Before prepareToPlay the set is paused: every change applies at once.
    const auto path = sample.getFullPathName().toStdString();
    parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
    parameters.set (ParameterNames::samplePitch, pitch, nullptr);
    parameters.set (ParameterNames::resolution, resolution, nullptr);
    parameters.set (ParameterNames::reverse, reverse ? 1.0 : 0.0, nullptr);

    // The others keep a new instance's values.
    for (const auto& [row, value] : playing)
        parameters.set (row->name, value, nullptr);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The rate is known before the sample is: prepared first, the load
    // makes the voices' records for it at once, and no second set for the
    // rate is made while the first is held (the most memory a long sample
    // takes).
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    processor.setStateInformation (state.getData(), (int) state.getSize());

    // A restore waits only so long for a load, as a host needs; a render
    // waits for the whole of it, however long the sample.
    processor.waitForLoad();

    if (! processor.isSampleLoaded())
        throw Failure ("the instrument could not load the sample " + path);
}

// What the closing message in run needs: the length in samples per channel, and the largest
// absolute value over both channels, where 1.0 is full scale.
struct Rendered
{
    int64_t numSamples = 0;
    float peak = 0.0f;
};

/** A voice is playing a note: one in its release sounds on. */
bool anyVoiceActive (juce::Synthesiser& synthesiser)
{
    for (int i = 0; i < synthesiser.getNumVoices(); ++i)
        if (synthesiser.getVoice (i)->isVoiceActive())
            return true;

    return false;
}

/** Lets go of every key and sustain pedal on every channel: a note still
    held when the score ends is released, so the render ends with its
    release instead of lasting as long as a held note can (with Hold, for
    ever). */
void releaseEverything (juce::MidiBuffer& midi)
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    }
}

/** Plays the score through the processor as a host renders offline and
    writes every block's outputs: the score's length, then, with every note
    released, on while one sounds and releaseTail more, up to maxSeconds. */
Rendered render (MurvaneAudioProcessor& processor, const Score& score, int rate, int blockSize, double maxSeconds,
                 WavOutput& output)
{
    const int numChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    if (processor.getTotalNumOutputChannels() != 2)
        throw Failure ("the instrument has " + std::to_string (processor.getTotalNumOutputChannels()) +
                       " outputs, not 2");

    struct Event
    {
        int64_t sample;
        const juce::MidiMessage* message;
    };

    std::vector<Event> events;
    events.reserve (score.events.size());

    for (const auto& event : score.events)
        events.push_back ({ (int64_t) std::llround (event.seconds * rate), &event.message });

    Rendered rendered;
    const auto scoreSamples = (int64_t) std::llround (score.seconds * rate);
    const auto mostSamples = std::max (scoreSamples, (int64_t) std::floor (maxSeconds * rate));
    const auto tailSamples = (int64_t) std::llround (releaseTail * rate);
    auto endSample = scoreSamples; // moves on while a note sounds at it

    std::cerr << "Rendering " << juce::String (score.seconds, 2) << " s at " << rate << " Hz in blocks of " << blockSize
              << ":" << std::flush;

    try
    {
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        int shownPercent = -10;

        for (int64_t start = 0, done = 0; start < endSample; start = done)
        {
            const int numSamples = (int) std::min<int64_t> (blockSize, endSample - start);
            buffer.setSize (numChannels, numSamples, false, false, true);
            buffer.clear();
            midi.clear();

            for (; next < events.size() && events[next].sample < start + numSamples; ++next)
                midi.addEvent (*events[next].message, (int) (events[next].sample - start));

            if (start == scoreSamples)
                releaseEverything (midi);

            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }

            for (int channel = 0; channel < 2; ++channel)
            {
                const float* samples = buffer.getReadPointer (channel);

                for (int i = 0; i < numSamples; ++i)
                {
                    if (! std::isfinite (samples[i]))
                        throw Failure ("the instrument produced a sample that is not a finite number at " +
                                       juce::String ((double) (start + i) / rate, 3).toStdString() + " s");

                    rendered.peak = std::max (rendered.peak, std::abs (samples[i]));
                }
            }

            output.write (buffer, numSamples);

            done = start + numSamples;

            if (done >= scoreSamples && next == events.size() && anyVoiceActive (processor.getSynthesiser()))
                endSample = std::min (done + tailSamples, mostSamples);

            const auto percent = (int) std::min<int64_t> (100, 100 * done / scoreSamples) / 10 * 10;

            if (percent > shownPercent)
            {
                shownPercent = percent;
                std::cerr << ' ' << percent << '%' << std::flush;
            }
        }
    }
    catch (...)
    {
        std::cerr << '\n'; // ends the progress line before the error
        throw;
    }

    std::cerr << '\n';
    processor.releaseResources();
    rendered.numSamples = endSample;
    return rendered;
}

/** Prints each file's pitch as the editor detects it; 1 when a file cannot
    be read at all. */
int detectPitches (const Options& options)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int status = 0;

    for (const auto& name : options.files)
    {
        const auto file = fileFromArgument (name);

        if (! file.existsAsFile())
        {
            std::cerr << programName << ": " << quoted (name) << " is not a file\n";
            status = 1;
            continue;
        }

        const double pitch = detectSamplePitch (file.getFullPathName());
        std::cout << name << ": " << (pitch > 0.0 ? juce::String (pitch, 2).toStdString() + " Hz" : "none") << '\n';
    }

    return status;
}

/** The pitch and resolution to load a sample with: those given (its note,
    or --pitch), or those the editor sets when the sample is chosen. */
SamplePitchSettings pitchSettings (const Options& options, MurvaneAudioProcessor& processor, const SampleArgument& sample)
{
    auto& parameters = processor.getParameterSet();
    const auto& pitchParameter = *parameters.get (ParameterNames::samplePitch);
    const auto& resolutionParameter = *parameters.get (ParameterNames::resolution);
    const auto given = sample.note ? std::optional<double> (NoteName::frequencyOf (*sample.note)) : options.pitch;
    SamplePitchSettings settings;

    if (given)
    {
        if (*given < pitchParameter.getMinValue() || *given > pitchParameter.getMaxValue())
            throw UsageError ("the note of " + sample.file.getFullPathName().toStdString() + " is "
                              + juce::String (*given, 1).toStdString() + " Hz, beyond the pitches of 50 to 10000 Hz");

        settings.pitch = *given;
        settings.resolution = std::clamp (0.8 * *given, resolutionParameter.getMinValue(), resolutionParameter.getMaxValue());
    }
    else
    {
        const auto detected = SamplePitchSettings::forDetectedPitch (detectSamplePitch (sample.file.getFullPathName()),
                                                                     pitchParameter, resolutionParameter);

        if (! detected)
            throw std::runtime_error ("no pitch found in " + sample.file.getFullPathName().toStdString()
                                      + ": give it with --pitch, or as FILE@NOTE");

        settings = *detected;
    }

    settings.resolution = options.resolution.value_or (settings.resolution);
    return settings;
}

/** Adds the samples after the first as zones, each at its pitch, and waits
    for them all; names the first that does not load. */
void addZones (MurvaneAudioProcessor& processor, const std::vector<SampleArgument>& samples,
               const std::vector<SamplePitchSettings>& settings, bool reverse)
{
    std::vector<ZoneSettings> zones;

    for (size_t i = 1; i < samples.size(); ++i)
        zones.push_back ({ samples[i].file.getFullPathName(), settings[i].resolution, reverse, settings[i].pitch });

    if (const auto refusals = processor.addZones (zones); ! refusals.empty())
        throw Failure ("the instrument could not add the sample " + refusals.front().toStdString());

    processor.waitForLoad();
    const auto installed = processor.getInstalledInstrument();

    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto& sound = *installed->sounds[i];

        if (! sound.hasPartials())
            throw Failure ("the instrument could not load the sample " + samples[i].file.getFullPathName().toStdString()
                           + (sound.reason.isNotEmpty() ? ": " + sound.reason.toStdString() : std::string()));
    }
}

int run (const Options& options)
{
    if (options.detectPitch)
        return detectPitches (options);

    std::vector<SampleArgument> samples;

    for (const auto& argument : options.samples)
        samples.push_back (sampleArgument (argument));

    if (samples.empty())
        samples.push_back ({ juce::File (demoSample), std::nullopt });

    if (samples.size() > (size_t) ZoneMap::maxZones)
        throw UsageError ("an instrument holds at most " + std::to_string (ZoneMap::maxZones) + " samples, not "
                          + std::to_string (samples.size()));

    const auto target = fileFromArgument (options.output);

    for (const auto& sample : samples)
        if (target == sample.file)
            throw UsageError ("the output file " + target.getFullPathName().toStdString() + " is also an input");

    if (options.midi && target == fileFromArgument (*options.midi))
        throw UsageError ("the output file " + target.getFullPathName().toStdString() + " is also an input");

    // Cheap checks first: the analysis can take a while.
    for (const auto& sample : samples)
        checkReadable (sample.file, "the sample");
    const auto score = options.midi ? readMidiFile (fileFromArgument (*options.midi)) : builtInPhrase();

    // Refused before anything is made for it: a forged or mistaken tempo map
    // can ask for days of audio.
    if (score.seconds > options.maxSeconds)
        throw Failure (std::string (options.midi ? "the MIDI file" : "the built-in phrase") + " lasts " +
                       juce::String (score.seconds, 1).toStdString() + " s, longer than --max-seconds " +
                       secondsText (options.maxSeconds));

    WavOutput output (target, options.rate, options.floatOutput);

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ErrorStreamLogger logger;
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);

    std::vector<SamplePitchSettings> settings;

    for (const auto& sample : samples)
    {
        settings.push_back (pitchSettings (options, processor, sample));
        std::cerr << "Loading " << sample.file.getFullPathName() << " (pitch " << settings.back().pitch
                  << " Hz, resolution " << settings.back().resolution << " Hz" << (options.reverse ? ", reversed" : "")
                  << ")" << std::endl;
    }

    // The first as a project of one sample is restored, the others added.
    loadSample (processor, samples.front().file, settings.front().pitch, settings.front().resolution, options.reverse,
                options.playing, options.rate, options.block);

    if (samples.size() > 1)
        addZones (processor, samples, settings, options.reverse);

    const auto rendered = render (processor, score, options.rate, options.block, options.maxSeconds, output);
    output.finish();

    std::cerr << "Wrote " << target.getFullPathName() << ": "
              << juce::String ((double) rendered.numSamples / options.rate, 2) << " s, " << options.rate
              << " Hz, " << sampleFormatName (options.floatOutput) << ", ";

    if (rendered.peak > 0.0f)
        std::cerr << "peak " << juce::String (juce::Decibels::gainToDecibels (rendered.peak, -200.0f), 1) << " dBFS"
                  << (rendered.peak > 1.0f ? (options.floatOutput ? " (kept above 0 dBFS)" : " (clipped)") : "") << '\n';
    else
        std::cerr << "silent\n";

    return 0;
}
} // namespace

// Turns every outcome into an exit status. Errors travel as exceptions, so the destructors in run
// have cleaned up, the temporary file included, before a message is printed here.
int main (int argc, char* argv[])
{
    try
    {
        const auto options = parseArguments (argc, argv);

        if (options.help)
        {
            printUsage (std::cout);
            return 0;
        }

        return run (options);
    }
    catch (const UsageError& error)
    {
        std::cerr << programName << ": " << error.what() << '\n';
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << programName << ": " << error.what() << '\n';
        return 1;
    }
}
