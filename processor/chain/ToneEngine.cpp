/*
 * Holds one tone-model variant and turns knob moves into regenerated weights, a level curve and a
 * reversed kernel, which a weight ramp then carries into the cell. loadWeights() checks the
 * document against the variant before taking its constants. prepare() sizes the runner, generates
 * for the knobs last noted and resets. After preparation, setKnobs() records where the cell's
 * weights stand before regenerating, and process() advances the ramp toward the new weights until
 * it reaches its last entry. The model, runner and level response are shared by all of these
 * calls.
 */
#include "processor/chain/ToneEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The variant fixes the model's kernel length for the engine's whole life: 2048 taps for the 192
// kHz variant, 1024 otherwise.
ToneEngine::ToneEngine (Variant variantToRun)
    : variant (variantToRun),
      model (variantToRun == Variant::taps2048At192k ? Model (std::in_place_type<ToneModel<2048>>)
                                                     : Model (std::in_place_type<ToneModel<1024>>))
{
}

void ToneEngine::loadWeights (nlohmann::json& document)
{
    // The document says what it was trained for; a document for the other variant, or one whose
    // taps lie outside its kernel, would play at the wrong rate or out of time with the dry.
    const auto& constants = document.at ("variant");
    const auto rate = constants.at ("internal_rate").get<double>();
    const auto taps = constants.at ("taps").get<int>();
    const auto mainTap = constants.at ("main_tap").get<int>();
    const auto dryDelay = constants.at ("dry_delay").get<int>();
    const auto expectedRate = variant == Variant::taps2048At192k ? 192000.0 : 96000.0;
    const auto inKernel = [taps] (int tap)
    { return tap >= 0 && tap < taps; };

    // Every check comes before any member changes, so a rejected document leaves the rate and
    // alignment as they were; the rate must equal the expected one exactly, and both taps must lie
    // in 0 to taps - 1, for example 0 to 1023 for 1024 taps.
    if (taps != getKernelLength() || rate != expectedRate || ! inKernel (mainTap) || ! inKernel (dryDelay))
        throw std::invalid_argument ("weight document is for another variant");

    internalRate = rate;
    kernelAlignment = dryDelay;

    std::visit ([&] (auto& m)
                { m.loadWeights (document); },
                model);
    runner.loadOutputWeights (document);
    levelResponse.load (document);
}

double ToneEngine::getSampleRate() const
{
    return internalRate;
}

int ToneEngine::getKernelLength() const
{
    return variant == Variant::taps2048At192k ? 2048 : 1024;
}

int ToneEngine::getKernelAlignment() const
{
    return kernelAlignment;
}

void ToneEngine::setMoveLength (int moveSamples)
{
    // A ramp has two ends at least.
    nextMoveLength = std::max (2, moveSamples);
}

void ToneEngine::prepare (const ChainFormat& format)
{
    runner.prepare (format.numChannels);
    // A move length set since the last preparation only takes effect here.
    moveLength = nextMoveLength;
    std::visit ([&] (auto& m)
                { m.generateWeights (lastKnob1, lastKnob2); },
                model);

    levelCurve = levelResponse.at (lastKnob1, lastKnob2);
    // The ramp's start weights are sized here and zeroed; setKnobs() overwrites them before any
    // ramp runs, because reset() below clears ramping.
    previousInputWeights.setZero (1, GruRunner::gateColumns);
    previousHiddenWeights.setZero (GruRunner::hiddenSize, GruRunner::gateColumns);
    reversedKernel.assign (static_cast<std::size_t> (getKernelLength()), 0.0f);
    std::reverse_copy (kernel().data(), kernel().data() + getKernelLength(), reversedKernel.begin());
    prepared = true;
    reset();
}

void ToneEngine::reset()
{
    runner.reset();
    rampPosition = 0;
    ramping = false;
    kernelChangePending = false;
}

