#pragma once

#include "aax/StemFormat.h"

namespace varnelle::aax
{

/** What the host says about the channel formats its tracks can have. */
class HostStemFormatSupport
{
public:
    enum class Answer
    {
        supported,
        unsupported,
        unknown
    };

    virtual ~HostStemFormatSupport() = default;

    virtual Answer supportFor (StemFormat format) const = 0;
};

} // namespace varnelle::aax
