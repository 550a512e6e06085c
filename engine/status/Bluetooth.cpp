/*
 * Produces the list of Bluetooth devices with name, connection flag and battery text.
 * collectBluetoothCached asks a primary source and, if that gives nothing usable, a fallback; the
 * default pair is BlueZ over D-Bus and the bluetoothctl program. The BlueZ path loads libsystemd
 * at run time, walks the nested GetManagedObjects reply into BlueZDevice records and keeps the
 * paired ones, while the program's output goes through parseBluetoothctl. The cached list and its
 * time belong to the caller; the table of loaded library calls is shared by the process.
 */
#include "engine/status/Bluetooth.h"

#include <dlfcn.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include "base/Process.h"
#include "engine/status/Collector.h"
#include "engine/status/Trim.h"
#include "platform/SystemPrograms.h"

extern char** environ;

namespace tovra::status {
namespace {

using namespace std::chrono_literals;

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// Empty lines in the middle are passed on, but a final newline adds no extra call: "a\n\nb\n"
// gives "a", "" and "b".
template <typename F>
void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// The notice also makes a successful read without devices count as usable in
// collectBluetoothCached, so the fallback is not asked in that case.
std::vector<BluetoothDevice> orNoDevices(std::vector<BluetoothDevice> devices) {
    if (devices.empty())
        devices.push_back({"No devices", false, ""});
    return devices;
}

}  // namespace

// Structure comes from indentation: a heading ending in a colon names a device at 8 or more spaces
// and a group at 4 to 7, and below 4 it starts a new section. Other lines are properties of the
// device last named. "Mouse:" at 10 spaces under "Connected:" at 6, followed by "Battery Level:
// 80%", gives Mouse, connected, 80%.
std::vector<BluetoothDevice> parseSPBluetooth(std::string_view text) {
    std::vector<BluetoothDevice> out;
    BluetoothDevice pending;
    bool inConnectedGroup = false;
    // A pending record without a name is dropped, so property lines that come before any device
    // heading add no entry.
    auto flush = [&] {
        if (!pending.name.empty())
            out.push_back(pending);
    };
    forEachLine(text, [&](std::string_view raw) {
        const std::string_view content = trim(raw);
        if (content.empty())
            return;
        const std::size_t indent = std::min(raw.find_first_not_of(' '), raw.size());
        const bool title = content.back() == ':';
        if (title && indent < 4) {
            pending = {};
            inConnectedGroup = false;
        } else if (title && indent >= 8) {
            flush();
            // The connection flag starts as the group's; a property line of the device may still
            // change it.
            pending = {std::string(content.substr(0, content.size() - 1)), inConnectedGroup, ""};
        } else if (title) {
            flush();
            pending.name.clear();
            // Compared whole, because "Not Connected:" also contains the word and has to give
            // false.
            inConnectedGroup = content == "Connected:";
        } else {
            if (contains(content, "Connected:"))
                pending.connected = contains(content, "Yes");
            if (contains(content, "Battery Level:")) {
                std::string_view level = content;
                // Only a leading label is cut. A line with words before it, such as "Left Battery
                // Level: 70%", is kept whole so that it still says which part it measures.
                if (startsWith(level, "Battery Level:"))
                    level.remove_prefix(std::strlen("Battery Level:"));
                pending.battery = std::string(trim(level));
            }
        }
    });
    // The last device has no heading after it to flush it.
    flush();
    return orNoDevices(std::move(out));
}

// A "Device " line ends the previous record and opens the next. Until a "Name:" line arrives, the
// rest of the "Device " line serves as the name, so a nameless device is still listed.
std::vector<BluetoothDevice> parseBluetoothctl(std::string_view text) {
    std::vector<BluetoothDevice> out;
    BluetoothDevice current;
    forEachLine(text, [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        if (startsWith(line, "Device ")) {
            if (!current.name.empty())
                out.push_back(current);
            current = {std::string(line.substr(7)), false, ""};
        } else if (startsWith(line, "Name:")) {
            current.name = std::string(trim(line.substr(5)));
        } else if (startsWith(line, "Connected:")) {
            // The lower-case English word is what the program prints in the C locale, which
            // readBluetoothCTLDevices sets for it.
            current.connected = contains(line, "yes");
        }
    });
    if (!current.name.empty())
        out.push_back(current);
    return orNoDevices(std::move(out));
}

namespace {

// libsystemd is opened on the first BlueZ read, not linked: a quick status sample (the menu
// bar's, once a minute) never reads Bluetooth, and loading the library with its own
// dependencies cost each start of the tool more than the sample itself.
#define TOVRA_SD_BUS_CALLS(X)         \
    X(sd_bus_open_system)             \
    X(sd_bus_new)                     \
    X(sd_bus_set_address)             \
    X(sd_bus_set_bus_client)          \
    X(sd_bus_start)                   \
    X(sd_bus_unref)                   \
    X(sd_bus_close_unref)             \
    X(sd_bus_process)                 \
    X(sd_bus_wait)                    \
    X(sd_bus_message_new_method_call) \
    X(sd_bus_call_async)              \
    X(sd_bus_message_ref)             \
    X(sd_bus_message_unref)           \
    X(sd_bus_slot_unref)              \
    X(sd_bus_message_is_method_error) \
    X(sd_bus_message_get_error)       \
    X(sd_bus_error_copy)              \
    X(sd_bus_error_free)              \
    X(sd_bus_error_is_set)            \
    X(sd_bus_message_enter_container) \
    X(sd_bus_message_exit_container)  \
    X(sd_bus_message_read)            \
    X(sd_bus_message_peek_type)       \
    X(sd_bus_message_skip)

// Each entry of the call list becomes a pointer member of the same name. decltype takes its type
// from the systemd header without evaluating anything, so no link to the library results.
struct SdBus {
#define TOVRA_SD_BUS_POINTER(name) decltype(&::name) name = nullptr;
    TOVRA_SD_BUS_CALLS(TOVRA_SD_BUS_POINTER)
#undef TOVRA_SD_BUS_POINTER
};

// Null when the library or one of its calls is missing; the fallback source reads then.
const SdBus* sdBus() {
    // Runs once, even with several threads calling. A failed load is remembered as well and not
    // tried again while the process lives.
    static const SdBus* const loaded = []() -> const SdBus* {
        void* lib = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static SdBus calls;
        // One missing symbol makes the whole table unavailable, so callers test a single pointer
        // and not each call.
        bool complete = true;
#define TOVRA_SD_BUS_RESOLVE(name)                                         \
    calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name)); \
    complete = complete && calls.name;
        TOVRA_SD_BUS_CALLS(TOVRA_SD_BUS_RESOLVE)
#undef TOVRA_SD_BUS_RESOLVE
        return complete ? &calls : nullptr;
    }();
    return loaded;
}

