#pragma once

#include "processor/DrovenaAudioProcessor.h"

#include <string>
#include <vector>

/** The raw value of every parameter, in the processor's parameter order. */
std::vector<float> rawParameterValues (DrovenaAudioProcessor& processor);

/** Empty when every parameter's raw and normalised values are finite and inside their ranges;
    otherwise a description of the first one that is not. */
std::string findParameterOutOfRange (DrovenaAudioProcessor& processor);
