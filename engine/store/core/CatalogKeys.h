#pragma once

// The catalog's key names turned into the tool's own words (trackId -> adamID, artworkUrl60 ->
// icon60URL, ...), and objects sorted by key; values are never changed.

#include <string>

#include "engine/store/core/Json.h"

namespace tovra::store {

std::string normalizedCatalogKey(const std::string& key);
JsonArray normalized(const JsonArray& array);
JsonObject normalized(const JsonObject& object);

// Fields sorted by key in numeric string order; equal keys keep their order.
void sortByKey(JsonObject& object);

}  // namespace tovra::store
