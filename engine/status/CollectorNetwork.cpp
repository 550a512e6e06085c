// The network list, its totals' history and the proxy in effect, from the kernel's
// per-interface counters, the *_proxy variables and the desktop's proxy settings.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/Process.h"
#include "engine/status/Collector.h"
#include "engine/status/LinuxSources.h"
#include "engine/status/ProgramParsers.h"
#include "platform/Paths.h"

namespace tovra::status {
namespace ls = linux_sources;
using namespace std::chrono_literals;
namespace {

// Turns the kernel's running byte counters into rates per interface, a short list for display and
// a history of totals, and separately works out which proxy is in effect. The rates need the
// counters and time of the previous call, which the collector keeps between calls, so the first
// call only sets a baseline. The proxy search goes from environment variables to desktop settings
// to tunnel interfaces and stops at the first that answers.
bool isTunnel(const std::string& n) {
    return n.rfind("utun", 0) == 0 || n.rfind("tun", 0) == 0 || n.rfind("ipsec", 0) == 0 ||
           n.rfind("ppp", 0) == 0 || n.rfind("wg", 0) == 0;
}

// Matches by prefix after lowering the case. The dash in "br-" matters: "br-12ab" is hidden while
// "br0" stays visible.
bool isNoise(const std::string& name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* p : {"lo", "awdl", "utun", "llw", "bridge", "gif", "stf", "xhc", "anpi", "ap",
                          "docker", "veth", "virbr", "br-", "ifb", "dummy", "tap", "vnet"})
        if (n.rfind(p, 0) == 0)
            return true;
    return false;
}

void addToRing(std::vector<double>& ring, double v) {
    ring.push_back(v);
    if (ring.size() > 120)
        ring.erase(ring.begin());
}

}  // namespace

// The default interface is looked up only on a full collection; fast ones reuse the last name
// found.
std::vector<NetworkStatus> Collector::collectNetwork(TimePoint now, bool full) {
    if (full)
        defaultInterface_ = ls::defaultRouteInterface(ls::procRoot());
    auto counters = ls::networkCounters(ls::procRoot());
    // The histories still advance by a zero, but the baseline counters and their time stay
    // untouched, so the next successful rate is an average over the whole gap.
    if (!counters) {
        addToRing(rxHistory_, 0);
        addToRing(txHistory_, 0);
        return {};
    }
    if (!lastIPAt_ || now - *lastIPAt_ >= 10s) {
        cachedIPs_ = ls::interfaceAddresses();
        lastIPAt_ = now;
    }
    // On the first call each counter becomes its own baseline, so every listed interface shows a
    // rate of 0 instead of its total since it came up.
    if (!lastNetAt_) {
        for (const auto& c : *counters)
            prevNet_[c.name] = {c.received, c.sent};
        lastNetAt_ = now;
    }
    // The floor of 0.1 seconds prevents a division by zero on the first call, where both times are
    // equal, and limits spikes when calls come close together.
    const double elapsed = std::max(0.1, std::chrono::duration<double>(now - *lastNetAt_).count());
    std::vector<NetworkStatus> list;
    for (const auto& c : *counters) {
        // The default route's interface is kept even if its name marks it as noise or a tunnel.
        if ((isNoise(c.name) || isTunnel(c.name)) && c.name != defaultInterface_)
            continue;
        auto prev = prevNet_.find(c.name);
        // An interface that appeared since the last call has no baseline yet; it is recorded below
        // and listed from the next call on.
        if (prev == prevNet_.end())
            continue;
        NetworkStatus n;
        n.name = c.name;
        // Bytes become MiB per second: 10485760 more bytes over 2 seconds give 5. A counter that
        // went backwards yields 0, because the unsigned subtraction would otherwise wrap to a huge
        // number.
        n.rx_rate_mbs =
            c.received >= prev->second.first
                ? static_cast<double>(c.received - prev->second.first) / 1048576 / elapsed
                : 0;
        n.tx_rate_mbs = c.sent >= prev->second.second
                            ? static_cast<double>(c.sent - prev->second.second) / 1048576 / elapsed
                            : 0;
        n.ip = cachedIPs_.count(c.name) ? cachedIPs_[c.name] : "";
        n.defaultRoute = c.name == defaultInterface_;
        n.defaultTunnel = n.defaultRoute && isTunnel(c.name);
        list.push_back(n);
    }
    // The baseline may move only after the loop above has used the old one. Interfaces left out of
    // the list are recorded too, so they have a baseline if they become the default route.
    lastNetAt_ = now;
    for (const auto& c : *counters)
        prevNet_[c.name] = {c.received, c.sent};
    // A tunnel carrying the default route goes first, the others by combined traffic, highest
    // first.
    std::stable_sort(list.begin(), list.end(), [](const NetworkStatus& a, const NetworkStatus& b) {
        if (a.defaultTunnel != b.defaultTunnel)
            return a.defaultTunnel;
        return a.rx_rate_mbs + a.tx_rate_mbs > b.rx_rate_mbs + b.tx_rate_mbs;
    });
    // If the default route's interface ranks below third, it takes the third place before the cut,
    // so a quiet default route is not dropped.
    if (list.size() > 3) {
        for (std::size_t i = 3; i < list.size(); ++i)
            if (list[i].defaultRoute) {
                list[2] = list[i];
                break;
            }
        list.resize(3);
    }
    double rx = 0, tx = 0;
    const auto tunnel =
        std::find_if(list.begin(), list.end(), [](const auto& n) { return n.defaultTunnel; });
    // Traffic through a default tunnel also crosses the physical interface beneath it, so adding
    // both would count it twice. Without such a tunnel the total covers just the entries that
    // survived the cut.
    if (tunnel != list.end()) {
        rx = tunnel->rx_rate_mbs;
        tx = tunnel->tx_rate_mbs;
    } else {
        for (const auto& n : list) {
            rx += n.rx_rate_mbs;
            tx += n.tx_rate_mbs;
        }
    }
    addToRing(rxHistory_, rx);
    addToRing(txHistory_, tx);
    return list;
}

