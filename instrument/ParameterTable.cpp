/*
 * Describes the instrument's parameters in one constant table and builds, finds and applies them
 * from its rows. The table is made on the first call of rows and shared from then on; find
 * searches it by name. makeParameter turns a row into the parameter object its kind calls for and
 * adds the unit and digits. drive takes a value in the row's own unit and gives it to the row's
 * lambda, which converts it where needed and writes it to the playing targets. No current value is
 * kept here: that stays with the caller.
 */
#include "instrument/ParameterTable.h"

#include "instrument/ChoiceParameter.h"
#include "instrument/PitchParameter.h"
#include "instrument/voices/HoldParameter.h"
#include "instrument/voices/PlayingSettings.h"
#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/IntegerParameter.h"
#include "tovrin/core/LogParameter.h"
#include "tovrin/core/SkewedParameter.h"
#include "tovrin/core/StringParameter.h"

#include <algorithm>
#include <cmath>

namespace ParameterTable
{
namespace
{
// The output's gain as JUCE's decibel conversion makes it, in float: the
// level's smoothing and every saved project's loudness depend on it.
float gainForDecibels (double decibels)
{
    // The factor 0.05 is 1/20, so 0 dB gives 1, -60 dB gives 10^-3 = 0.001 and 12 dB gives 10^0.6,
    // about 3.98. The level's lowest setting is therefore very quiet but not silent. Both
    // arguments are float, which picks the float overload of std::pow; a double in either place
    // would compute in double and could round to a different last bit.
    return std::pow (10.0f, (float) decibels * 0.05f);
}

// Turns the number of a toggle row into the curve of one ramp. The attack, decay and release rows
// all go through it, so their three switches read alike. Their legacy value of 0 gives linear for
// each, while a new instance's decay, at 1, comes out exponential.
NoteEnvelope::Curve curveOf (double exponential)
{
    // The switch arrives as a double, so it is split at the middle and not compared with exactly
    // 1: 0.0 and 0.5 give linear, 0.51 and 1.0 give exponential. The LFO mode rows and the toggle
    // case of newParameterOfKind split at the same point, so a change here should be made there
    // too.
    return exponential > 0.5 ? NoteEnvelope::Curve::exponential : NoteEnvelope::Curve::linear;
}

// The LFOs' note values and the slots' sources, by name.
constexpr const char* syncWords = "off|1/1|1/2|1/4|1/8|1/16|1/32|1/2T|1/4T|1/8T|1/16T|1/2.|1/4.|1/8.";
// A word's position is its value, and the source and via rows cast that value straight to
// ModulationSettings::Source, so the order here has to match that enum: none is 0, lfo1 is 1,
// mod-wheel is 3 and slide is 10. The first slot's new-instance source of 1 and via of 3 thus read
// as lfo1 and mod-wheel. A word put in the middle would shift the numbers of those after it; one
// added at the end needs the maximum of 10 raised in all eight rows that use the list.
constexpr const char* sourceWords = "none|lfo1|lfo2|mod-wheel|aftertouch|poly-aftertouch|velocity|key|envelope|mpe-pressure|slide";
// The same 14 notes as syncWords, in the same order, but as prose for the option's description of
// what it accepts. Nothing ties the two together, so a note added to one has to be added to the
// other by hand, and to the help text of both LFO sync rows. Counted from 0, off is 0, 1/4 is 3,
// 1/2T is 7 and 1/8. is 13, which is the maximum in those rows.
constexpr const char* syncRange = "off, 1/1, 1/2, 1/4, 1/8, 1/16, 1/32, 1/2T, 1/4T, 1/8T, 1/16T, 1/2., 1/4. or 1/8.";
// Serves both the source and the via option of each slot, although none means something different
// in the two: as a source it turns the slot off, as a via it multiplies by 1. A slot with lfo1 as
// its source and none as its via therefore follows the LFO at full strength, while mod-wheel as
// its via scales the LFO by the wheel.
constexpr const char* sourceRange = "none, lfo1, lfo2, mod-wheel, aftertouch, poly-aftertouch, velocity, key, envelope, mpe-pressure or slide";

// Builds the rows for the static table in rows. A playing row has two starting values: the fifth
// item is what a new instance begins with, and the first item in Playing is the legacy value drive
// falls back on. They can differ: width is 100 and 0, loop end 80 and 100, the first slot's amount
// 3.125 and 0. Changing a legacy value alters how a state without that parameter sounds. The
// defaults named in the option texts repeat the new-instance values by hand, so both have to be
// changed together.
std::vector<Row> makeRows()
{
    using K = Kind;
    using T = PlayingTargets;

    // The lambdas differ in the unit they pass on. Most percentages are divided by 100, so a
    // velocity of 100 becomes 1.0, but hold, loop start and loop end go on as percentages. Choices
    // pass through std::lround before the cast, because a cast alone cuts off the fraction: 2.9999
    // would become 2 instead of 3. A control's place is unique within its page and does not follow
    // the order of the rows: noise has place 0 though five playing rows come before it. The
    // lambdas capture nothing and reach the voices only through their argument.
    return {
        // { name, kind, minimum, maximum, new instance's value, skew, unit,
        //   digits, Playing { legacy value, what it drives, control's
        //   page and place, murvane-render's option } }

        // The sample's: its pitch plays at once, the resolution and reverse
        // are analysed again once they settle. A frequency's text carries its
        // unit ("440.0 Hz", "1.0 kHz"), so hosts are given none beside it; the
        // pitch is typed as a note's name too.
        { ParameterNames::samplePitch, K::pitch, 50.0, 10000.0, 440.0, 1.0, "", 1, std::nullopt, SampleRole::pitch },
        { ParameterNames::resolution, K::frequency, 30.0, 10000.0, 40.0, 1.0, "", 1, std::nullopt, SampleRole::analysis },
        { ParameterNames::samplePath, K::text, 0.0, 1.0, 0.0, 1.0, "", 1, std::nullopt },
        { ParameterNames::reverse, K::toggle, 0.0, 1.0, 0.0, 1.0, "", 1, std::nullopt, SampleRole::analysis },

        // Playing: they take effect at once, on the notes that sound too.
        // A new instance is ready to play (a 2-semitone bend range, all the
        // noise); the legacy values play as before the parameter existed
        // (no attack, a 10 ms release, no bend, velocity as the gain, no
        // noise, no hold, no width).
        { ParameterNames::attack, K::skewed, 0.0, 5.0, 0.0, 3.0, "s", 3,
          Playing{ 0.0,
                   [] (T& t, double s) { t.voices.setAttackSeconds (s); },
                   3,
                   { "--attack", "S", "time from a note's start to its full level, 0 to 5 s\n(default 0)",
                     "a time from 0 to 5 s" } } },
        { ParameterNames::release, K::skewed, 0.001, 10.0, 0.01, 3.0, "s", 3,
          Playing{ 0.01,
                   [] (T& t, double s) { t.voices.setReleaseSeconds (s); },
                   4,
                   { "--release", "S", "time from a note's end to silence, 0.001 to 10 s\n(default 0.01)",
                     "a time from 0.001 to 10 s" } } },
        { ParameterNames::bendRange, K::wholeNumber, 0.0, 24.0, 2.0, 1.0, "st", 0,
          Playing{ 0.0,
                   [] (T& t, double semitones) { t.voices.setBendRange (semitones); },
                   5,
                   { "--bend-range", "N", "semitones the pitch wheel bends at its ends, 0 to 24\n(default 2)",
                     "a whole number of semitones from 0 to 24" } } },
        { ParameterNames::velocity, K::skewed, 0.0, 100.0, 100.0, 1.0, "%", 0,
          Playing{ 100.0,
                   [] (T& t, double percent) { t.voices.setVelocityAmount (percent / 100.0); },
                   6,
                   { "--velocity", "PERCENT",
                     "how much a note's velocity sets its gain, 0 to 100\n(default 100: the velocity is the gain)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::level, K::skewed, -60.0, 12.0, 0.0, 1.0, "dB", 1,
          Playing{ 0.0,
                   [] (T& t, double decibels) { t.outputGain = gainForDecibels (decibels); },
                   7,
                   { "--level", "DB", "the output's gain, -60 to 12 dB (default 0)", "a level from -60 to 12 dB" } } },
        { ParameterNames::noise, K::skewed, 0.0, 100.0, 100.0, 1.0, "%", 0,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.setNoiseAmount (percent / 100.0); },
                   0,
                   { "--noise", "PERCENT", "how much of the partials' noise plays, 0 to 100\n(default 100)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::speed, K::logarithmic, 0.25, 4.0, 1.0, 1.0, "\u00d7", 2,
          Playing{ 1.0,
                   [] (T& t, double times) { t.voices.setSpeed (times); },
                   1,
                   { "--speed", "X", "how fast the sample's time axis plays, 0.25 to 4; the\npitch stays (default 1)",
                     "a speed from 0.25 to 4" } } },
        { ParameterNames::hold, K::hold, HoldParameter::off, 100.0, HoldParameter::off, 1.0, "%", 0,
          Playing{ HoldParameter::off,
                   [] (T& t, double percent)
                   { t.voices.setHoldPercent (HoldParameter::isOff (percent) ? HoldParameter::off : percent); },
                   2,
                   { "--hold", "PERCENT|off",
                     "while a key is down, the sound stays at this point of\nthe sample, 0 to 100 % of its length "
                     "(default off)",
                     "off or a percentage from 0 to 100", "off", 0.0 } } },
        // The side of a stereo sample, from none (the mean of its channels,
        // as the instrument played every sample before) to twice as wide.
        { ParameterNames::width, K::skewed, 0.0, 200.0, 100.0, 1.0, "%", 0,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.setWidth (percent / 100.0); },
                   8,
                   { "--width", "PERCENT",
                     "how wide a stereo sample plays, 0 to 200: 0 plays the mean\nof its channels, 100 "
                     "as recorded (default 100)",
                     "a percentage from 0 to 200" } } },
        // Every note's pitch away from its key, at once on the notes that
        // sound; none in a state saved before them.
        { ParameterNames::transpose, K::wholeNumber, -48.0, 48.0, 0.0, 1.0, "st", 0,
          Playing{ 0.0,
                   [] (T& t, double semitones) { t.voices.setTranspose (semitones); },
                   { Page::shape, 7 },
                   { "--transpose", "SEMITONES", "semitones every note plays up (or down), -48 to 48\n(default 0)",
                     "a whole number of semitones from -48 to 48" } } },
        { ParameterNames::fine, K::skewed, -100.0, 100.0, 0.0, 1.0, "ct", 0,
          Playing{ 0.0,
                   [] (T& t, double cents) { t.voices.setFineCents (cents); },
                   { Page::shape, 8 },
                   { "--fine", "CENTS", "cents every note plays up (or down), -100 to 100\n(default 0)",
                     "a number of cents from -100 to 100" } } },
        // The envelope's decay and sustain, and the curve of each ramp.
        // Before them a note held at its full level (a sustain of 100 %,
        // which leaves no decay), and ramped linearly. A new instance keeps
        // that level, as a sampler's sample carries its own decay, and decays
        // exponentially, as real sounds die away, once the sustain is
        // lowered; its attack stays linear, heard from the first sample, and
        // its release linear, silent at exactly its time.
        { ParameterNames::decay, K::skewed, 0.001, 10.0, 0.5, 3.0, "s", 3,
          Playing{ 0.5,
                   [] (T& t, double s) { t.voices.setDecaySeconds (s); },
                   { Page::shape, 0 },
                   { "--decay", "S", "time from a note's full level down to its sustain,\n0.001 to 10 s (default 0.5)",
                     "a time from 0.001 to 10 s" } } },
        { ParameterNames::sustain, K::skewed, 0.0, 100.0, 100.0, 1.0, "%", 0,
          Playing{ 100.0,
                   [] (T& t, double percent) { t.voices.setSustainLevel (percent / 100.0); },
                   { Page::shape, 1 },
                   { "--sustain", "PERCENT",
                     "the level a held note decays to, 0 to 100 % of its full\nlevel (default 100)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::exponentialAttack, K::toggle, 0.0, 1.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double on) { t.voices.setAttackCurve (curveOf (on)); },
                   { Page::shape, 2 },
                   { "--attack-curve", "CURVE",
                     "linear (in amplitude) or exponential (in decibels,\nrising 60 dB) (default linear)",
                     "linear or exponential", "linear", 0.0, "exponential" } } },
        { ParameterNames::exponentialDecay, K::toggle, 0.0, 1.0, 1.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double on) { t.voices.setDecayCurve (curveOf (on)); },
                   { Page::shape, 3 },
                   { "--decay-curve", "CURVE",
                     "linear (in amplitude) or exponential (in decibels)\n(default exponential)",
                     "linear or exponential", "linear", 0.0, "exponential" } } },
        { ParameterNames::exponentialRelease, K::toggle, 0.0, 1.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double on) { t.voices.setReleaseCurve (curveOf (on)); },
                   { Page::shape, 4 },
                   { "--release-curve", "CURVE",
                     "linear (in amplitude) or exponential (in decibels,\nfalling 60 dB) (default linear)",
                     "linear or exponential", "linear", 0.0, "exponential" } } },
        // How far the partials keep the source's resonances when a note
        // plays away from the sample's pitch; none as before it existed.
        { ParameterNames::formant, K::skewed, 0.0, 100.0, 0.0, 1.0, "%", 0,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.setFormantAmount (percent / 100.0); },
                   9,
                   { "--formant", "PERCENT",
                     "how far the partials keep the sample's formants at other\npitches, 0 to 100 (default 0)",
                     "a percentage from 0 to 100" } } },
        // One voice or many, and the glide between a single voice's notes:
        // poly as before they existed. A new instance's glide is short
        // enough to be heard as a slur, not a slide, once a single-voice
        // mode is chosen; poly never glides.
        { ParameterNames::voiceMode, K::choice, 0.0, 2.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double mode) { t.voices.setVoiceMode ((PlayingSettings::VoiceMode) std::lround (mode)); },
                   { Page::shape, 5 },
                   { "--voice-mode", "MODE",
                     "poly, mono (one voice, each key starts the note again)\nor legato (one voice, a key "
                     "played while another is held\nonly moves the pitch) (default poly)",
                     "poly, mono or legato", nullptr, -std::numeric_limits<double>::infinity(), nullptr,
                     "poly|mono|legato" } } },
        { ParameterNames::glide, K::skewed, 0.0, 5.0, 0.05, 3.0, "s", 3,
          Playing{ 0.0,
                   [] (T& t, double s) { t.voices.setGlideSeconds (s); },
                   { Page::shape, 6 },
                   { "--glide", "S",
                     "time a mono or legato note takes to slide from the last\nnote's pitch to its own, 0 to 5 s "
                     "(default 0.05)",
                     "a time from 0 to 5 s" } } },
        // A region of the sample a held note plays round and round instead
        // of running to its end: off as before it existed, and in a new
        // instance until chosen, as a sample plays through by default. The
        // region's new-instance value leaves out the attack and the fade at
        // the end of most samples; its crossfade is shorter than a vibrato's
        // cycle, so the seam keeps the vibrato's shape.
        { ParameterNames::loop, K::choice, 0.0, 2.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double mode) { t.voices.setLoopMode ((PlayingSettings::LoopMode) std::lround (mode)); },
                   { Page::loop, 0 },
                   { "--loop-mode", "MODE",
                     "off, forward (while a key is down, the sound goes from the\nloop's end back to its start) "
                     "or \"back and forth\" (from\nits end back to its start with time running backwards,\nand on "
                     "again); --loop turns it forward (default off)",
                     "off, forward or \"back and forth\"", nullptr, -std::numeric_limits<double>::infinity(), nullptr,
                     "off|forward|back and forth" } } },
        { ParameterNames::loopStart, K::skewed, 0.0, 100.0, 20.0, 1.0, "%", 0,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.setLoopStartPercent (percent); },
                   { Page::loop, 1 },
                   { "--loop-start", "PERCENT", "where the loop starts, 0 to 100 % of the sample's length\n(default 20)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::loopEnd, K::skewed, 0.0, 100.0, 80.0, 1.0, "%", 0,
          Playing{ 100.0,
                   [] (T& t, double percent) { t.voices.setLoopEndPercent (percent); },
                   { Page::loop, 2 },
                   { "--loop-end", "PERCENT", "where the loop ends, 0 to 100 % of the sample's length\n(default 80)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::loopCrossfade, K::skewed, 0.001, 1.0, 0.05, 3.0, "s", 3,
          Playing{ 0.05,
                   [] (T& t, double s) { t.voices.setLoopCrossfadeSeconds (s); },
                   { Page::loop, 3 },
                   { "--loop-crossfade", "S",
                     "time the partials take to move from the loop's end to\nits start, 0.001 to 1 s (default 0.05)",
                     "a time from 0.001 to 1 s" } } },
        // Two LFOs and four slots that route them, the controllers, the
        // velocity, the key and the envelope to what notes play by. Every
        // slot is off in a state saved before them, which plays as then; a
        // new instance's first slot gives LFO 1 (5.5 Hz, restarting at each
        // note) to the pitch, up to 37.5 cents either way, as far as the mod
        // wheel is up: at rest, nothing moves.
        { ParameterNames::lfo1Rate, K::logarithmic, 0.02, 40.0, 5.5, 1.0, "Hz", 2,
          Playing{ 5.5,
                   [] (T& t, double hz) { t.voices.modulation().setLfoRate (0, hz); },
                   { Page::lfo, 0 },
                   { "--lfo1-rate", "HZ", "LFO 1's rate when it is not synced, 0.02 to 40 Hz\n(default 5.5)",
                     "a rate from 0.02 to 40 Hz" } } },
        { ParameterNames::lfo1Sync, K::choice, 0.0, 13.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double note) { t.voices.modulation().setLfoSync (0, (ModulationSettings::Sync) std::lround (note)); },
                   { Page::lfo, 1 },
                   { "--lfo1-sync", "NOTE",
                     "a cycle of LFO 1 lasts this note at the host's tempo: 1/1,\n1/2, 1/4, 1/8, 1/16, 1/32, "
                     "triplets 1/2T, 1/4T, 1/8T, 1/16T,\ndotted 1/2., 1/4., 1/8.; off (or no tempo) runs at its "
                     "rate\n(default off)",
                     syncRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, syncWords } } },
        { ParameterNames::lfo1Depth, K::skewed, 0.0, 100.0, 100.0, 1.0, "%", 0,
          Playing{ 100.0,
                   [] (T& t, double percent) { t.voices.modulation().setLfoDepth (0, percent / 100.0); },
                   { Page::lfo, 2 },
                   { "--lfo1-depth", "PERCENT", "how far LFO 1 swings either way, 0 to 100 (default 100)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::lfo1Shape, K::choice, 0.0, 3.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double shape) { t.voices.modulation().setLfoShape (0, (ModulationSettings::Shape) std::lround (shape)); },
                   { Page::lfo, 3 },
                   { "--lfo1-shape", "SHAPE",
                     "sine, triangle, square or random (a new value held\nthrough each cycle) (default sine)",
                     "sine, triangle, square or random", nullptr, -std::numeric_limits<double>::infinity(), nullptr,
                     "sine|triangle|square|random" } } },
        { ParameterNames::lfo1Mode, K::choice, 0.0, 1.0, 1.0, 1.0, "", 0,
          Playing{ 1.0,
                   [] (T& t, double mode) { t.voices.modulation().setLfoRestarts (0, mode > 0.5); },
                   { Page::lfo, 4 },
                   { "--lfo1-mode", "MODE",
                     "free (one LFO for all notes, on the host's clock) or\nrestart (each note its own, from its start) "
                     "(default restart)",
                     "free or restart", nullptr, -std::numeric_limits<double>::infinity(), nullptr, "free|restart" } } },
        { ParameterNames::lfo2Rate, K::logarithmic, 0.02, 40.0, 2.0, 1.0, "Hz", 2,
          Playing{ 2.0,
                   [] (T& t, double hz) { t.voices.modulation().setLfoRate (1, hz); },
                   { Page::lfo, 5 },
                   { "--lfo2-rate", "HZ", "LFO 2's rate when it is not synced, 0.02 to 40 Hz\n(default 2)",
                     "a rate from 0.02 to 40 Hz" } } },
        { ParameterNames::lfo2Sync, K::choice, 0.0, 13.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double note) { t.voices.modulation().setLfoSync (1, (ModulationSettings::Sync) std::lround (note)); },
                   { Page::lfo, 6 },
                   { "--lfo2-sync", "NOTE",
                     "a cycle of LFO 2 lasts this note at the host's tempo: 1/1,\n1/2, 1/4, 1/8, 1/16, 1/32, "
                     "triplets 1/2T, 1/4T, 1/8T, 1/16T,\ndotted 1/2., 1/4., 1/8.; off (or no tempo) runs at its "
                     "rate\n(default off)",
                     syncRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, syncWords } } },
        { ParameterNames::lfo2Depth, K::skewed, 0.0, 100.0, 100.0, 1.0, "%", 0,
          Playing{ 100.0,
                   [] (T& t, double percent) { t.voices.modulation().setLfoDepth (1, percent / 100.0); },
                   { Page::lfo, 7 },
                   { "--lfo2-depth", "PERCENT", "how far LFO 2 swings either way, 0 to 100 (default 100)",
                     "a percentage from 0 to 100" } } },
        { ParameterNames::lfo2Shape, K::choice, 0.0, 3.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double shape) { t.voices.modulation().setLfoShape (1, (ModulationSettings::Shape) std::lround (shape)); },
                   { Page::lfo, 8 },
                   { "--lfo2-shape", "SHAPE",
                     "sine, triangle, square or random (a new value held\nthrough each cycle) (default sine)",
                     "sine, triangle, square or random", nullptr, -std::numeric_limits<double>::infinity(), nullptr,
                     "sine|triangle|square|random" } } },
        { ParameterNames::lfo2Mode, K::choice, 0.0, 1.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double mode) { t.voices.modulation().setLfoRestarts (1, mode > 0.5); },
                   { Page::lfo, 9 },
                   { "--lfo2-mode", "MODE",
                     "free (one LFO for all notes, on the host's clock) or\nrestart (each note its own, from its start) "
                     "(default free)",
                     "free or restart", nullptr, -std::numeric_limits<double>::infinity(), nullptr, "free|restart" } } },
        { ParameterNames::mod1Source, K::choice, 0.0, 10.0, 1.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotSource (0, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 0 },
                   { "--mod1-source", "SOURCE",
                     "what slot 1 takes its values from: none (the slot is\noff), lfo1, lfo2, mod-wheel, aftertouch, "
                     "poly-aftertouch,\nvelocity, key, envelope, mpe-pressure (the note's\nchannel's pressure) or slide (its CC 74) (default lfo1)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod1Via, K::choice, 0.0, 10.0, 3.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotVia (0, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 1 },
                   { "--mod1-via", "SOURCE",
                     "a second source slot 1's is multiplied by, as the mod\nwheel scales a vibrato: lfo1, lfo2, "
                     "mod-wheel, aftertouch,\npoly-aftertouch, velocity, key, envelope, mpe-pressure\nor slide; none: by 1 (default mod-wheel)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod1Target, K::choice, 0.0, 5.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double target) { t.voices.modulation().setSlotTarget (0, (ModulationSettings::Target) std::lround (target)); },
                   { Page::mod, 2 },
                   { "--mod1-target", "TARGET",
                     "what slot 1 moves: pitch, level, noise, speed, formant\nor width (default pitch)",
                     "pitch, level, noise, speed, formant or width", nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, "pitch|level|noise|speed|formant|width" } } },
        { ParameterNames::mod1Amount, K::skewed, -100.0, 100.0, 3.125, 1.0, "%", 1,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.modulation().setSlotAmount (0, percent / 100.0); },
                   { Page::mod, 3 },
                   { "--mod1-amount", "PERCENT",
                     "how far slot 1 moves its target, -100 to 100: at 100\nand a source at its top, pitch by 1200 "
                     "cents, level\nby its own gain, noise, formant and width by 100\npoints, speed by two octaves "
                     "(default 3.125)",
                     "a percentage from -100 to 100" } } },
        { ParameterNames::mod2Source, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotSource (1, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 4 },
                   { "--mod2-source", "SOURCE",
                     "what slot 2 takes its values from: none (the slot is\noff), lfo1, lfo2, mod-wheel, aftertouch, "
                     "poly-aftertouch,\nvelocity, key, envelope, mpe-pressure (the note's\nchannel's pressure) or slide (its CC 74) (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod2Via, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotVia (1, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 5 },
                   { "--mod2-via", "SOURCE",
                     "a second source slot 2's is multiplied by, as the mod\nwheel scales a vibrato: lfo1, lfo2, "
                     "mod-wheel, aftertouch,\npoly-aftertouch, velocity, key, envelope, mpe-pressure\nor slide; none: by 1 (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod2Target, K::choice, 0.0, 5.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double target) { t.voices.modulation().setSlotTarget (1, (ModulationSettings::Target) std::lround (target)); },
                   { Page::mod, 6 },
                   { "--mod2-target", "TARGET",
                     "what slot 2 moves: pitch, level, noise, speed, formant\nor width (default pitch)",
                     "pitch, level, noise, speed, formant or width", nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, "pitch|level|noise|speed|formant|width" } } },
        { ParameterNames::mod2Amount, K::skewed, -100.0, 100.0, 0.0, 1.0, "%", 1,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.modulation().setSlotAmount (1, percent / 100.0); },
                   { Page::mod, 7 },
                   { "--mod2-amount", "PERCENT",
                     "how far slot 2 moves its target, -100 to 100: at 100\nand a source at its top, pitch by 1200 "
                     "cents, level\nby its own gain, noise, formant and width by 100\npoints, speed by two octaves "
                     "(default 0)",
                     "a percentage from -100 to 100" } } },
        { ParameterNames::mod3Source, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotSource (2, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 8 },
                   { "--mod3-source", "SOURCE",
                     "what slot 3 takes its values from: none (the slot is\noff), lfo1, lfo2, mod-wheel, aftertouch, "
                     "poly-aftertouch,\nvelocity, key, envelope, mpe-pressure (the note's\nchannel's pressure) or slide (its CC 74) (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod3Via, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotVia (2, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 9 },
                   { "--mod3-via", "SOURCE",
                     "a second source slot 3's is multiplied by, as the mod\nwheel scales a vibrato: lfo1, lfo2, "
                     "mod-wheel, aftertouch,\npoly-aftertouch, velocity, key, envelope, mpe-pressure\nor slide; none: by 1 (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod3Target, K::choice, 0.0, 5.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double target) { t.voices.modulation().setSlotTarget (2, (ModulationSettings::Target) std::lround (target)); },
                   { Page::mod, 10 },
                   { "--mod3-target", "TARGET",
                     "what slot 3 moves: pitch, level, noise, speed, formant\nor width (default pitch)",
                     "pitch, level, noise, speed, formant or width", nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, "pitch|level|noise|speed|formant|width" } } },
        { ParameterNames::mod3Amount, K::skewed, -100.0, 100.0, 0.0, 1.0, "%", 1,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.modulation().setSlotAmount (2, percent / 100.0); },
                   { Page::mod, 11 },
                   { "--mod3-amount", "PERCENT",
                     "how far slot 3 moves its target, -100 to 100: at 100\nand a source at its top, pitch by 1200 "
                     "cents, level\nby its own gain, noise, formant and width by 100\npoints, speed by two octaves "
                     "(default 0)",
                     "a percentage from -100 to 100" } } },
        { ParameterNames::mod4Source, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotSource (3, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 12 },
                   { "--mod4-source", "SOURCE",
                     "what slot 4 takes its values from: none (the slot is\noff), lfo1, lfo2, mod-wheel, aftertouch, "
                     "poly-aftertouch,\nvelocity, key, envelope, mpe-pressure (the note's\nchannel's pressure) or slide (its CC 74) (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod4Via, K::choice, 0.0, 10.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double source) { t.voices.modulation().setSlotVia (3, (ModulationSettings::Source) std::lround (source)); },
                   { Page::mod, 13 },
                   { "--mod4-via", "SOURCE",
                     "a second source slot 4's is multiplied by, as the mod\nwheel scales a vibrato: lfo1, lfo2, "
                     "mod-wheel, aftertouch,\npoly-aftertouch, velocity, key, envelope, mpe-pressure\nor slide; none: by 1 (default none)",
                     sourceRange, nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, sourceWords } } },
        { ParameterNames::mod4Target, K::choice, 0.0, 5.0, 0.0, 1.0, "", 0,
          Playing{ 0.0,
                   [] (T& t, double target) { t.voices.modulation().setSlotTarget (3, (ModulationSettings::Target) std::lround (target)); },
                   { Page::mod, 14 },
                   { "--mod4-target", "TARGET",
                     "what slot 4 moves: pitch, level, noise, speed, formant\nor width (default pitch)",
                     "pitch, level, noise, speed, formant or width", nullptr, -std::numeric_limits<double>::infinity(),
                     nullptr, "pitch|level|noise|speed|formant|width" } } },
        { ParameterNames::mod4Amount, K::skewed, -100.0, 100.0, 0.0, 1.0, "%", 1,
          Playing{ 0.0,
                   [] (T& t, double percent) { t.voices.modulation().setSlotAmount (3, percent / 100.0); },
                   { Page::mod, 15 },
                   { "--mod4-amount", "PERCENT",
                     "how far slot 4 moves its target, -100 to 100: at 100\nand a source at its top, pitch by 1200 "
                     "cents, level\nby its own gain, noise, formant and width by 100\npoints, speed by two octaves "
                     "(default 0)",
                     "a percentage from -100 to 100" } } },
    };
}

