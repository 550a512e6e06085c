#include "engine/status/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <string_view>

#include "base/JsonText.h"

namespace tovra::status {
namespace {

// Writes one document, indented or compact, keys in the order they are given.
class Writer {
  public:
    explicit Writer(bool indented) : indented_(indented) {}
    bool indented() const { return indented_; }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(const char* k) {
        element();
        base::appendJsonString(out_, k, base::JsonEscaping::htmlSafe);
        out_ += indented_ ? ": " : ":";
        pendingKey_ = true;
    }
    void string(const std::string& s) {
        element();
        base::appendJsonString(out_, s, base::JsonEscaping::htmlSafe);
    }
    void boolean(bool b) {
        element();
        out_ += b ? "true" : "false";
    }
    void null() {
        element();
        out_ += "null";
    }
    void integer(long long v) {
        element();
        out_ += std::to_string(v);
    }
    void unsignedInteger(unsigned long long v) {
        element();
        out_ += std::to_string(v);
    }
    void number(double v) {
        element();
        auto text = numberText(v);
        if (!text)
            failed_ = true;
        else
            out_ += *text;
    }
    // A JSON value that is already text, re-indented to fit.
    void raw(const std::string& json) {
        element();
        out_ += json;
    }

    std::optional<std::string> result() { return failed_ ? std::nullopt : std::optional(out_); }

  private:
    void element() {
        if (pendingKey_) {
            pendingKey_ = false;
            return;
        }
        if (!stack_.empty()) {
            if (stack_.back())
                out_ += ',';
            stack_.back() = true;
            newline();
        }
    }
    void open(char c) {
        element();
        out_ += c;
        stack_.push_back(false);
    }
    void close(char c) {
        const bool any = stack_.back();
        stack_.pop_back();
        if (any)
            newline();
        out_ += c;
    }
    void newline() {
        if (!indented_)
            return;
        out_ += '\n';
        out_.append(stack_.size() * 2, ' ');
    }

    bool indented_;
    bool pendingKey_ = false;
    bool failed_ = false;
    std::vector<bool> stack_;  // per open container: has an element
    std::string out_;
};

template <typename T, typename F>
void list(Writer& w, const char* k, const std::optional<std::vector<T>>& items, F each) {
    w.key(k);
    if (!items) {
        w.null();
        return;
    }
    w.beginArray();
    for (const T& item : *items)
        each(item);
    w.endArray();
}

void numbers(Writer& w, const char* k, const std::optional<std::vector<double>>& v) {
    list(w, k, v, [&](double x) { w.number(x); });
}

// A raw JSON value indented for its place: the embedded sensors document is written again
// with this writer's indentation by re-parsing nothing, only re-flowing its own lines.
std::string reindent(const std::string& json, std::size_t depth, bool indented) {
    std::string out;
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        if (c == '\n') {
            if (indented) {
                out += '\n';
                out.append(depth * 2, ' ');
            }
            continue;
        }
        if (!indented && (c == ' ' || c == '\t' || c == '\r'))
            continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
        out.pop_back();
    return out;
}

}  // namespace

std::optional<std::string> numberText(double v) {
    if (!std::isfinite(v))
        return std::nullopt;
    char buf[64];
    const double a = std::fabs(v);
    if (a == 0 || (a >= 1e-6 && a < 1e21)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1e-07" -> "1e-7", "1e+21" stays.
    const auto e = s.find('e');
    if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && e + 3 < s.size())
        s.erase(e + 2, 1);
    return s;
}

std::string rfc3339(TimePoint t) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
    long frac = static_cast<long>(ns % 1'000'000'000);
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = buf;
    if (frac) {
        char f[16];
        std::snprintf(f, sizeof f, ".%09ld", frac);
        std::string fs = f;
        while (fs.back() == '0')
            fs.pop_back();
        out += fs;
    }
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        out += 'Z';
    } else {
        const long m = std::labs(offset) / 60;
        std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', m / 60, m % 60);
        out += buf;
    }
    return out;
}

