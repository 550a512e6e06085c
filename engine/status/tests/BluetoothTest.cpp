/*
 * Tests the Bluetooth readers from plain text up to a live message bus. The two text parsers run
 * on fixed samples, and the cache runs on scripted sources with a made-up clock. The bluetoothctl
 * reader is given small shell scripts to run. The BlueZ reader talks to a fake service on a
 * private dbus-daemon, so the machine's own Bluetooth state does not matter there; the bus must be
 * up before the fake joins it, and the fake must be ready before a read.
 */
#include "engine/status/Bluetooth.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <variant>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/status/Collector.h"

namespace tovra::status {

// EXPECT_EQ on device lists needs this, as the struct defines no comparison. It sits in the
// struct's own namespace, outside the unnamed one, so that argument-dependent lookup finds it from
// inside the standard containers.
bool operator==(const BluetoothDevice& a, const BluetoothDevice& b) {
    return a.name == b.name && a.connected == b.connected && a.battery == b.battery;
}
// GoogleTest finds this by the same lookup and prints the fields on a failure instead of raw
// bytes.
void PrintTo(const BluetoothDevice& d, std::ostream* os) {
    *os << "{" << d.name << ", " << d.connected << ", " << d.battery << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Devices = std::vector<BluetoothDevice>;

// The parsers report "nothing found" as a list holding this one notice, not as an empty list.
const Devices noDevices{{"No devices", false, ""}};

// A report as the system prints it: the controller's own section, then the two groups.
constexpr const char* spReport = R"(Bluetooth:

      Bluetooth Controller:
          Address: F0:18:98:4E:21:07
          State: On
          Chipset: BCM_4387
          Discoverable: Off
          Supported services: 0x392039 < HFP AVRCP A2DP HID Braille AACP GATT >
          Transport: PCIe
      Connected:
          Studio Headphones:
              Address: 64:A2:F9:10:3B:5E
              Minor Type: Headphones
              Battery Level: 80%
              Services: 0x800019 < HFP AVRCP A2DP ACL >
      Not Connected:
          Magic Keyboard:
              Address: 3C:22:FB:91:0A:12
              Vendor ID: 0x004C
          Trackpad:
              Address: 3C:22:FB:91:0A:13
)";

// Nesting decides what a title means: the controller's own section gives no device, while the
// group titles set the connected flag of the devices below them. In the last case "Old" is still
// pending when "Other:" starts at the margin, so it is dropped, and "New" stands outside the
// connected group and comes out as not connected.
TEST(BluetoothParse, SystemReportOutline) {
    struct Case {
        const char* name;
        std::string text;
        Devices want;
    } cases[] = {
        {"groups",
         spReport,
         {{"Studio Headphones", true, "80%"},
          {"Magic Keyboard", false, ""},
          {"Trackpad", false, ""}}},
        {"flat layout: the device's own Connected line",
         "Bluetooth:\n        Mouse:\n            Connected: Yes\n"
         "        Pen:\n            Connected: No\n",
         {{"Mouse", true, ""}, {"Pen", false, ""}}},
        {"a battery line with its own label is kept whole",
         "Bluetooth:\n    Connected:\n        Buds:\n            Left Battery Level: 70%\n",
         {{"Buds", true, "Left Battery Level: 70%"}}},
        {"controller only", "Bluetooth:\n\n      Bluetooth Controller:\n          State: On\n",
         noDevices},
        {"empty", "", noDevices},
        {"a new section title drops the pending device and the group",
         "Bluetooth:\n    Connected:\n        Old:\nOther:\n        New:\n",
         {{"New", false, ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSPBluetooth(c.text), c.want) << c.name;
}

// The battery line in the sample is there to be ignored: the expected battery text is empty. A
// device without a name line goes by the address from its "Device" line, and text with no such
// line gives the notice.
TEST(BluetoothParse, BluetoothctlInfo) {
    constexpr const char* info =
        "Device 64:A2:F9:10:3B:5E (public)\n"
        "\tName: Studio Headphones\n"
        "\tAlias: Studio Headphones\n"
        "\tPaired: yes\n"
        "\tConnected: yes\n"
        "\tBattery Percentage: 0x50 (80)\n";
    struct Case {
        const char* name;
        std::string text;
        Devices want;
    } cases[] = {
        {"one device", info, {{"Studio Headphones", true, ""}}},
        {"two devices, the second without a name line",
         std::string(info) + "Device 3C:22:FB:91:0A:12\n\tConnected: no\n",
         {{"Studio Headphones", true, ""}, {"3C:22:FB:91:0A:12", false, ""}}},
        {"no device", "Missing device address argument\n", noDevices},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseBluetoothctl(c.text), c.want) << c.name;
}

// Sources that answer scripted results and count their calls.
struct FakeSources {
    // Each call takes the front entry of its queue; an empty queue answers with a failure, so a
    // test that scripts nothing gets a source that fails.
    std::vector<BluetoothRead> primary, fallback;
    // Failed calls are counted too, which lets the cache test tell a new attempt from a cached
    // answer.
    int primaryCalls = 0, fallbackCalls = 0;

    BluetoothSources sources() {
        auto next = [](std::vector<BluetoothRead>& queue, int& calls) {
            ++calls;
            // The entry is copied out before it is erased, since erasing would leave a reference
            // to it dangling.
            BluetoothRead r = queue.empty() ? BluetoothRead(base::unexpected(std::string("none")))
                                            : queue.front();
            if (!queue.empty())
                queue.erase(queue.begin());
            return r;
        };
        // Both functions hold a pointer to this object, so it must outlive them. Calling sources()
        // again gives new functions over the same queues and counters.
        return {[this, next] { return next(primary, primaryCalls); },
                [this, next] { return next(fallback, fallbackCalls); }};
    }
};

// Follows one cache through two minutes. The primary source is tried at 0, 30, 60 and 90 seconds,
// which makes 4 calls; the fallback is tried at 0, 60 and 90, which makes 3. The calls at 29 and
// 119 seconds fall within 30 seconds of the last attempt and reach neither source.
TEST(BluetoothCache, ThirtySecondsAndFallbacks) {
    const TimePoint t0 = TimePoint{} + 1000h;
    const Devices keyboard{{"Keyboard", true, ""}}, mouse{{"Mouse", false, "40%"}};
    std::vector<BluetoothDevice> last;
    std::optional<TimePoint> lastAt;
    FakeSources fake;

    // Nothing answers: the notice, and no new attempt for 30 seconds.
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0, fake.sources()),
              (Devices{{"No Bluetooth info", false, ""}}));
    // One second short of the limit: the notice itself is served from the cache.
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0 + 29s, fake.sources()).front().name,
              "No Bluetooth info");
    EXPECT_EQ(fake.primaryCalls, 1);
    EXPECT_EQ(fake.fallbackCalls, 1);

