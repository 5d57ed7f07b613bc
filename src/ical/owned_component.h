// A libical component this code owns, freed with everything inside it when its owner goes.
#pragma once

#include <libical/ical.h>

namespace varnolik::ical {

struct OwnedComponent {
    icalcomponent* c;
    explicit OwnedComponent(icalcomponent* component) : c(component) {}
    ~OwnedComponent() {
        if (c) icalcomponent_free(c);
    }
    OwnedComponent(const OwnedComponent&) = delete;
    OwnedComponent& operator=(const OwnedComponent&) = delete;
};

}  // namespace varnolik::ical
