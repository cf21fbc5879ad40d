#pragma once

/** What every unit of the chain is prepared for: the rate it runs at, how many channels and the
    longest call it must take. prepare (const ChainFormat&) makes all of a unit's storage; after it,
    process calls with any channel count up to numChannels and any length up to maxBlockSamples
    neither allocate, lock nor wait.
*/
struct ChainFormat
{
    /** The widest layout the plug-in takes (7.1.4): per-channel tables are this long. */
    static constexpr int maxChannels = 12;

    double sampleRate = 48000.0;
    int numChannels = 0;
    int maxBlockSamples = 0;
};
