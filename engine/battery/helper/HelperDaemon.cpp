#include "engine/battery/helper/HelperDaemon.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/Fd.h"
#include "engine/battery/core/Command.h"
#include "engine/battery/core/Helper.h"
#include "engine/battery/core/Policy.h"
#include "engine/battery/helper/SleepWatch.h"
#include "engine/common/IsoTime.h"
#include "platform/PeerCredentials.h"

namespace tovra::battery {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t kLogCap = 1024 * 1024;  // then the log starts anew beside a ".1" copy

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i ? " " : "") + escapeForLog(words[i]);
    return out;
}

class Helper {
  public:
    explicit Helper(HelperPaths paths)
        : paths_(std::move(paths)),
          access_(paths_.sysfs),
          keys_(KeySet::probe(access_)),
          controller_(access_, keys_) {}

    int run();

  private:
    void log(const std::string& message);
    void step(const std::string& reason);
    void save(const BatterySettings& settings);
    void serve(int client);
    void schedule(double seconds, double repeat);
    [[noreturn]] void stop(int signal);

    HelperPaths paths_;
    SysfsChargeAccess access_;
    KeySet keys_;
    Controller controller_;
    base::UniqueFd timer_;
};

void Helper::log(const std::string& message) {
    std::error_code ec;
    fs::create_directories(paths_.log.parent_path(), ec);
    if (fs::file_size(paths_.log, ec) > kLogCap && !ec)
        fs::rename(paths_.log, paths_.log.string() + ".1", ec);
    base::UniqueFd fd(
        ::open(paths_.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!fd.valid())
        return;
    (void)base::writeAll(fd.get(), engine::isoTime(std::time(nullptr)) + " " + message + "\n");
}

void Helper::save(const BatterySettings& settings) {
    (void)writeSettings(paths_.settings, settings, 0644);
}

void Helper::schedule(double seconds, double repeat) {
    auto ts = [](double s) {
        timespec t{};
        t.tv_sec = static_cast<time_t>(s);
        t.tv_nsec = static_cast<long>((s - static_cast<double>(t.tv_sec)) * 1e9);
        return t;
    };
    itimerspec spec{ts(repeat), ts(seconds)};
    ::timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

void Helper::step(const std::string& reason) {
    const BatterySettings settings = readSettings(paths_.settings);
    const BatteryReading reading = BatteryReading::fromSysfs(paths_.sysfs);
    const Decision decision =
        decide(settings, {reading.level, keys_.chargingEnabled(access_), reading.adapterConnected});
    const std::size_t before = controller_.writes().size();
    const bool ok = controller_.apply(decision.charging || !keys_.canLimitCharging(),
                                      decision.adapter || !keys_.canCutAdapter());
    if (controller_.writes().size() > before) {
        std::string records;
        for (std::size_t i = before; i < controller_.writes().size(); ++i)
            records += (i > before ? ", " : "") + controller_.writes()[i];
        log(reason + ": level " + (reading.level ? std::to_string(*reading.level) : "?") +
            " mode " + std::string(rawValue(settings.mode)) + " -> " + records +
            (ok ? "" : " (refused)"));
    }
    if (decision.settings != settings) {
        save(decision.settings);
        log("mode " + std::string(rawValue(settings.mode)) + " -> " +
            std::string(rawValue(decision.settings.mode)));
    }
    const double interval = passInterval(decision.settings, reading.level);
    schedule(interval, interval);
}

void Helper::serve(int client) {
    base::UniqueFd fd(client);
    const auto peer = platform::peerCredentials(fd.get());
    if (!peer || !peerAllowed(peer->uid, peer->gid)) {
        log("refused a peer (uid " + (peer ? std::to_string(peer->uid) : std::string("?")) + ")");
        return;  // closed without an answer
    }
    std::string in;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (in.find('\n') == std::string::npos && in.size() < 64 * 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return;
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n <= 0)
            return;
        in.append(buf, static_cast<std::size_t>(n));
    }
    const auto words = decodeRequest(std::string_view(in).substr(0, in.find('\n')));
    HelperReply reply{2, "the request is not a list of words"};
    if (words) {
        const BatteryReading reading = BatteryReading::fromSysfs(paths_.sysfs);
        reply = runHelperCommand(*words, keys_, paths_.settings, &controller_, reading.level);
        if (reply.code == 0 && !words->empty() && (*words)[0] != "status") {
            log("command: " + joinWords(*words));
            step("command");
        }
    }
    (void)base::writeAllNoSigpipe(fd.get(), encodeReply(reply) + "\n");
}

void Helper::stop(int signal) {
    controller_.apply(true, true);
    log("stop (signal " + std::to_string(signal) + "): charging back to normal");
    std::error_code ec;
    fs::remove(paths_.socket, ec);
    std::exit(0);
}

int Helper::run() {
    log("start: keys charging=" + rawValue(keys_.charging) + " adapter=" + rawValue(keys_.adapter));
    controller_.apply(true, true);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    base::UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));

    std::error_code ec;
    fs::create_directories(paths_.socket.parent_path(), ec);
    fs::remove(paths_.socket, ec);
    base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = paths_.socket.string();
    if (!listener.valid() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "tovra-battery-helper: cannot make the socket %s\n", path.c_str());
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(listener.get(), 8) != 0) {
        std::fprintf(stderr, "tovra-battery-helper: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }

    timer_ = base::UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
    schedule(1.0, 60.0);
    const std::unique_ptr<SleepWatch> sleep = SleepWatch::open();

    for (;;) {
        pollfd fds[4] = {{signalFd.get(), POLLIN, 0},
                         {timer_.get(), POLLIN, 0},
                         {listener.get(), POLLIN, 0},
                         {sleep ? sleep->fd() : -1, sleep ? sleep->events() : short(0), 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "tovra-battery-helper: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd.get(), &info, sizeof info) == sizeof info)
                stop(static_cast<int>(info.ssi_signo));
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t expirations = 0;
            (void)!::read(timer_.get(), &expirations, sizeof expirations);
            step("loop");
        }
        if (fds[2].revents & POLLIN) {
            const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                serve(client);
        }
        if (sleep && fds[3].revents && sleep->process())
            step("wake");
    }
}

}  // namespace

HelperPaths HelperPaths::system() {
    return {paths::systemSettings(), "/sys", "/run/tovra/battery.sock", paths::systemLog()};
}

std::optional<HelperPaths> HelperPaths::testRoot(const fs::path& root, std::string& why) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = root.string() + " is not a folder";
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = root.string() + " must belong to this user and be writable by no one else";
        return std::nullopt;
    }
    return HelperPaths{root / "etc/tovra/battery.conf", root / "sys",
                       root / "run/tovra/battery.sock", root / "var/log/tovra/battery-helper.log"};
}

std::string escapeForLog(std::string_view text) {
    std::string out;
    char buf[8];
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

bool peerAllowed(uid_t uid, gid_t gid, const char* group) {
    if (uid == 0)
        return true;
    const struct group* g = ::getgrnam(group);
    if (!g)
        return false;
    if (gid == g->gr_gid)
        return true;
    const struct passwd* pw = ::getpwuid(uid);
    if (!pw)
        return false;
    if (pw->pw_gid == g->gr_gid)
        return true;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, pw->pw_name) == 0)
            return true;
    return false;
}

int runBatteryHelper(int argc, char** argv) {
    std::optional<HelperPaths> paths = HelperPaths::system();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--test-root" && i + 1 < argc) {
            std::string why;
            paths = HelperPaths::testRoot(argv[++i], why);
            if (!paths) {
                std::fprintf(stderr, "tovra-battery-helper: %s\n", why.c_str());
                return 1;
            }
        } else {
            std::fprintf(stderr, "usage: tovra-battery-helper\n");
            return 2;
        }
    }
    if (::getuid() != 0) {
        std::fprintf(stderr, "tovra-battery-helper runs as a system service (root).\n");
        return 1;
    }
    return Helper(*paths).run();
}

}  // namespace tovra::battery
