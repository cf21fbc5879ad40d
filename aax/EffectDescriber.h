#pragma once

#include "aax/EffectConfiguration.h"

#include <cstdint>
#include <string>

namespace varnelle::aax
{

/** Receives the description of one effect: how the host lists it and the configurations it runs in. */
class EffectDescriber
{
public:
    virtual ~EffectDescriber() = default;

    virtual void addName (const std::string& name) = 0;
    virtual void addCategory (std::uint32_t categoryBits) = 0;
    virtual void addMeter (std::uint32_t meterId, const std::string& name, int parameterCategory) = 0;
    virtual void addConfiguration (const EffectConfiguration& configuration) = 0;
};

} // namespace varnelle::aax
