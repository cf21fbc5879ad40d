// Renders Varnelle's editor in its main states to PNG files, for people to look at:
//   xvfb-run -a editor_screenshots [output folder]     (default: ./editor-screenshots)
// Rendering uses JUCE's software renderer. The open preset menu needs a display to place
// itself on; without one that state is skipped.

#include "editor/DrovenaAudioProcessorEditor.h"
#include "processor/DrovenaAudioProcessor.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>

#if JUCE_LINUX
void prepareXlib();
#endif

namespace
{
juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

bool save (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
    std::cout << (written ? "wrote " : "FAILED ") << file.getFullPathName() << std::endl;
    return written;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void setParameter (DrovenaAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** One state: a fresh processor and editor, prepared by `setUp`, rendered after two paints, as a
    window shows it once its first frames are up.
*/
bool renderState (const juce::File& folder, const juce::String& name,
                  const std::function<void (DrovenaAudioProcessor&)>& beforeOpening,
                  const std::function<void (DrovenaAudioProcessorEditor&)>& afterOpening)
{
    DrovenaAudioProcessor processor;

    if (beforeOpening)
        beforeOpening (processor);

    auto editor = std::make_unique<DrovenaAudioProcessorEditor> (processor, processor.valueTreeState);
    pump (50);
    snapshot (*editor);

    if (afterOpening)
        afterOpening (*editor);

    pump (50);
    snapshot (*editor);
    return save (snapshot (*editor), folder.getChildFile (name + ".png"));
}

/** Feeds the processor a few blocks of a different level on every channel, two of them above 0 dB. */
void playSignal (DrovenaAudioProcessor& processor)
{
    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);
    const auto channels = processor.getTotalNumOutputChannels();

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto amplitude = juce::Decibels::decibelsToGain (1.5f - 4.5f * (float) c);
            auto* samples = buffer.getWritePointer (c);

            for (int i = 0; i < blockSize; ++i)
                samples[i] = amplitude * std::sin (0.05f * (float) (block * blockSize + i) * (float) (c + 1));
        }

        processor.processBlock (buffer, midi);
    }
}

/** Renders the window with the preset menu open and a row highlighted. The snapshot is queued
    before the menu opens, so it runs in the menu's first dispatch, while the menu is up.
*/
bool renderOpenPresetMenu (const juce::File& file)
{
    DrovenaAudioProcessor processor;
    DrovenaAudioProcessorEditor editor (processor, processor.valueTreeState);
    snapshot (editor);

    auto written = std::make_shared<bool> (false);

    juce::MessageManager::callAsync ([&editor, file, written]
                                     {
        auto* menuWindow = juce::Component::getCurrentlyModalComponent();

        if (menuWindow == nullptr || ! editor.isParentOf (menuWindow))
            return;

        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        *written = save (snapshot (editor), file);
        menuWindow->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); });

    editor.getPresetSegment().showPresetMenu();
    pump (20);
    return *written;
}
} // namespace

int main (int argc, char** argv)
{
#if JUCE_LINUX
    prepareXlib();
#endif

    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "editor-screenshots");

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    bool ok = true;

    ok &= renderState (folder, "default", {}, {});

    ok &= renderState (folder, "bypass-on", [] (auto& p)
                       { setParameter (p, Parameters::bypass, 1.0f); },
                       {});

    ok &= renderState (folder, "information-open", {}, [] (auto& e)
                       { e.getInformationSegment().getInfoToggle().setToggleState (true, juce::sendNotificationSync); });

    ok &= renderState (folder, "controls-moved", [] (auto& p)
                       {
        setParameter (p, Parameters::inputGain, 6.5f);
        setParameter (p, Parameters::outputGain, -12.0f);
        setParameter (p, Parameters::link, 1.0f);
        setParameter (p, Parameters::autoGain, 0.0f);
        setParameter (p, Parameters::mix, 25.0f);
        setParameter (p, Parameters::knob1, 0.05f);
        setParameter (p, Parameters::knob2, 0.85f); },
                       {});

    ok &= renderState (folder, "meters-12-channels", playSignal, [] (auto& e)
                       {
        auto& meter = e.getIOSegment().getVolumeMeter();
        meter.timerCallback();
        meter.timerCallback(); });

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        ok &= renderOpenPresetMenu (folder.getChildFile ("preset-menu-open.png"));
    else
        std::cout << "skipped preset-menu-open.png: no display (run under xvfb-run)" << std::endl;

    return ok ? 0 : 1;
}