// An absent battery differs from a level of 0, which is shown as "0%".
struct BlueZDevice {
    bool isDevice = false, paired = false, connected = false;
    std::string alias, name;
    std::optional<unsigned> battery;
};

// Reads one a{sv} of the two interfaces we care for; everything else is skipped.
int readProperties(const SdBus& sd, sd_bus_message* m, BlueZDevice& d, bool battery) {
    // Every container entered must be left again before the next element is read. Entering returns
    // 0 at the end of the array, which ends the loop, and a negative errno on failure.
    int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0)
        return r;
    while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd.sd_bus_message_read(m, "s", &key)) < 0)
            return r;
        const char* contents = nullptr;
        // The type inside the variant is looked at before reading, so a known key with an
        // unexpected type is skipped and does not fail the whole read.
        if ((r = sd.sd_bus_message_peek_type(m, nullptr, &contents)) < 0)
            return r;
        const std::string_view k = key, type = contents ? contents : "";
        if (!battery && type == "b" && (k == "Paired" || k == "Connected")) {
            int value = 0;
            r = sd.sd_bus_message_read(m, "v", "b", &value);
            (k == "Paired" ? d.paired : d.connected) = value != 0;
        } else if (!battery && type == "s" && (k == "Alias" || k == "Name")) {
            const char* value = nullptr;
            r = sd.sd_bus_message_read(m, "v", "s", &value);
            // The text belongs to the message, so it is copied into the record here.
            if (r >= 0)
                (k == "Alias" ? d.alias : d.name) = value;
        } else if (battery && type == "y" && k == "Percentage") {
            std::uint8_t value = 0;
            r = sd.sd_bus_message_read(m, "v", "y", &value);
            d.battery = value;
        } else {
            // The value has to be consumed even when unused, or the dictionary entry could not be
            // left.
            r = sd.sd_bus_message_skip(m, "v");
        }
        if (r < 0 || (r = sd.sd_bus_message_exit_container(m)) < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd.sd_bus_message_exit_container(m);
}

