#pragma once

// Paired Bluetooth devices for the full collection. BlueZ over the system bus is the source; the
// text parsers read the outline of a system report and the output of `bluetoothctl info`, the
// fallback where BlueZ does not answer.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/status/Snapshot.h"

namespace tovra::status {

using BluetoothRead = base::Expected<std::vector<BluetoothDevice>, std::string>;

// Both answer the "No devices" notice when the text lists no device.
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view text);
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view text);

// Paired devices from BlueZ's object manager. An empty address means the system bus. BlueZ
// answering without paired devices gives the "No devices" notice.
BluetoothRead readBlueZDevices(const std::string& busAddress = {},
                               std::chrono::milliseconds limit = std::chrono::seconds(4));

// `program info` in the C locale, killed at the limit; `program` is an absolute path ("" when
// bluetoothctl is not installed).
BluetoothRead readBluetoothCTLDevices(
    const std::string& program, std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

struct BluetoothSources {
    std::function<BluetoothRead()> primary, fallback;
};
BluetoothSources defaultBluetoothSources();

// The 30-second cache over the sources: a failed attempt counts as a read too, and an older list
// outlives failures. `last` and `lastAt` are the caller's cache; the answer is never empty.
std::vector<BluetoothDevice> collectBluetoothCached(std::vector<BluetoothDevice>& last,
                                                    std::optional<TimePoint>& lastAt, TimePoint now,
                                                    const BluetoothSources& sources);

}  // namespace tovra::status