// Picks the class from the row's kind and returns a newly allocated object that the caller has to
// own; makeParameter takes it into a unique_ptr at once. Which numbers of the row matter depends
// on the kind. The skew reaches only the skewed and hold parameters, for example, so giving
// another kind a skew other than 1 would have no effect.
tovrin::Parameter* newParameterOfKind (const Row& row)
{
    // There is no default case, so a compiler that checks switches over enums can point out a Kind
    // that was added without a case here. A default would hide that.
    switch (row.kind)
    {
        // Takes its range and starting value in hertz, as the row gives them: the resolution runs
        // from 30 to 10000 and starts at 40.
        case Kind::frequency:
            return new tovrin::FrequencyParameter (row.name, row.minimum, row.maximum, row.newInstance);
        // Takes the same four arguments as a plain frequency, here 50 to 10000 Hz starting at 440.
        // Only the class differs, and with it how the value is written and typed, so the two kinds
        // can be exchanged in a row without touching its numbers.
        case Kind::pitch:
            return new PitchParameter (row.name, row.minimum, row.maximum, row.newInstance);
        // A text has no range, so the 0, 1 and 0 in the sample path's row only fill the fields and
        // never reach the parameter. It is given no starting text here either. makeParameter still
        // sets a unit and digits on it, as it does for every kind.
        case Kind::text:
            return new tovrin::StringParameter (row.name);
        // A switch needs no range, so only the starting value is passed, turned into a bool at the
        // middle: the exponential decay's 1.0 starts on, and reverse's 0.0 starts off. The row's 0
        // and 1 still matter to a reader, since they are the numbers its drive lambda receives.
        case Kind::toggle:
            return new tovrin::BooleanParameter (row.name, row.newInstance > 0.5);
        // The general kind for a continuous range, used for times, percentages, decibels and cents
        // alike. The rows measured in seconds (attack, release, decay, glide and the loop's
        // crossfade) have a skew of 3, and the others of this kind have 1. The skew goes to the
        // parameter only; drive never sees it, because the values it is given are already in
        // seconds or percent.
        case Kind::skewed:
            return new tovrin::SkewedParameter (row.name, row.minimum, row.maximum, row.newInstance, row.skew);
        // The casts cut off any fraction toward zero, so a row of this kind has to hold whole
        // numbers: 24.0 becomes 24 and -48.0 becomes -48, but a starting value of 2.7 would
        // silently become 2. The bend range and the transposition are the rows that use it, both
        // in semitones.
        case Kind::wholeNumber:
            return new tovrin::IntegerParameter (row.name, (int) row.minimum, (int) row.maximum, (int) row.newInstance);
        // A logarithmic scale has no place for zero or negative numbers, so the minimum has to
        // stay above 0: speed begins at 0.25 and the LFO rates at 0.02. On such a scale a speed of
        // 1 lies exactly halfway between 0.25 and 4, as each end is a factor of four away.
        case Kind::logarithmic:
            return new tovrin::LogParameter (row.name, row.minimum, row.maximum, row.newInstance);
        // The row's minimum is HoldParameter::off itself, so off is a value of this parameter and
        // needs no switch beside it. It is the new-instance and the legacy value as well. The
        // row's lambda turns whatever HoldParameter::isOff accepts into exactly that constant, so
        // the voices have a single value for off; any other value goes to them as a percentage.
        case Kind::hold:
            return new HoldParameter (row.name, row.minimum, row.maximum, row.newInstance, row.skew);
        // The words come out of the row's Playing part, which is used without a test, so a row of
        // this kind must have one and must fill in its words; a sample row, with std::nullopt
        // there, cannot be a choice. The parameter is not given the row's range, so the maximum
        // has to be kept at the number of words less one by hand: off|forward|back and forth has
        // three words and a maximum of 2.
        case Kind::choice:
            return new ChoiceParameter (row.name, row.playing->option.words, (int) row.newInstance);
    }

    // Reached only when kind holds a value that has no case above. makeParameter counts on never
    // getting this, as it uses the pointer straight away, so a new Kind needs its case here before
    // a row uses it.
    return nullptr;
}
} // namespace

