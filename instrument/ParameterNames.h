/*
 * Holds the parameters' texts in one place, so that code which registers, saves or looks up a
 * parameter need not spell it out again. ParameterTable.cpp builds its rows with these strings,
 * and its find compares them exactly, letter case and spaces included. Changing a text changes
 * what a lookup has to ask for; renaming only the variable does not. Being inline, each string is
 * one object in the whole program instead of a copy in each source file that includes the header.
 */
#pragma once

#include <string>

/** The instrument's parameters by name, as hosts and saved states know
    them; the processor registers them, the window finds them by these. */
namespace ParameterNames
{
// Taking effect with the next analysis.
inline const std::string samplePitch = "Sample Pitch";
inline const std::string resolution = "Frequency Resolution";
inline const std::string samplePath = "Last Sample Path";
inline const std::string reverse = "Reverse";

// Taking effect at once.
inline const std::string attack = "Attack";
inline const std::string release = "Release";
inline const std::string bendRange = "Bend Range";
inline const std::string velocity = "Velocity";
inline const std::string level = "Level";
inline const std::string noise = "Noise";
inline const std::string speed = "Speed";
inline const std::string hold = "Hold";
inline const std::string width = "Width";
inline const std::string transpose = "Transpose";
inline const std::string fine = "Fine";
inline const std::string decay = "Decay";
inline const std::string sustain = "Sustain";
// The three curve names are switches: curveOf in ParameterTable.cpp reads 1 as exponential and 0
// as linear.
inline const std::string exponentialAttack = "Exponential Attack";
inline const std::string exponentialDecay = "Exponential Decay";
inline const std::string exponentialRelease = "Exponential Release";
inline const std::string formant = "Formant";
// Its value is an index: 0 is poly, 1 is mono and 2 is legato.
inline const std::string voiceMode = "Voice Mode";
inline const std::string glide = "Glide";
inline const std::string loop = "Loop";
inline const std::string loopStart = "Loop Start";
inline const std::string loopEnd = "Loop End";
inline const std::string loopCrossfade = "Loop Crossfade";
// The names count the LFOs from 1, while the setters the table calls take 0 for LFO 1 and 1 for
// LFO 2.
inline const std::string lfo1Rate = "LFO 1 Rate";
inline const std::string lfo1Sync = "LFO 1 Sync";
inline const std::string lfo1Depth = "LFO 1 Depth";
inline const std::string lfo1Shape = "LFO 1 Shape";
inline const std::string lfo1Mode = "LFO 1 Mode";
inline const std::string lfo2Rate = "LFO 2 Rate";
inline const std::string lfo2Sync = "LFO 2 Sync";
inline const std::string lfo2Depth = "LFO 2 Depth";
inline const std::string lfo2Shape = "LFO 2 Shape";
inline const std::string lfo2Mode = "LFO 2 Mode";
// The slots count the same way, so Mod 4 is slot 3 to the setters.
inline const std::string mod1Source = "Mod 1 Source";
inline const std::string mod1Via = "Mod 1 Via";
inline const std::string mod1Target = "Mod 1 Target";
inline const std::string mod1Amount = "Mod 1 Amount";
inline const std::string mod2Source = "Mod 2 Source";
inline const std::string mod2Via = "Mod 2 Via";
inline const std::string mod2Target = "Mod 2 Target";
inline const std::string mod2Amount = "Mod 2 Amount";
inline const std::string mod3Source = "Mod 3 Source";
inline const std::string mod3Via = "Mod 3 Via";
inline const std::string mod3Target = "Mod 3 Target";
inline const std::string mod3Amount = "Mod 3 Amount";
inline const std::string mod4Source = "Mod 4 Source";
inline const std::string mod4Via = "Mod 4 Via";
inline const std::string mod4Target = "Mod 4 Target";
inline const std::string mod4Amount = "Mod 4 Amount";
inline const std::string morph = "Morph";
} // namespace ParameterNames