std::string durationText(std::chrono::nanoseconds d) {
    long long n = d.count();
    if (n == 0)
        return "0s";
    std::string sign = n < 0 ? "-" : "";
    unsigned long long u =
        n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    auto fraction = [](unsigned long long whole, unsigned long long part, int digits) {
        std::string s = std::to_string(whole);
        if (part) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%0*llu", digits, part);
            std::string f = buf;
            while (f.back() == '0')
                f.pop_back();
            s += "." + f;
        }
        return s;
    };
    if (u < 1000)
        return sign + std::to_string(u) + "ns";
    if (u < 1'000'000)
        return sign + fraction(u / 1000, u % 1000, 3) + "\u00B5s";
    if (u < 1'000'000'000)
        return sign + fraction(u / 1'000'000, u % 1'000'000, 6) + "ms";
    const unsigned long long secs = u / 1'000'000'000, nanos = u % 1'000'000'000;
    const unsigned long long h = secs / 3600, m = (secs % 3600) / 60, s = secs % 60;
    std::string out = sign;
    if (h)
        out += std::to_string(h) + "h";
    if (h || m)
        out += std::to_string(m) + "m";
    out += fraction(s, nanos, 9) + "s";
    return out;
}

namespace {

bool anyVolumeSize(const std::optional<std::vector<DiskStatus>>& disks) {
    if (disks)
        for (const DiskStatus& d : *disks)
            if (d.total != 0)
                return true;
    return false;
}

}  // namespace

bool hasData(const MetricsSnapshot& s) {
    return s.cpu.logical_cpu > 0 || s.memory.total != 0 || s.process_collected_at ||
           anyVolumeSize(s.disks);
}