float ToneEngine::setKnobs (float knob1, float knob2)
{
    // An unchanged position reports no distance and starts no ramp.
    if (knob1 == lastKnob1 && knob2 == lastKnob2)
        return 0.0f;

    // Before preparation there is nothing to ramp from; prepare() will generate from the knobs
    // noted here.
    if (! prepared)
    {
        lastKnob1 = knob1;
        lastKnob2 = knob2;
        return 0.0f;
    }

    // The Euclidean distance in the plane of the two knobs: a move from (0.2, 0.5) to (0.5, 0.9)
    // gives sqrt(0.09 + 0.16) = 0.5.
    const auto distance = std::sqrt ((knob1 - lastKnob1) * (knob1 - lastKnob1) + (knob2 - lastKnob2) * (knob2 - lastKnob2));

    // The new ramp starts where the cell's weights stand: at the running ramp's next entry, as
    // the cell would have computed it, or at the settled weights.
    if (ramping)
    {
        // Linear interpolation at the ramp's current entry; with a move length of 101 and
        // rampPosition 25, the new start lies a quarter of the way from the old start to the old
        // target. This must happen before generateWeights() below, while inputWeights() and
        // hiddenWeights() still return the old target.
        const auto divisor = static_cast<float> (moveLength - 1);
        const auto position = static_cast<float> (rampPosition);
        previousInputWeights = (position * ((inputWeights() - previousInputWeights).array() / divisor) + previousInputWeights.array()).matrix();
        previousHiddenWeights = (position * ((hiddenWeights() - previousHiddenWeights).array() / divisor) + previousHiddenWeights.array()).matrix();
    }
    else
    {
        previousInputWeights = inputWeights();
        previousHiddenWeights = hiddenWeights();
    }

    // From here on the model's weights are the new ramp's end.
    std::visit ([&] (auto& m)
                { m.generateWeights (knob1, knob2); },
                model);

    lastKnob2 = knob2;
    lastKnob1 = knob1;
    levelCurve = levelResponse.at (knob1, knob2);
    // The buffer was sized in prepare(), and the kernel length never changes, so the reversed copy
    // fits in place.
    std::reverse_copy (kernel().data(), kernel().data() + getKernelLength(), reversedKernel.begin());

    rampPosition = 0;
    ramping = true;
    kernelChangePending = true;
    return distance;
}

bool ToneEngine::takeKernelChange()
{
    // Reports a change once: the flag is cleared as it is read.
    const auto changed = kernelChangePending;
    kernelChangePending = false;
    return changed;
}

void ToneEngine::process (const float* const* in, float* const* out, int numChannels, int numSamples)
{
    if (! ramping)
    {
        runner.process (in, out, numChannels, numSamples, inputWeights(), hiddenWeights());
        return;
    }

    // The runner interpolates between the start and target weights from rampPosition onward, over
    // the move's length.
    runner.processRampSection (in, out, numChannels, numSamples, rampPosition, moveLength, previousInputWeights,
                               inputWeights(), previousHiddenWeights, hiddenWeights());

    // Entries from the last one on are the target itself.
    rampPosition = std::min (moveLength - 1, rampPosition + std::max (0, numSamples));
    // With a move length of 100 starting at entry 0, a 128-sample block clamps the position to 99,
    // so the ramp ends and later blocks use the target weights directly.
    ramping = rampPosition < moveLength - 1;
}

void ToneEngine::resetChannel (int channel)
{
    runner.resetChannel (channel);
}

const Eigen::MatrixXf& ToneEngine::inputWeights() const
{
    // Returns the matrix from whichever ToneModel the variant holds; the kernel() and
    // hiddenWeights() getters below use the same pattern.
    return std::visit ([] (const auto& m) -> const Eigen::MatrixXf&
                       { return m.getInputWeights(); },
                       model);
}

const Eigen::MatrixXf& ToneEngine::hiddenWeights() const
{
    return std::visit ([] (const auto& m) -> const Eigen::MatrixXf&
                       { return m.getHiddenWeights(); },
                       model);
}

const Eigen::MatrixXf& ToneEngine::kernel() const
{
    return std::visit ([] (const auto& m) -> const Eigen::MatrixXf&
                       { return m.getKernel(); },
                       model);
}
