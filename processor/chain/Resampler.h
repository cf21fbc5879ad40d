#pragma once

#include "processor/chain/ChainFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** Streaming rational polyphase resampler by L/M (output rate / input rate).

    The prototype low-pass is a Kaiser-windowed sinc at L x inputRate, stored per phase so that
    every output sample is one dot product of getTapsPerPhase() coefficients with the newest
    history samples. The state between calls is the history and one integer phase counter, so
    the output does not depend on how the input stream is cut into calls: the same samples in
    any call lengths give bit-identical output.

    Output k is emitted by the call that delivers input index floor ((k M + s) / L), which makes
    each call's output count exact and the same for every channel.

    Rates that are not a small rational ratio use the best rational approximation with both
    terms at most 2048; getRatio() tells the ratio actually used.
*/
class Resampler
{
public:
    /** The largest term of the ratio used: the filter's phase count and the period of the
        output count's pattern stay within it.
    */
    static constexpr int maxRatioTerm = 2048;

    /** The filter: the input rate is the format's, the rest is here. */
    struct Design
    {
        double outputRate = 96000.0;
        double passEdge = 20000.0, stopEdge = 24000.0; // Hz
        double attenuationDb = 110.0;
        double alignment = 0.0; // output samples, in [0, 1)
        bool allowAvx2 = true; // false keeps to the portable dot products, whatever the processor
    };

    /** The filter the next prepare() designs. */
    void setDesign (const Design&);

    /** Designs the filter for input at format.sampleRate, allocates everything for calls of up to
        format.maxBlockSamples input samples, then resets.

        alignment trims the delay: the start phase is picked so that getDelay() + alignment is
        within 0.5 / M output samples of a whole number. A 1:1 ratio whose trimmed delay would
        be whole anyway is a plain copy with no delay.
    */
    void prepare (const ChainFormat& format);

    /** Zero history, phase back to the start. */
    void reset();

    /** Zeroes one channel's history, leaving the stream's phase alone. */
    void resetChannel (int channel);

    /** Upper bound of what one process call with numInputSamples can return: ceil (n L / M). */
    int getMaxOutputSamples (int numInputSamples) const;

    /** Consumes numInputSamples (at most the prepared block) of channels 0..numChannels-1 and writes
        every output sample they complete; returns how many (the same for each channel).
        Never allocates.

        The phase belongs to the stream, not to a channel: it advances with every call. Channels
        at or above numChannels are not touched, so their history is not advanced; when such a
        channel is processed again it continues from its old history at the stream's current
        phase.
    */
    int process (const float* const* input, float* const* output, int numChannels, int numInputSamples);

    /** Group delay in output samples: ((N - 1) / 2 - s) / M for the chosen start offset s. */
    double getDelay() const;

    /** L / M actually used. */
    double getRatio() const;

    int getTapsPerPhase() const;

private:
    void designFilter (double inputRate);
    template <int groupSize>
    void processGroup (const float* const* input, float* const* output, int firstChannel, int numInputSamples);

    Design design;
    int64_t upFactor = 1, downFactor = 1; // L, M
    int64_t startOffset = 0; // s
    int64_t phaseCounter = 0; // next output's prototype index minus L x (inputs taken)
    int taps = 1; // T
    int preparedChannels = 0;
    int maxInput = 0;
    bool bypass = true;
    bool useAvx2 = false; // wider dot products where the processor has them

    std::vector<float> coefficients; // L phases of T taps, newest input first
    // Per channel, newest first: a call's input i at maxInput - i, below the T - 1 samples before
    // it, so every output's T samples are contiguous and written before the call reads any.
    std::vector<float> histories;
    std::size_t historyStride = 0; // maxInput + T
};