namespace {

using Snap = const MetricsSnapshot&;

// One top-level key of the document: writes the key and its value, or nothing when the key is
// left out.
struct Section {
    const char* key;
    void (*write)(Writer&, const char* key, Snap);
};

void writeCpu(Writer& w, const char* k, Snap s) {
    w.key(k);
    w.beginObject();
    w.key("usage"), w.number(s.cpu.usage);
    numbers(w, "per_core", s.cpu.per_core);
    w.key("per_core_estimated"), w.boolean(s.cpu.per_core_estimated);
    w.key("load1"), w.number(s.cpu.load1);
    w.key("load5"), w.number(s.cpu.load5);
    w.key("load15"), w.number(s.cpu.load15);
    w.key("core_count"), w.integer(s.cpu.core_count);
    w.key("logical_cpu"), w.integer(s.cpu.logical_cpu);
    w.key("p_core_count"), w.integer(s.cpu.p_core_count);
    w.key("e_core_count"), w.integer(s.cpu.e_core_count);
    w.endObject();
}

void writeMemory(Writer& w, const char* k, Snap s) {
    w.key(k);
    w.beginObject();
    w.key("used"), w.unsignedInteger(s.memory.used);
    w.key("total"), w.unsignedInteger(s.memory.total);
    w.key("available"), w.unsignedInteger(s.memory.available);
    w.key("used_percent"), w.number(s.memory.used_percent);
    w.key("swap_used"), w.unsignedInteger(s.memory.swap_used);
    w.key("swap_total"), w.unsignedInteger(s.memory.swap_total);
    w.key("cached"), w.unsignedInteger(s.memory.cached);
    w.key("pressure"), w.string(s.memory.pressure);
    w.endObject();
}

void writeDisks(Writer& w, const char* k, Snap s) {
    list(w, k, s.disks, [&](const DiskStatus& d) {
        w.beginObject();
        w.key("mount"), w.string(d.mount);
        w.key("device"), w.string(d.device);
        w.key("used"), w.unsignedInteger(d.used);
        w.key("total"), w.unsignedInteger(d.total);
        w.key("available"), w.unsignedInteger(d.available);
        w.key("used_percent"), w.number(d.used_percent);
        w.key("fstype"), w.string(d.fstype);
        w.key("external"), w.boolean(d.external);
        w.key("smart_status"), w.string(d.smart_status);
        if (d.purgeable)
            w.key("purgeable"), w.unsignedInteger(d.purgeable);
        if (d.home)
            w.key("home"), w.boolean(true);
        w.endObject();
    });
}

void writeSensorsDetail(Writer& w, const char* k, Snap s) {
    if (!s.sensors_detail.empty())
        w.key(k), w.raw(reindent(s.sensors_detail, 1, w.indented()));
}

const Section sections[] = {
    {"collected_at",
     [](Writer& w, const char* k, Snap s) { w.key(k), w.string(rfc3339(s.collected_at)); }},
    {"host", [](Writer& w, const char* k, Snap s) { w.key(k), w.string(s.host); }},
    {"platform", [](Writer& w, const char* k, Snap s) { w.key(k), w.string(s.platform); }},
    {"uptime", [](Writer& w, const char* k, Snap s) { w.key(k), w.string(s.uptime); }},
    {"uptime_seconds",
     [](Writer& w, const char* k, Snap s) { w.key(k), w.unsignedInteger(s.uptime_seconds); }},
    {"procs", [](Writer& w, const char* k, Snap s) { w.key(k), w.unsignedInteger(s.procs); }},
    {"hardware",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         w.key("model"), w.string(s.hardware.model);
         w.key("cpu_model"), w.string(s.hardware.cpu_model);
         w.key("total_ram"), w.string(s.hardware.total_ram);
         w.key("disk_size"), w.string(s.hardware.disk_size);
         w.key("os_version"), w.string(s.hardware.os_version);
         w.key("refresh_rate"), w.string(s.hardware.refresh_rate);
         w.endObject();
     }},
    {"health_score", [](Writer& w, const char* k, Snap s) { w.key(k), w.integer(s.health_score); }},
    {"health_score_msg",
     [](Writer& w, const char* k, Snap s) { w.key(k), w.string(s.health_score_msg); }},
    {"cpu", writeCpu},
    {"gpu",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.gpu, [&](const GPUStatus& g) {
             w.beginObject();
             w.key("name"), w.string(g.name);
             w.key("usage"), w.number(g.usage);
             w.key("memory_used"), w.number(g.memory_used);
             w.key("memory_total"), w.number(g.memory_total);
             w.key("core_count"), w.integer(g.core_count);
             w.key("note"), w.string(g.note);
             w.endObject();
         });
     }},
    {"memory", writeMemory},
    {"disks", writeDisks},
    {"trash_size",
     [](Writer& w, const char* k, Snap s) { w.key(k), w.unsignedInteger(s.trash_size); }},
    {"trash_approx", [](Writer& w, const char* k, Snap s) { w.key(k), w.boolean(s.trash_approx); }},
    {"disk_io",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         w.key("read_rate"), w.number(s.disk_io.read_rate);
         w.key("write_rate"), w.number(s.disk_io.write_rate);
         w.endObject();
     }},
    {"network",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.network, [&](const NetworkStatus& n) {
             w.beginObject();
             w.key("name"), w.string(n.name);
             w.key("rx_rate_mbs"), w.number(n.rx_rate_mbs);
             w.key("tx_rate_mbs"), w.number(n.tx_rate_mbs);
             w.key("ip"), w.string(n.ip);
             w.endObject();
         });
     }},
    {"network_history",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         numbers(w, "rx_history", s.network_history.rx_history);
         numbers(w, "tx_history", s.network_history.tx_history);
         w.endObject();
     }},
    {"proxy",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         w.key("enabled"), w.boolean(s.proxy.enabled);
         w.key("type"), w.string(s.proxy.type);
         w.key("host"), w.string(s.proxy.host);
         w.endObject();
     }},
    {"batteries",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.batteries, [&](const BatteryStatus& b) {
             w.beginObject();
             w.key("percent"), w.number(b.percent);
             w.key("status"), w.string(b.status);
             w.key("time_left"), w.string(b.time_left);
             w.key("health"), w.string(b.health);
             w.key("cycle_count"), w.integer(b.cycle_count);
             w.key("capacity"), w.integer(b.capacity);
             w.endObject();
         });
     }},
    {"thermal",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         w.key("cpu_temp"), w.number(s.thermal.cpu_temp);
         w.key("gpu_temp"), w.number(s.thermal.gpu_temp);
         w.key("battery_temp"), w.number(s.thermal.battery_temp);
         w.key("fan_speed"), w.integer(s.thermal.fan_speed);
         w.key("fan_count"), w.integer(s.thermal.fan_count);
         w.key("system_power"), w.number(s.thermal.system_power);
         w.key("adapter_power"), w.number(s.thermal.adapter_power);
         w.key("battery_power"), w.number(s.thermal.battery_power);
         w.endObject();
     }},
    {"sensors",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.sensors, [&](const SensorReading& r) {
             w.beginObject();
             w.key("label"), w.string(r.label);
             w.key("value"), w.number(r.value);
             w.key("unit"), w.string(r.unit);
             w.key("note"), w.string(r.note);
             w.endObject();
         });
     }},
    {"sensors_detail", writeSensorsDetail},
    {"bluetooth",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.bluetooth, [&](const BluetoothDevice& b) {
             w.beginObject();
             w.key("name"), w.string(b.name);
             w.key("connected"), w.boolean(b.connected);
             w.key("battery"), w.string(b.battery);
             w.endObject();
         });
     }},
    {"top_processes",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.top_processes, [&](const ProcessInfo& p) {
             w.beginObject();
             w.key("pid"), w.integer(p.pid);
             w.key("ppid"), w.integer(p.ppid);
             w.key("name"), w.string(p.name);
             w.key("command"), w.string(p.command);
             w.key("cpu"), w.number(p.cpu);
             w.key("memory"), w.number(p.memory);
             if (p.memory_bytes)
                 w.key("memory_bytes"), w.unsignedInteger(p.memory_bytes);
             w.endObject();
         });
     }},
    {"process_collected_at",
     [](Writer& w, const char* k, Snap s) {
         if (s.process_collected_at)
             w.key(k), w.string(rfc3339(*s.process_collected_at));
     }},
    {"process_stale",
     [](Writer& w, const char* k, Snap s) {
         if (s.process_stale)
             w.key(k), w.boolean(*s.process_stale);
     }},
    {"zombie_count",
     [](Writer& w, const char* k, Snap s) {
         if (s.zombie_count)
             w.key(k), w.integer(*s.zombie_count);
     }},
    {"zombie_parents",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.zombie_parents, [&](const ZombieParent& z) {
             w.beginObject();
             w.key("pid"), w.integer(z.pid);
             w.key("name"), w.string(z.name);
             w.key("count"), w.integer(z.count);
             w.endObject();
         });
     }},
    {"zombie_parents_complete",
     [](Writer& w, const char* k, Snap s) {
         if (s.zombie_parents_complete)
             w.key(k), w.boolean(*s.zombie_parents_complete);
     }},
    {"process_watch",
     [](Writer& w, const char* k, Snap s) {
         w.key(k);
         w.beginObject();
         w.key("enabled"), w.boolean(s.process_watch.enabled);
         w.key("cpu_threshold"), w.number(s.process_watch.cpu_threshold);
         w.key("window"), w.string(s.process_watch.window);
         w.endObject();
     }},
    {"process_alerts",
     [](Writer& w, const char* k, Snap s) {
         list(w, k, s.process_alerts, [&](const ProcessAlert& a) {
             w.beginObject();
             w.key("pid"), w.integer(a.pid);
             w.key("name"), w.string(a.name);
             if (!a.command.empty())
                 w.key("command"), w.string(a.command);
             w.key("cpu"), w.number(a.cpu);
             w.key("threshold"), w.number(a.threshold);
             w.key("window"), w.string(a.window);
             w.key("triggered_at"), w.string(rfc3339(a.triggered_at));
             w.key("status"), w.string(a.status);
             w.endObject();
         });
     }},
};

