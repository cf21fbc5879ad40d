#pragma once

#include "aax/EffectRegistry.h"

namespace varnelle::aax
{

/** Describes the plug-in's effect to an AAX host: its names, category, identity and one
    configuration for every track format the processor accepts. Builds one temporary processor. */
void registerEffects (EffectRegistry& registry);

} // namespace varnelle::aax