// Hands out the one table by reference, so a call after the first costs next to nothing and the
// rows keep their addresses. They come in the order makeRows lists them; nothing sorts them by
// name, page or place.
const std::vector<Row>& rows()
{
    // A local static is initialised once, when control first passes here, and C++ makes other
    // threads that arrive meanwhile wait until it is done. That first call allocates memory and
    // builds all the rows, so it belongs in setup and not on a thread that has to meet a deadline,
    // such as one that renders audio. As the vector is const, no row can be added or moved later,
    // which is what keeps the pointers from find valid.
    static const std::vector<Row> table = makeRows();
    return table;
}

// Looks a row up by its parameter's name and gives nullptr when there is none, which the caller
// has to test before using the result. The pointer leads into the shared table: it may be kept,
// but must not be deleted.
const Row* find (const std::string& name)
{
    const auto& table = rows();
    // Walks the rows from the first and stops at the first exact match: "Loop Start" is found,
    // "loop start" is not. Two rows with the same name would leave the second out of reach, so
    // names have to be unique. Each call may compare dozens of strings, so code that needs a row
    // often does better to keep the pointer.
    const auto found = std::find_if (table.begin(), table.end(), [&] (const Row& row) { return row.name == name; });
    // The end iterator points at no row and must not be dereferenced, hence the test first. For a
    // match, &*found turns the iterator into a plain pointer to the row in the table, not to a
    // copy.
    return found == table.end() ? nullptr : &*found;
}

