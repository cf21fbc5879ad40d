#pragma once

#include "aax/StemFormat.h"

#include <cstdint>
#include <vector>

namespace varnelle::aax
{

/** One processing configuration of the effect: a pair of track formats and the properties the
    host needs to run the effect on such a track. */
struct EffectConfiguration
{
    StemFormat inputFormat = StemFormat::none;
    StemFormat outputFormat = StemFormat::none;
    std::uint32_t manufacturerId = 0;
    std::uint32_t productId = 0;
    std::int32_t nativePlugInId = 0;
    std::int32_t audioSuitePlugInId = 0;
    bool canBypass = false;
    bool supportsMultiMono = false;
    bool hasSideChainInput = false;
    std::vector<std::uint32_t> meterIds;
};

} // namespace varnelle::aax
