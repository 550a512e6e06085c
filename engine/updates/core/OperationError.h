#pragma once

// The failure an operation stores before it finishes: a domain and code that callers test,
// and the text that is shown.

#include <string>

namespace tovra::updates {

struct OperationError {
    std::string domain;
    long code = 0;
    std::string description;
    friend bool operator==(const OperationError&, const OperationError&) = default;
};

}  // namespace tovra::updates