// Makes a fresh, independent object on each call and gives its ownership to the caller, so several
// instances of the instrument can be built from the same row. The object starts at the
// new-instance value if its kind takes one. The legacy value plays no part here; it matters only
// in drive.
std::unique_ptr<tovrin::Parameter> makeParameter (const Row& row)
{
    // The raw pointer is given an owner before anything else is called on it, so the object is
    // freed should one of the setters below throw.
    std::unique_ptr<tovrin::Parameter> parameter (newParameterOfKind (row));
    parameter->setUnit (row.unit);
    // The digits come from the row for every kind, after construction, because none of the
    // constructors above takes them. Three digits let a time in seconds show single milliseconds,
    // such as a release of 0.010, while percentages with 0 digits show as whole numbers.
    parameter->setDisplayPrecision (row.precision);
    return parameter;
}

// Applies one value to the targets through the row's lambda. The value is in the row's own unit,
// not scaled to 0 to 1: the first slot's amount comes in as 3.125, goes to setSlotAmount as
// 0.03125 and, with 1200 cents as the full reach for pitch, allows 37.5 cents. Nothing here clamps
// it to the row's minimum and maximum, so the caller has to keep it in range; this matters most
// for choices, whose number is cast to an enum.
void drive (const Row& row, double value, PlayingTargets& targets)
{
    // Rows without a Playing part, those of the sample, have nothing to drive and are passed over,
    // so a caller can run through the whole table without sorting them out first. NaN stands for
    // having no value and is replaced by the legacy one: for width, NaN gives 0 and so the mean of
    // the channels, where a new instance's 100 gives 1.0. The test has to be std::isnan, since NaN
    // compares unequal even to itself. Without it, NaN would reach the setters and std::lround,
    // whose result for it is unspecified.
    if (row.playing)
        row.playing->drive (targets, std::isnan (value) ? row.playing->legacy : value);
}
} // namespace ParameterTable
