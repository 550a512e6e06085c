#pragma once

#include <QString>

namespace tovra::kit {

// The order of names shown to people: letter case ignored, and runs of digits compared by their
// value, so "photo 2" comes before "Photo 10". Negative, zero or positive, as for strcmp.
int compareNames(const QString& a, const QString& b);

}  // namespace tovra::kit