    // The primary source answers: no fallback.
    fake.primary = {keyboard};
    // Exactly 30 seconds after the last attempt already counts as expired.
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0 + 30s, fake.sources()), keyboard);
    EXPECT_EQ(fake.fallbackCalls, 1);

    // An empty answer counts as a failure; the fallback's list is taken.
    fake.primary = {Devices{}};
    fake.fallback = {mouse};
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0 + 60s, fake.sources()), mouse);

    // Both fail after a success: the old list stays, and the failure counts as a read.
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0 + 90s, fake.sources()), mouse);
    EXPECT_EQ(collectBluetoothCached(last, lastAt, t0 + 119s, fake.sources()), mouse);
    EXPECT_EQ(fake.primaryCalls, 4);
    EXPECT_EQ(fake.fallbackCalls, 3);
    // The failed attempt moved the time forward from 60 to 90 seconds; without that, the call at
    // 119 would have tried both sources again.
    EXPECT_EQ(lastAt, t0 + 90s);
}

TEST(BluetoothCtl, RunsTheProgramInTheCLocale) {
    base::TempDir dir;
    // Writes an executable script into the temporary directory and returns its path. The mode
    // change is needed because the reader runs the file directly.
    auto script = [&](const char* name, const std::string& body) {
        const fs::path p = dir.path() / name;
        base::writeFile(p, "#!/bin/sh\n" + body);
        ::chmod(p.c_str(), 0755);
        return p.string();
    };
    ::setenv("LC_TIME", "de_DE.UTF-8", 1);
    // The script checks how it was called: unless its first argument is "info" and LC_ALL is C, it
    // exits with status 3 and the read below fails.
    const std::string good =
        script("good", R"([ "$1" = info ] && [ "$LC_ALL" = C ] && [ -z "$LC_TIME" ] || exit 3
printf 'Device 11:22:33:44:55:66\n\tName: Pad\n\tConnected: yes\n'
)");
    ::unsetenv("LC_TIME");
    auto read = readBluetoothCTLDevices(good);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (Devices{{"Pad", true, ""}}));

    // A device line was printed, but the exit status decides: the output is discarded and the
    // status goes into the error.
    auto failing = readBluetoothCTLDevices(script("failing", "echo 'Device x'; exit 1\n"));
    ASSERT_FALSE(failing);
    EXPECT_NE(failing.error().find("exit status 1"), std::string::npos);

    // A program that does not exist has its own message, made of its path, distinct from one that
    // ran and failed.
    const std::string missing = (dir.path() / "missing").string();
    auto absent = readBluetoothCTLDevices(missing);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), missing + " unavailable");

    const auto start = std::chrono::steady_clock::now();
    // exec puts sleep in place of the shell, so stopping the process stops the sleep too. The
    // limit is 200 ms; the 5 seconds allowed below leave room for a busy machine while staying far
    // under the 20 seconds of the sleep.
    auto slow = readBluetoothCTLDevices(script("slow", "exec sleep 20\n"), 200ms);
    ASSERT_FALSE(slow);
    EXPECT_NE(slow.error().find("timed out"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A private message bus for one test.
class PrivateBus {
  public:
    // Runs dbus-daemon as a direct child: --nofork keeps it from detaching, so the destructor can
    // signal it and wait for it. The address is printed to descriptor 1, which is read here. If
    // the program cannot be started the address stays empty, and the test has to check for that.
    PrivateBus() {
        base::SpawnOptions o;
        o.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                  "--address=unix:path=" + (dir_.path() / "bus").string()};
        o.err = base::Stdio::null;
        auto child = base::Child::spawn(o);
        if (!child)
            return;
        daemon_.emplace(std::move(child.value()));
        // The address is printed once the bus listens.
        char c = 0;
        // Blocks until a whole line has arrived. If the daemon quits early, end of file ends the
        // loop, and a daemon that printed nothing leaves the address empty.
        while (::read(daemon_->stdoutFd(), &c, 1) == 1 && c != '\n')
            address_ += c;
    }
    // Waits after the signal, so the daemon is gone before the members, and with them the socket's
    // directory, are destroyed.
    ~PrivateBus() {
        if (daemon_) {
            daemon_->signal(SIGTERM);
            (void)daemon_->wait();
        }
    }
    const std::string& address() const { return address_; }

  private:
    // Declared first and therefore destroyed last: the daemon's socket lies in this directory.
    base::TempDir dir_;
    std::optional<base::Child> daemon_;
    std::string address_;
};

using Value = std::variant<bool, std::string, std::uint8_t, std::int32_t>;
struct Interface {
    std::string name;
    std::vector<std::pair<std::string, Value>> properties;
};
struct Object {
    std::string path;
    std::vector<Interface> interfaces;
};

// Writes the GetManagedObjects result: paths mapped to interfaces, each mapped to properties held
// in variants. sd-bus reports failure as a negative number, and r keeps the smallest result so
// far, so one failed step makes the final value negative even if later steps succeed. Each opened
// container must be closed in reverse order, or the message is invalid.
int appendObjects(sd_bus_message* m, const std::vector<Object>& objects) {
    int r = sd_bus_message_open_container(m, 'a', "{oa{sa{sv}}}");
    for (const Object& o : objects) {
        r = std::min(r, sd_bus_message_open_container(m, 'e', "oa{sa{sv}}"));
        r = std::min(r, sd_bus_message_append(m, "o", o.path.c_str()));
        r = std::min(r, sd_bus_message_open_container(m, 'a', "{sa{sv}}"));
        for (const Interface& i : o.interfaces) {
            r = std::min(r, sd_bus_message_open_container(m, 'e', "sa{sv}"));
            r = std::min(r, sd_bus_message_append(m, "s", i.name.c_str()));
            r = std::min(r, sd_bus_message_open_container(m, 'a', "{sv}"));
            for (const auto& [key, value] : i.properties) {
                r = std::min(r, sd_bus_message_open_container(m, 'e', "sv"));
                r = std::min(r, sd_bus_message_append(m, "s", key.c_str()));
                // The type letter must match the C++ type passed through the variable arguments;
                // sd-bus takes a boolean as an int, hence the conversion.
                if (auto* b = std::get_if<bool>(&value))
                    r = std::min(r, sd_bus_message_append(m, "v", "b", int(*b)));
                else if (auto* s = std::get_if<std::string>(&value))
                    r = std::min(r, sd_bus_message_append(m, "v", "s", s->c_str()));
                else if (auto* y = std::get_if<std::uint8_t>(&value))
                    r = std::min(r, sd_bus_message_append(m, "v", "y", *y));
                else
                    r = std::min(r,
                                 sd_bus_message_append(m, "v", "i", std::get<std::int32_t>(value)));
                r = std::min(r, sd_bus_message_close_container(m));
            }
            // Two levels end here: first the property array, then the entry that pairs it with the
            // interface name.
            r = std::min(r, sd_bus_message_close_container(m));
            r = std::min(r, sd_bus_message_close_container(m));
        }
        // Likewise for the interface array and the entry that pairs it with the object path.
        r = std::min(r, sd_bus_message_close_container(m));
        r = std::min(r, sd_bus_message_close_container(m));
    }
    return std::min(r, sd_bus_message_close_container(m));
}

// A stand-in BlueZ on the bus: answers GetManagedObjects at "/" with the given objects, or
// never answers when `silent`.
class FakeBlueZ {
  public:
    FakeBlueZ(const std::string& address, std::vector<Object> objects, bool silent = false)
        : objects_(std::move(objects)), silent_(silent) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        // Makes the connection introduce itself to the daemon on start; without that it has no
        // place on the bus and could not own a name.
        sd_bus_set_bus_client(bus_, 1);
        // Stops at the first step that fails and leaves ready_ false, which the tests assert on
        // before reading. All three steps finish before the thread starts, so the bus handle is
        // used by one thread at a time.
        ready_ = sd_bus_start(bus_) >= 0 && sd_bus_request_name(bus_, "org.bluez", 0) >= 0 &&
                 sd_bus_add_object(bus_, nullptr, "/", &FakeBlueZ::onCall, this) >= 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                // Zero means nothing was left to handle. The wait is limited to 50,000
                // microseconds, so a stop request is noticed within about 50 ms even on a quiet
                // bus.
                if (sd_bus_process(bus_, nullptr) == 0)
                    sd_bus_wait(bus_, 50'000);
            }
        });
    }
    // The join has to come before the close, because the thread uses the bus handle until it ends.
    ~FakeBlueZ() {
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

  private:
    static int onCall(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* fake = static_cast<FakeBlueZ*>(self);
        // Returning 0 leaves the call to other handlers; returning 1 marks it as handled.
        if (!sd_bus_message_is_method_call(m, "org.freedesktop.DBus.ObjectManager",
                                           "GetManagedObjects"))
            return 0;
        // Claiming the call without replying keeps sd-bus from sending an error by itself, so the
        // caller waits until its own time limit.
        if (fake->silent_)
            return 1;
        sd_bus_message* reply = nullptr;
        // Sent only when the whole reply was built, so a half-written message does not go out.
        if (sd_bus_message_new_method_return(m, &reply) >= 0 &&
            appendObjects(reply, fake->objects_) >= 0)
            sd_bus_send(nullptr, reply, nullptr);
        // Releases this function's reference whether or not the reply was sent; sd-bus accepts
        // null here.
        sd_bus_message_unref(reply);
        return 1;
    }

    sd_bus* bus_ = nullptr;
    std::vector<Object> objects_;
    bool silent_ = false, ready_ = false;
    // Atomic because the destructor sets it while the thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An empty alias or name leaves the property out altogether, so the tests can present a device
// that lacks it. Address and RSSI are present in each one, though no expected result shows them.
Interface device(bool paired, bool connected, std::string alias, std::string name) {
    Interface i{"org.bluez.Device1",
                {{"Address", std::string("11:22:33:44:55:66")},
                 {"Paired", paired},
                 {"Connected", connected},
                 {"RSSI", std::int32_t(-60)}}};
    if (!alias.empty())
        i.properties.push_back({"Alias", alias});
    if (!name.empty())
        i.properties.push_back({"Name", name});
    return i;
}

TEST(BluetoothBlueZ, PairedDevicesOverTheBus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    // Nobody owns org.bluez yet.
    auto noBlueZ = readBlueZDevices(bus.address());
    ASSERT_FALSE(noBlueZ);
    // rfind with position 0 tests for a prefix. This prefix marks a bus that was reached but had
    // no BlueZ on it; a bus that cannot be reached has another one.
    EXPECT_EQ(noBlueZ.error().rfind("BlueZ: ", 0), 0u) << noBlueZ.error();

    {
        // An object without the device interface must not be listed; the same goes for the adapter
        // below, although it has a name.
        const Interface introspectable{"org.freedesktop.DBus.Introspectable", {}};
        // Of the three devices the first shows its alias, not its name, with a battery byte of 80
        // read as "80%". The second has no alias and goes by its name. The third is not paired and
        // is left out.
        FakeBlueZ bluez(
            bus.address(),
            {{"/org/bluez", {introspectable}},
             {"/org/bluez/hci0",
              {{"org.bluez.Adapter1", {{"Name", std::string("laptop")}, {"Powered", true}}}}},
             {"/org/bluez/hci0/dev_1",
              {device(true, true, "Studio Headphones", "WH-1000"),
               {"org.bluez.Battery1", {{"Percentage", std::uint8_t(80)}}}}},
             {"/org/bluez/hci0/dev_2", {device(true, false, "", "Magic Keyboard")}},
             {"/org/bluez/hci0/dev_3", {device(false, false, "Neighbour's TV", "TV")}}});
        ASSERT_TRUE(bluez.ready());
        auto read = readBlueZDevices(bus.address());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read,
                  (Devices{{"Studio Headphones", true, "80%"}, {"Magic Keyboard", false, ""}}));

        // The full collection finds the same devices on "the system bus".
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
        // The collector takes no address, so the environment variable set above points it at the
        // private bus. It is cleared only after the collection has finished, and the fake service
        // is still running at that point.
        Collector collector(ProcessWatchOptions{});
        const auto snapshot = collector.collectFull().first;
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        EXPECT_EQ(snapshot.bluetooth, std::optional<Devices>(*read));
    }
    {
        // Leaving the previous block closed the earlier fake's connection and freed its bus name
        // for this one. An answer without any device is a success that carries the notice, not an
        // error.
        FakeBlueZ bluez(bus.address(), {{"/org/bluez/hci0", {}}});
        ASSERT_TRUE(bluez.ready());
        auto read = readBlueZDevices(bus.address());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, noDevices);
    }
    {
        // The silent service owns the name and takes the call, so only the reader's 300 ms limit
        // can end the wait.
        FakeBlueZ bluez(bus.address(), {}, true);
        ASSERT_TRUE(bluez.ready());
        const auto start = std::chrono::steady_clock::now();
        auto read = readBlueZDevices(bus.address(), 300ms);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().find("timed out"), std::string::npos) << read.error();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

TEST(BluetoothBlueZ, NoBusOrAWedgedOne) {
    base::TempDir dir;
    // No socket exists at this path, so the connection itself fails, and the prefix says so.
    auto none = readBlueZDevices("unix:path=" + (dir.path() / "none").string());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().rfind("no system bus: ", 0), 0u) << none.error();

    // A socket that takes connections and never answers: the limit still holds.
    const fs::path path = dir.path() / "wedged";
    // Nothing here calls accept: the kernel completes connections for a listening socket by
    // itself, so the reader connects and then waits for a handshake that does not come. This
    // checks that the limit covers the connection phase as well as the method call.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the structure was zeroed, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto start = std::chrono::steady_clock::now();
    auto wedged = readBlueZDevices("unix:path=" + path.string(), 300ms);
    ASSERT_FALSE(wedged);
    EXPECT_NE(wedged.error().find("timed out"), std::string::npos) << wedged.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ::close(listener);
}

}  // namespace
}  // namespace tovra::status
