#pragma once

// Both ends of a battery command's trip to the root helper: the words go over the helper's Unix
// socket as one JSON line, the answer comes back as one line with a code and a message.
//   code 0 done (or nothing to do), 1 settings not saved, 2 bad words, 3 no control for that.
// The simulated machine (TOVRA_BATTERY_FAKE) answers in the tool itself through the same
// handling, writing only the settings file.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/battery/core/Keys.h"
#include "engine/battery/core/Status.h"

namespace tovra::battery {

struct HelperReply {
    int code = 0;
    std::string message;
    friend bool operator==(const HelperReply&, const HelperReply&) = default;
};

class HelperLink {
  public:
    virtual ~HelperLink() = default;
    // Nothing when no answer came within `timeout`.
    virtual std::optional<HelperReply> perform(const std::vector<std::string>& words,
                                               std::chrono::milliseconds timeout) = 0;
};

class SocketHelper : public HelperLink {
  public:
    explicit SocketHelper(std::filesystem::path socket) : socket_(std::move(socket)) {}
    std::optional<HelperReply> perform(const std::vector<std::string>& words,
                                       std::chrono::milliseconds timeout) override;

  private:
    std::filesystem::path socket_;
};

// The helper's handling of one command: check, save the new settings, and for "maintain stop"
// bring the controls back to normal at once. The keys themselves follow in the helper's pass.
HelperReply runHelperCommand(const std::vector<std::string>& words, const KeySet& keys,
                             const std::filesystem::path& settingsFile, Controller* controller,
                             std::optional<int> level);

// Wire forms, one line each without the line feed.
std::string encodeRequest(const std::vector<std::string>& words);
std::optional<std::vector<std::string>> decodeRequest(std::string_view line);
std::string encodeReply(const HelperReply& reply);
std::optional<HelperReply> decodeReply(std::string_view line);

struct FakeMachine {
    BatteryReading reading;
    KeySet keys;
    std::string helper = "enabled";

    // Nothing when the file cannot be read, is not JSON or is not an object.
    static std::optional<FakeMachine> load(const std::filesystem::path& file);
};

class FakeHelper : public HelperLink {
  public:
    explicit FakeHelper(FakeMachine machine) : machine_(std::move(machine)) {}
    std::optional<HelperReply> perform(const std::vector<std::string>& words,
                                       std::chrono::milliseconds timeout) override;

  private:
    FakeMachine machine_;
};

}  // namespace tovra::battery
