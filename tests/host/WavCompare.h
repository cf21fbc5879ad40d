#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace varnelle::host
{

/** Compares two sound files channel by channel: the same rate, channel count and length, and an
    error (the RMS of their difference relative to the RMS of `expected`, in dB) of at most
    `maxErrorDb` on every channel, counted from `skipSeconds` on. Prints one line per channel.
*/
juce::Result compareSoundFiles (const juce::File& expected, const juce::File& actual, double skipSeconds,
                                double maxErrorDb, std::ostream& out);

/** The "compare" command line: parses the arguments, compares, returns 0 when the files match. */
int runCompareCommand (const juce::StringArray& arguments, std::ostream& out, std::ostream& err);

} // namespace varnelle::host