// The keys each reading's document holds besides the collection time, in document order.
std::vector<std::string_view> readingKeys(Reading reading) {
    switch (reading) {
        case Reading::health:
            return {"health_score", "health_score_msg"};
        case Reading::cpu:
            return {"cpu"};
        case Reading::memory:
            return {"memory"};
        case Reading::disk:
            return {"disks"};
        case Reading::temperature:
            return {"sensors_detail"};
    }
    return {};
}

std::optional<std::string> writeSections(Snap s, bool indented,
                                         const std::vector<std::string_view>* only) {
    Writer w(indented);
    w.beginObject();
    for (const Section& section : sections) {
        const std::string_view key = section.key;
        if (!only || key == "collected_at" ||
            std::find(only->begin(), only->end(), key) != only->end())
            section.write(w, section.key, s);
    }
    w.endObject();
    return w.result();
}

}  // namespace

std::optional<Reading> readingNamed(std::string_view name) {
    for (Reading r :
         {Reading::health, Reading::cpu, Reading::memory, Reading::disk, Reading::temperature})
        if (name == readingName(r))
            return r;
    return std::nullopt;
}

const char* readingName(Reading reading) {
    switch (reading) {
        case Reading::health:
            return "health";
        case Reading::cpu:
            return "cpu";
        case Reading::memory:
            return "memory";
        case Reading::disk:
            return "disk";
        case Reading::temperature:
            return "temperature";
    }
    return "";
}

bool hasData(const MetricsSnapshot& s, Reading reading) {
    switch (reading) {
        case Reading::health:
            return s.cpu.logical_cpu > 0 || s.memory.total != 0 || anyVolumeSize(s.disks);
        case Reading::cpu:
            return s.cpu.logical_cpu > 0;
        case Reading::memory:
            return s.memory.total != 0;
        case Reading::disk:
            // A machine without a volume worth listing answers an empty list, as the full
            // document does.
            return s.disks.has_value();
        case Reading::temperature:
            return true;
    }
    return false;
}

std::optional<std::string> snapshotJson(const MetricsSnapshot& s, bool indented) {
    return writeSections(s, indented, nullptr);
}

std::optional<std::string> readingJson(const MetricsSnapshot& s, Reading reading, bool indented) {
    const auto keys = readingKeys(reading);
    return writeSections(s, indented, &keys);
}

}  // namespace tovra::status
