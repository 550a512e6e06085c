#pragma once

// The helper's end of the askpass socket: sends the prompt to a verified server and writes the
// password line it gets back.

#include <functional>
#include <string>
#include <string_view>

#include "app/askpass/core/AskpassWire.h"

namespace tovra::askpass::AskpassClient {

enum class Outcome {
    password,     // the password line was written to the output
    skipped,      // skip, an unusable password reply, or the output could not be written
    refused,      // the server refused this helper
    unreachable,  // no verified server, or no usable first reply byte
};

using ServerCheck = std::function<bool(const AskpassWire::Peer&)>;

// Nothing is sent before `serverCheck` accepted the listening process. Waits for the reply as
// long as the server takes; the server's answer time bounds that.
Outcome ask(std::string_view prompt, const std::string& socketPath, int output,
            const ServerCheck& serverCheck);

}  // namespace tovra::askpass::AskpassClient
