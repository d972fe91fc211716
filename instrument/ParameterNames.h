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
inline const std::string exponentialAttack = "Exponential Attack";
inline const std::string exponentialDecay = "Exponential Decay";
inline const std::string exponentialRelease = "Exponential Release";
inline const std::string formant = "Formant";
inline const std::string voiceMode = "Voice Mode";
inline const std::string glide = "Glide";
inline const std::string loop = "Loop";
inline const std::string loopStart = "Loop Start";
inline const std::string loopEnd = "Loop End";
inline const std::string loopCrossfade = "Loop Crossfade";
inline const std::string morph = "Morph";
} // namespace ParameterNames