// The reply maps object to interface to properties. Both interfaces of an object fill the same
// record, which is how a battery level joins its device.
int readManagedObjects(const SdBus& sd, sd_bus_message* m, std::vector<BlueZDevice>& out) {
    int r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    if (r < 0)
        return r;
    while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        BlueZDevice d;
        if ((r = sd.sd_bus_message_skip(m, "o")) < 0 ||
            (r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}")) < 0)
            return r;
        while ((r = sd.sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if ((r = sd.sd_bus_message_read(m, "s", &interface)) < 0)
                return r;
            const std::string_view i = interface;
            if (i == "org.bluez.Device1" || i == "org.bluez.Battery1") {
                d.isDevice = d.isDevice || i == "org.bluez.Device1";
                r = readProperties(sd, m, d, i == "org.bluez.Battery1");
            } else {
                r = sd.sd_bus_message_skip(m, "a{sv}");
            }
            if (r < 0 || (r = sd.sd_bus_message_exit_container(m)) < 0)
                return r;
        }
        // Two levels close here: the object's interface array, then the object's own entry.
        if (r < 0 || (r = sd.sd_bus_message_exit_container(m)) < 0 ||
            (r = sd.sd_bus_message_exit_container(m)) < 0)
            return r;
        out.push_back(std::move(d));
    }
    if (r < 0)
        return r;
    return sd.sd_bus_message_exit_container(m);
}

// The message sent over the bus is preferred; otherwise r must be a negative errno, whose system
// text is used.
std::string errorText(const SdBus& sd, int r, const sd_bus_error* e) {
    if (e && sd.sd_bus_error_is_set(e) && e->message)
        return e->message;
    return std::strerror(-r);
}

}  // namespace

