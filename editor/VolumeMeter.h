#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class DrovenaAudioProcessor;

/** The level display behind the gain faders: one bar per input channel on the left, one per
    output channel on the right, and a red clip readout above each side.

    It polls the processor's true-peak levels on a message-thread timer: every 50 ms while there
    is signal, every 333 ms once 45 ticks in a row were silent. Bars rise at once and fall by at
    most 1.5 dB per tick; a readout holds the highest level above 0 dB until it is clicked.
*/
class VolumeMeter : public juce::Component,
                    public juce::Timer
{
public:
    static constexpr int maxChannelsPerSide = 12;
    static constexpr int slowInterval = 333;
    static constexpr int fastInterval = 50;
    static constexpr int silentTicksBeforeSlow = 45;

    VolumeMeter();

    /** The processor whose levels the timer reads; not owned. */
    void setProcessor (DrovenaAudioProcessor* newProcessor) noexcept { processor = newProcessor; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    /** One timer tick on a snapshot of the levels (input channels first, then output channels,
        in dB), or on no levels at all when no processor is set.
    */
    void processTick (const std::vector<float>* levels);

    int getChannelsPerSide() const noexcept { return channelsPerSide; }
    float getDisplayLevel (int index) const { return displayLevels[(size_t) index]; }
    float getPeakHold (int side) const { return peakHold[(size_t) side]; }
    int getSilenceCount() const noexcept { return silenceCount; }
    bool isFastMode() const noexcept { return fastMode != 0; }

    juce::Button& getInputPeakButton() noexcept { return inputPeakButton; }
    juce::Button& getOutputPeakButton() noexcept { return outputPeakButton; }

private:
    struct LevelHistory
    {
        float previous = -60.0f;
        float current = -60.0f;
    };

    static constexpr int maxLevels = 2 * maxChannelsPerSide;
    static constexpr float floorLevel = -60.0f;

    void drawLevelBar (juce::Graphics& g, const juce::Image& barImage, float x, float y, float length);
    void resetInputPeak();
    void resetOutputPeak();
    void updateTimerMode();

    juce::ImageButton inputPeakButton;
    juce::ImageButton outputPeakButton;
    std::array<LevelHistory, maxLevels> levelHistory{};
    std::array<float, maxLevels> lastDrawnLevels{};
    std::array<float, 2> peakHold{ floorLevel, floorLevel };
    int silenceCount = 0;
    std::array<float, maxLevels> displayLevels{};
    int fastMode = 0;
    int channelsPerSide = 2;
    DrovenaAudioProcessor* processor = nullptr;
    static constexpr std::array<int, 11> inputBarX{ 31, 31, 31, 32, 31, 31, 31, 31, 31, 31, 31 };
    static constexpr std::array<int, 11> outputBarX{ 105, 105, 105, 106, 105, 105, 105, 105, 105, 105, 105 };
    juce::Image wideBarImage;
    juce::Image narrowBarImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeMeter)
};
