#pragma once

/** The recurrent cell's weights laid out for GruCellKernel: row j = 8g + u serves hidden unit u
    of gate g (r, z, n), and each input or hidden value scales one contiguous, aligned row of 24.
*/
struct alignas (32) GruCellWeights
{
    static constexpr int hiddenSize = 8;
    static constexpr int gateRows = 3 * hiddenSize;
    static constexpr int numValues = gateRows * (1 + hiddenSize);

    float input[gateRows];
    float hidden[hiddenSize][gateRows]; // hidden[k][j]: hidden value k's weight for row j

    float* data() { return input; }
    const float* data() const { return input; }
};

static_assert (sizeof (GruCellWeights) == GruCellWeights::numValues * sizeof (float), "no padding: kernels walk it as one array");
