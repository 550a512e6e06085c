#pragma once

// The tool's two outputs besides standard error: the data stream (the report a user or script
// asked for) and the event stream (JSON lines for the app). After init, standard output points
// at standard error, so stray prints can never corrupt either stream.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tovra::duplicates::out {

// Once, before any other call; later calls change nothing.
void init(bool events, std::string run);

void data(std::string_view text);
void data_flush();

// A message for the user on standard error.
void error(std::string_view text);

// `fields` is an object whose keys follow the envelope in their order; anything else is
// dropped and the line carries the envelope alone.
void emit(std::string_view type, const nlohmann::ordered_json& fields);
bool events_on();

// The run id init stored, "r_0" before it.
std::string run_id();

}  // namespace tovra::duplicates::out
