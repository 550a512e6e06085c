#pragma once

// How many apps and traces a privacy dry run found, counted from its events: one app per privacy
// section that has a default-selected final item, and per item its rows (or its count).

#include <QtGlobal>
#include <vector>

#include "app/kit/engine/EngineEvent.h"

namespace tovra::kit {

struct PrivacyTraces {
    qint64 apps = 0;
    qint64 traces = 0;
    bool operator==(const PrivacyTraces&) const = default;

    static PrivacyTraces of(const std::vector<EngineEvent>& events);
};

}  // namespace tovra::kit
