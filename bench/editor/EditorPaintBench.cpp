// Paint time of the editor with JUCE's software renderer: the whole window in its main states,
// and the parts that do per-paint image work (the mix knob's ring, the level meter's bars).

#include "editor/DrovenaAudioProcessorEditor.h"
#include "processor/DrovenaAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
// Owns a processor and an editor built on its parameter state. The editor is painted once on
// construction, outside any timed loop, so the timed runs never include its first paint.
struct EditorUnderTest
{
    EditorUnderTest()
    {
        editor = std::make_unique<DrovenaAudioProcessorEditor> (processor, processor.valueTreeState);
        paintInto (editor->getWidth(), editor->getHeight(), *editor);
    }

    // Destroys the editor explicitly before the processor it refers to.
    ~EditorUnderTest() { editor.reset(); }

    // Takes a value in the parameter's own range, such as mix 50, and converts it to 0..1 before
    // setting it and notifying the host.
    void set (const juce::String& id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    static juce::Image paintInto (int width, int height, juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    DrovenaAudioProcessor processor;
    std::unique_ptr<DrovenaAudioProcessorEditor> editor;
};

// Reuses one image of the component's size for every run and rebuilds only the Graphics context
// each iteration, so the timing covers painting and not image allocation.
void paintRepeatedly (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void feedMeter (EditorUnderTest& e, int channelsPerSide, float level)
{
    // Two sides of channelsPerSide values each: feedMeter(e, 2, -12) passes four values of -12 to
    // one meter tick.
    std::vector<float> levels ((size_t) (2 * channelsPerSide), level);
    e.editor->getIOSegment().getVolumeMeter().processTick (&levels);
}

void BM_FullWindow (benchmark::State& state)
{
    EditorUnderTest e;
    feedMeter (e, 2, -12.0f);
    paintRepeatedly (state, *e.editor);
}

void BM_FullWindowTwelveChannels (benchmark::State& state)
{
    EditorUnderTest e;
    feedMeter (e, 12, -6.0f);
    paintRepeatedly (state, *e.editor);
}

void BM_FullWindowBypassed (benchmark::State& state)
{
    EditorUnderTest e;
    e.set (Parameters::bypass, 1.0f);
    // One untimed paint at 900 × 567 after the state change, before the timed loop paints at the
    // editor's own size.
    EditorUnderTest::paintInto (900, 567, *e.editor);
    paintRepeatedly (state, *e.editor);
}

void BM_FullWindowInformationOpen (benchmark::State& state)
{
    EditorUnderTest e;
    e.editor->getInformationSegment().getInfoToggle().setToggleState (true, juce::sendNotificationSync);
    // Same pattern as the bypassed case: the toggle is switched synchronously, then one untimed
    // paint precedes the timed ones.
    EditorUnderTest::paintInto (900, 567, *e.editor);
    paintRepeatedly (state, *e.editor);
}

void BM_MixKnob (benchmark::State& state)
{
    EditorUnderTest e;
    // The arguments 0, 50 and 100 pass through set, so each is converted from the parameter's
    // range first.
    e.set (Parameters::mix, (float) state.range (0));
    paintRepeatedly (state, e.editor->getMixSegment().getMixSlider());
}

void BM_LevelMeter (benchmark::State& state)
{
    EditorUnderTest e;
    feedMeter (e, (int) state.range (0), -6.0f);
    paintRepeatedly (state, e.editor->getIOSegment().getVolumeMeter());
}

void BM_Background (benchmark::State& state)
{
    EditorUnderTest e;
    juce::Image image (juce::Image::ARGB, 900, 567, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Calls paint directly, so only the editor's own drawing is timed, without its child
        // components.
        e.editor->paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
} // namespace

BENCHMARK (BM_FullWindow)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullWindowTwelveChannels)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullWindowBypassed)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullWindowInformationOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Background)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MixKnob)->Arg (0)->Arg (50)->Arg (100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LevelMeter)->Arg (2)->Arg (12)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Software rendering only: no window is ever shown, so no X server is needed or wanted.
    unsetenv ("DISPLAY");

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    // Returns 1 when an argument is not one the benchmark library recognises, before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
