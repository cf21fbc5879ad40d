#pragma once

#include "editor/DrovenaAudioProcessorEditor.h"
#include "processor/DrovenaAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace editor_test
{
inline void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Renders a component with its children through the software renderer, as paint runs in the
    window.
*/
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

/** Largest difference of any channel between two pixels, 0..255. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

/** Largest per-channel difference over a rectangle of two images. */
inline int maxDifference (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b,
                          juce::Point<int> originB)
{
    int worst = 0;

    for (int y = 0; y < areaA.getHeight(); ++y)
        for (int x = 0; x < areaA.getWidth(); ++x)
            worst = std::max (worst, colourDistance (a.getPixelAt (areaA.getX() + x, areaA.getY() + y), b.getPixelAt (originB.x + x, originB.y + y)));

    return worst;
}

inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && maxDifference (a, a.getBounds(), b, {}) == 0;
}

/** A left-button mouse event on a component, in its coordinates. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> downPosition, bool wasDragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition,
                             now, 1, wasDragged);
}

/** A processor with an open editor, and ways to set and read parameters as a host would. */
class EditorFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editor.reset();
        pump (10);
    }

    void openEditor()
    {
        editor = std::make_unique<DrovenaAudioProcessorEditor> (*processor, processor->valueTreeState);
        editor->setVisible (true);
        pump();
    }

    void closeEditor()
    {
        editor.reset();
        pump();
    }

    /** Paints the editor once, as the window would before anything is looked at. */
    juce::Image paintEditor()
    {
        return render (*editor);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->valueTreeState.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float value (const juce::String& id)
    {
        return processor->valueTreeState.getRawParameterValue (id)->load();
    }

    /** Sets a parameter in its own units, as host automation does. */
    void setValue (const juce::String& id, float newValue)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (newValue));
        p.endChangeGesture();
        pump();
    }

    std::unique_ptr<DrovenaAudioProcessor> processor = std::make_unique<DrovenaAudioProcessor>();
    std::unique_ptr<DrovenaAudioProcessorEditor> editor;
};

/** Runs `action` from inside the next modal loop (the preset menu's), then keeps that loop going
    until it ends. The action is queued behind whatever opens the menu, so it runs in the loop's
    first dispatch; a timer catches menus opened by outside input. A watchdog ends any menu still
    open after a few seconds, so a fault that keeps the menu open fails the test instead of
    hanging it.
*/
class ModalDriver : private juce::Timer
{
public:
    explicit ModalDriver (std::function<void()> actionToRun)
        : action (std::move (actionToRun))
    {
        juce::MessageManager::callAsync ([this, token = std::weak_ptr<bool> (alive)]
                                         {
            if (! token.expired())
                runActionIfMenuIsUp(); });

        startTimer (5);
    }

    ~ModalDriver() override { stopTimer(); }

    bool ranAction() const noexcept { return done; }
    bool hitWatchdog() const noexcept { return watchdogFired; }

private:
    void runActionIfMenuIsUp()
    {
        if (done || juce::Component::getCurrentlyModalComponent() == nullptr)
            return;

        done = true;
        startedAt = juce::Time::getMillisecondCounter();
        action();
    }

    void timerCallback() override
    {
        if (! done)
        {
            runActionIfMenuIsUp();
            return;
        }

        if (juce::Time::getMillisecondCounter() - startedAt > 4000 && juce::PopupMenu::dismissAllActiveMenus())
            watchdogFired = true;
    }

    std::function<void()> action;
    bool done = false;
    bool watchdogFired = false;
    juce::uint32 startedAt = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** The preset menu's window while it is open inside the editor, else null. */
inline juce::Component* findMenuWindow (DrovenaAudioProcessorEditor& editor)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && editor.isParentOf (modal) ? modal : nullptr;
}

inline void pressKey (juce::Component& component, int keyCode)
{
    component.keyPressed (juce::KeyPress (keyCode));
}
} // namespace editor_test
