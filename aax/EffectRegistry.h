#pragma once

#include "aax/EffectDescriber.h"
#include "aax/HostStemFormatSupport.h"

#include <cstdint>
#include <string>

namespace varnelle::aax
{

/** The host's side of registration: it collects the effects of a plug-in package and the
    package's own identity. */
class EffectRegistry
{
public:
    virtual ~EffectRegistry() = default;

    /** The host's answers about track formats, or null when it gives none. */
    virtual const HostStemFormatSupport* stemFormatSupport() const = 0;

    /** Starts the description of the effect with this identifier. */
    virtual EffectDescriber& describeEffect (const std::string& effectIdentifier) = 0;

    virtual void setManufacturerName (const std::string& name) = 0;
    virtual void addPackageName (const std::string& name) = 0;
    virtual void setPackageVersion (std::uint32_t versionCode) = 0;
};

} // namespace varnelle::aax
