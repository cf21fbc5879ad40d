#pragma once

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>

namespace varnelle::host
{
/** A test that starts from one new instance of the bundle under test, made for 48 kHz and
    512-sample blocks and not yet prepared, so that each test sets the layout it checks.
*/
class HostedInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = createInstance (bundleUnderTest(), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace varnelle::host
