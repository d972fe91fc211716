#pragma once

#include "tovrin/core/Event.h"

namespace tovrin
{

// A change given as a scaled value (0 to 1, as hosts and knobs see it).
class ScaledEvent : public Event
{
public:
    using Event::Event;

    void apply() override;
};

} // namespace tovrin
