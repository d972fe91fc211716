#pragma once

#include "instrument/ParameterNames.h"
#include "tovrin/core/Parameter.h"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PlayingSettings;

/** Every parameter of the instrument, one row each, in the order hosts
    number them: what it is called, its kind, range and values, its unit,
    and for the playing parameters what they drive. The processor registers
    the parameters and applies their changes from here, the window makes
    its playing controls from here, and murvane-render its playing options.

    Adding a parameter is a row here and the code that uses its value. */
namespace ParameterTable
{
/** Which of the framework's parameter types a row makes, and so how its
    value maps onto the host's 0 to 1. */
enum class Kind
{
    frequency,   // logarithmic, in hertz
    pitch,       // a frequency that also takes a note's name ("G3")
    text,        // a string; no number
    toggle,      // off or on
    skewed,      // linear at a skew of 1, else more travel toward the minimum
    wholeNumber, // linear, rounded
    logarithmic, // equal ratios take equal travel
    hold,        // off (the minimum), or a point of the sample in percent
    choice       // a whole number from 0, named by its option's words
};

/** What the playing parameters' values reach, on the thread that applies
    them: the voices' settings and the output's gain. */
struct PlayingTargets
{
    PlayingSettings& voices;
    std::atomic<float>& outputGain;
};

/** How murvane-render takes a playing parameter. */
struct CommandLineOption
{
    const char* name;              // "--noise"
    const char* argument;          // what its value is called in the help
    const char* help;              // the help's lines after the argument
    const char* range;             // what a refused value should have been
    const char* offWord = nullptr; // a word for the parameter's minimum
    // The lowest number taken, when the minimum means something else (off).
    double lowestNumber = -std::numeric_limits<double>::infinity();
    // A word for the parameter's maximum: a toggle takes its two words only.
    const char* onWord = nullptr;
    // A whole number's values by name, from its minimum up, between bars
    // ("poly|mono|legato").
    const char* words = nullptr;
};

/** The pages of the window's playing panel, in the order of their tabs:
    the knobs played most, the envelope's shape with the voices and their
    tuning, the loop, the LFOs, and the modulation slots. */
enum class Page
{
    play,
    shape,
    loop,
    lfo,
    mod
};

/** A playing parameter the window has no control for (hosts and
    murvane-render set it). */
inline constexpr int noKnob = -1;

/** Where a playing parameter's control sits: a page of the playing panel
    and its cell there, in reading order (the play page's knobs by the
    places EditorLayout gives them, the others' by their page's grid). A
    knob's place alone is one on the play page. The window makes a knob, a
    switch (a toggle) or a chooser (a choice) by the row's kind. */
struct Control
{
    constexpr Control (int playKnob) : page (Page::play), cell (playKnob) {}
    constexpr Control (Page onPage, int inCell) : page (onPage), cell (inCell) {}

    bool shown() const noexcept { return cell != noKnob; }

    Page page;
    int cell;
};

/** What only a playing parameter has: it takes effect at once. */
struct Playing
{
    // What a state saved before the parameter existed restores: the value
    // that plays as the instrument did then.
    double legacy;
    void (*drive) (PlayingTargets& targets, double value);
    // Its control's page and place on the window's playing panel, or noKnob.
    Control control;
    CommandLineOption option;
};

/** What a change of a sample parameter does to the sound that plays. */
enum class SampleRole
{
    none,      // a playing parameter, or the path (SELECT, a drop or a restore loads it)
    pitch,     // scales the partials' frequencies at once, with no new analysis
    analysis   // the sample is analysed again once the value has settled
};

struct Row
{
    const std::string& name;
    Kind kind;
    double minimum, maximum;
    double newInstance;     // a new instance's value, and the host's default
    double skew;            // Kind::skewed and Kind::hold
    const char* unit;       // what hosts show beside the value
    unsigned int precision; // digits after the point in the display text
    // None: a sample parameter, whose role says what it changes.
    std::optional<Playing> playing;
    SampleRole sampleRole = SampleRole::none;
};

/** The rows, in host order, which never changes: saved states and hosts'
    automation know the parameters by it. */
const std::vector<Row>& rows();

/** The row of a parameter name; null when there is none. */
const Row* find (const std::string& name);

/** A new parameter of the row's kind, range, value, unit and precision. */
std::unique_ptr<tovrin::Parameter> makeParameter (const Row& row);

/** Hands a playing parameter's value to what it drives. A whole number
    keeps a NaN a host wrote; it plays as the parameter did before it
    existed, so the voices never see one. */
void drive (const Row& row, double value, PlayingTargets& targets);
} // namespace ParameterTable
