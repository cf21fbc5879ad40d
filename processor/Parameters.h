#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The eight parameters' IDs, ranges and defaults. Each ID is also the name a host shows and
    the key a saved state stores, so none of them may ever change.
*/
namespace Parameters
{
inline constexpr const char* inputGain = "Input Gain";
inline constexpr const char* outputGain = "Output Gain";
inline constexpr const char* knob1 = "Knob1";
inline constexpr const char* knob2 = "Knob2";
inline constexpr const char* link = "Link";
inline constexpr const char* autoGain = "AutoGain";
inline constexpr const char* bypass = "Bypass";
inline constexpr const char* mix = "Mix";

/** Input and output gain, in dB. */
inline juce::NormalisableRange<float> gainRange() { return { -20.0f, 20.0f, 0.01f, 1.0f }; }
inline constexpr float gainDefault = 0.0f;

/** Knob1 and Knob2. The declared default sits off their grid; the reported one snaps to 0.35. */
inline juce::NormalisableRange<float> knobRange() { return { 0.0f, 1.0f, 0.05f, 1.0f }; }
inline constexpr float knobDefault = 0.33f;

/** Dry/wet, in percent wet. */
inline juce::NormalisableRange<float> mixRange() { return { 0.0f, 100.0f, 1.0f, 1.0f }; }
inline constexpr float mixDefault = 100.0f;

inline constexpr bool linkDefault = false;
inline constexpr bool autoGainDefault = true;
inline constexpr bool bypassDefault = false;

/** How the chain reads a switch's raw value. Set through its parameter a switch is 0 or 1; one
    caught half-way (only a host writing raw values can leave it there) errs toward processing
    less: the bypass engages at one half, the automatic gain only above it.
*/
inline bool bypassIsOn (float rawValue) { return rawValue >= 0.5f; }
inline bool autoGainIsOn (float rawValue) { return rawValue > 0.5f; }
} // namespace Parameters