BluetoothRead readBlueZDevices(const std::string& busAddress, std::chrono::milliseconds limit) {
    const SdBus* lib = sdBus();
    if (!lib)
        return base::unexpected(std::string("no system bus: libsystemd is not available"));
    const SdBus& sd = *lib;
    sd_bus* bus = nullptr;
    int r = 0;
    if (busAddress.empty()) {
        r = sd.sd_bus_open_system(&bus);
    } else if ((r = sd.sd_bus_new(&bus)) >= 0) {
        // Address and client role have to be set before the start; the client role makes the
        // connection introduce itself to the bus.
        if ((r = sd.sd_bus_set_address(bus, busAddress.c_str())) >= 0 &&
            (r = sd.sd_bus_set_bus_client(bus, 1)) >= 0)
            r = sd.sd_bus_start(bus);
    }
    if (r < 0) {
        sd.sd_bus_unref(bus);
        return base::unexpected("no system bus: " + errorText(sd, r, nullptr));
    }
    // sd_bus_call would wait without limit while the bus authenticates, so the whole exchange
    // runs against one deadline here.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // All start null so the single cleanup below works whichever step failed; the library's unref
    // calls accept null.
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_slot* slot = nullptr;
    sd_bus_error error{};  // SD_BUS_ERROR_NULL, without its C compound literal
    r = sd.sd_bus_message_new_method_call(
        bus, &call, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    if (r >= 0)
        r = sd.sd_bus_call_async(
            bus, &slot, call,
            [](sd_bus_message* m, void* out, sd_bus_error*) {
                *static_cast<sd_bus_message**>(out) = sdBus()->sd_bus_message_ref(m);
                return 1;
            },
            &reply, 0);
    while (r >= 0 && !reply) {
        // A positive result means something was handled and more may be queued, zero means it is
        // time to wait, and a negative one ends the loop.
        if ((r = sd.sd_bus_process(bus, nullptr)) != 0)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // The wait takes microseconds: 1500 ms left becomes 1500000. When it runs out, the next
        // pass finds no time left and sets the timeout error.
        r = left.count() <= 0 ? -ETIMEDOUT
                              : sd.sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
    }
    // An error reply still arrives as a message. The errno only marks the failure; the text comes
    // from the copied error.
    if (r >= 0 && sd.sd_bus_message_is_method_error(reply, nullptr)) {
        sd.sd_bus_error_copy(&error, sd.sd_bus_message_get_error(reply));
        r = -EIO;
    }
    std::vector<BlueZDevice> objects;
    if (r >= 0)
        r = readManagedObjects(sd, reply, objects);
    // Built before the error is freed. The records hold their own strings, so the reply can be
    // released too.
    const std::string failure = r < 0 ? "BlueZ: " + errorText(sd, r, &error) : "";
    sd.sd_bus_error_free(&error);
    sd.sd_bus_message_unref(reply);
    sd.sd_bus_slot_unref(slot);
    sd.sd_bus_message_unref(call);
    sd.sd_bus_close_unref(bus);  // nothing to flush, and a wedged bus would not take it
    if (!failure.empty())
        return base::unexpected(failure);

    std::vector<BluetoothDevice> devices;
    for (const BlueZDevice& d : objects) {
        // Other BlueZ objects, such as adapters, lack the device interface and drop out here.
        if (!d.isDevice || !d.paired)
            continue;
        devices.push_back({d.alias.empty() ? d.name : d.alias, d.connected,
                           d.battery ? std::to_string(*d.battery) + "%" : ""});
    }
    return orNoDevices(std::move(devices));
}

BluetoothRead readBluetoothCTLDevices(const std::string& program, std::chrono::milliseconds limit) {
    if (program.empty())
        return base::unexpected(std::string("bluetoothctl unavailable"));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    base::RunOptions o;
    o.spawn.argv = {program, "info"};
    o.spawn.environment = cLocaleEnv(env);
    o.spawn.err = base::Stdio::null;
    o.timeLimit = limit;
    o.stopSignal = SIGKILL;
    o.killAfter = 200ms;
    auto r = base::runProcess(o);
    if (!r)
        return base::unexpected(r.error() == std::errc::no_such_file_or_directory
                                    ? program + " unavailable"
                                    : program + ": " + r.error().message());
    // Tested before the exit status, so a program stopped at the limit is reported as timed out
    // and not by the status it ended with.
    if (r->timedOut)
        return base::unexpected(program + ": timed out");
    if (!r->status.success())
        return base::unexpected(program + ": exit status " + std::to_string(r->status.code));
    return parseBluetoothctl(r->out);
}

BluetoothSources defaultBluetoothSources() {
    return {[] { return readBlueZDevices(); },
            [] { return readBluetoothCTLDevices(platform::systemProgram("bluetoothctl")); }};
}

std::vector<BluetoothDevice> collectBluetoothCached(std::vector<BluetoothDevice>& last,
                                                    std::optional<TimePoint>& lastAt, TimePoint now,
                                                    const BluetoothSources& sources) {
    if (!last.empty() && lastAt && now - *lastAt < 30s)
        return last;
    auto usable = [](const BluetoothRead& r) { return r && !r->empty(); };
    BluetoothRead read = sources.primary();
    if (!usable(read))
        read = sources.fallback();
    // Stamped before the result is judged, so a failing source is also left alone for 30 seconds.
    lastAt = now;
    if (!usable(read)) {
        // The placeholder is stored as the cached list; a later failure returns it again and a
        // later success replaces it.
        if (last.empty())
            last = {BluetoothDevice{"No Bluetooth info", false, ""}};
        return last;
    }
    last = std::move(read.value());
    return last;
}

}  // namespace tovra::status