DesktopProxySettings readDesktopProxySettings() {
    DesktopProxySettings desktop;
    // gsettings from the system's own folder, never one a PATH of the user's could put first.
    base::RunOptions o;
    o.spawn.argv = {"/usr/bin/gsettings", "list-recursively", "org.gnome.system.proxy"};
    o.spawn.environment = cLocaleEnv(currentEnvironmentForPrograms());
    o.spawn.err = base::Stdio::null;
    o.timeLimit = 500ms;
    o.stopSignal = SIGKILL;
    // Any failure, a timeout included, leaves the field absent, and collectProxy moves on to the
    // next source.
    if (::access("/usr/bin/gsettings", X_OK) == 0)
        if (auto r = base::runProcess(o); r && !r.value().timedOut && r.value().status.success())
            desktop.gsettings = std::move(r.value().out);
    std::ifstream kde(platform::configHome() / "kioslaverc", std::ios::binary);
    if (kde) {
        std::ostringstream text;
        text << kde.rdbuf();
        desktop.kioslaverc = text.str();
    }
    return desktop;
}

ProxyStatus collectProxy(const std::vector<ls::InterfaceCounters>& counters,
                         const DesktopProxySettings& desktop) {
    // The first variable that isn't blank wins, so the order of this list is the precedence.
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* raw = std::getenv(name);
        std::string v = raw ? raw : "";
        v.erase(0, v.find_first_not_of(" \t"));
        v.erase(v.find_last_not_of(" \t") + 1);
        if (v.empty())
            continue;
        std::string lower = v;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        ProxyStatus p;
        p.enabled = true;
        p.type = lower.rfind("socks", 0) == 0 ? "SOCKS" : "HTTP";
        p.host = parseProxyHost(v);
        // A value no host can be read from is shown as it stands, unless it carries a user's
        // name or password, which are never shown.
        if (p.host.empty() && v.find('@') == std::string::npos)
            p.host = v;
        return p;
    }
    if (desktop.gsettings)
        if (auto p = programs::proxyFromGsettings(*desktop.gsettings))
            return *p;
    if (desktop.kioslaverc)
        if (auto p = programs::proxyFromKioslaverc(*desktop.kioslaverc))
            return *p;
    std::vector<std::string> tunnels;
    for (const auto& c : counters) {
        std::string lower = c.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        // A tunnel needs at least one byte counted in either direction, so an interface that
        // exists but was never used is not reported.
        if ((lower.rfind("utun", 0) == 0 || lower.rfind("tun", 0) == 0) && c.received + c.sent > 0)
            tunnels.push_back(c.name);
    }
    if (!tunnels.empty()) {
        // Sorting makes the name shown independent of the counters' order: "tun1" and "tun0" give
        // "tun0+", where the plus stands for further tunnels.
        std::sort(tunnels.begin(), tunnels.end());
        return {true, "TUN", tunnels.front() + (tunnels.size() > 1 ? "+" : ""), true};
    }
    return {};
}

// Strips the value down to host and port. After the scheme is removed, "u:p@host:3128/x" becomes
// "u:p@host:3128" and then "host:3128".
std::string parseProxyHost(const std::string& text) {
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    if (t.empty())
        return "";
    auto scheme = t.find("://");
    std::string rest = scheme == std::string::npos ? t : t.substr(scheme + 3);
    // The path goes first, so that an "@" inside it can't be taken for the end of the user part.
    // The search below runs from the right because a password may itself contain "@".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Never show a user name or password the value carries.
    if (auto at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest;
}

}  // namespace tovra::status
