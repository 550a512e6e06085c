/*
 * Runs the battery helper, a service that answers requests on a Unix socket and keeps the charging
 * hardware in line with the saved settings. One poll loop waits for a stop signal, a timer,
 * wake-ups from sleep, new connections and client input. The timer, a wake-up and a successful
 * command other than status lead to the same policy pass, which reads settings and battery afresh,
 * sets the controls and arms the timer again. The settings file links requests and policy: a
 * command stores its change there and the pass picks it up. Charging is put back to normal at
 * start and at stop.
 */
#include "engine/battery/helper/HelperDaemon.h"

#include <dirent.h>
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
#include <map>
#include <optional>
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

// Members are built in the order of their declaration at the end of the class, which must stay as
// it is: the probe reads through access_, and the controller takes access_ and the keys found.
class Helper {
  public:
    explicit Helper(HelperPaths paths)
        : paths_(std::move(paths)),
          access_(paths_.sysfs),
          keys_(KeySet::probe(access_)),
          controller_(access_, keys_) {}

    int run();

  private:
    // One connected member: what it sent so far, and until when it may take to send its line.
    struct Client {
        base::UniqueFd fd;
        uid_t uid = 0;
        std::string in;
        // Set once when the connection is accepted and not moved by further input, so sending a
        // byte now and then does not keep a slot.
        std::chrono::steady_clock::time_point deadline;
    };
    // Refusals of one peer: a line for the first of each minute, the rest counted.
    struct Refusals {
        std::chrono::steady_clock::time_point since;
        long long unlogged = 0;
    };

    void log(const std::string& message) { append(paths_.log, message); }
    void append(const fs::path& file, const std::string& message);
    void step(const std::string& reason);
    void save(const BatterySettings& settings);
    void accept(int listener);
    void refused(std::optional<uid_t> uid);
    // False once the client is done with (answered, gone or out of time).
    bool receive(Client& client);
    void answer(Client& client);
    void schedule(double seconds, double repeat);
    [[noreturn]] void stop(int signal);

    HelperPaths paths_;
    SysfsChargeAccess access_;
    KeySet keys_;
    Controller controller_;
    base::UniqueFd timer_;
    // Entry i belongs to poll entry 4 + i in run, so nothing may be added or removed between
    // building that list and walking it.
    std::vector<Client> clients_;
    std::map<long long, Refusals> refusals_;
};

// Side by side, a slow client never holds up another; these bound what one member may hold.
constexpr std::size_t kMaxClients = 64, kMaxClientsPerUser = 4;
constexpr auto kLineTime = std::chrono::seconds(2);
constexpr std::size_t kMaxLine = 64 * 1024;

void Helper::append(const fs::path& file, const std::string& message) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // file_size returns the largest possible number on failure, so without the ec test a log that
    // does not exist yet would pass for a full one. The size is read before the line is added, so
    // a log may exceed the cap by its last line.
    if (fs::file_size(file, ec) > kLogCap && !ec)
        fs::rename(file, file.string() + ".1", ec);
    base::UniqueFd fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640));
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
    // itimerspec holds the repeat first and the first expiry second, the reverse of this method's
    // arguments. A first expiry of 0 would disarm the timer.
    itimerspec spec{ts(repeat), ts(seconds)};
    ::timerfd_settime(timer_.get(), 0, &spec, nullptr);
}

void Helper::step(const std::string& reason) {
    const BatterySettings settings = readSettings(paths_.settings);
    const BatteryReading reading = BatteryReading::fromSysfs(paths_.sysfs);
    const Decision decision =
        decide(settings, {reading.level, keys_.chargingEnabled(access_), reading.adapterConnected});
    // The controller's list of writes keeps growing, so the entries from this index on are the
    // ones made by this pass.
    const std::size_t before = controller_.writes().size();
    // The decision does not know which keys there are, so a control the machine lacks is asked for
    // its normal state, true.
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
    // Taken from the settings after the decision, which may just have changed the mode. Arming the
    // timer here also restarts the countdown after a command or a wake-up.
    const double interval = passInterval(decision.settings, reading.level);
    schedule(interval, interval);
}

// Refused peers are written to a log of their own, a line per peer a minute at most: a flood of
// connections can neither fill the command history nor rotate it away.
void Helper::refused(std::optional<uid_t> uid) {
    const long long key = uid ? static_cast<long long>(*uid) : -1;
    const auto now = std::chrono::steady_clock::now();
    // try_emplace leaves an existing entry as it is, so its time and count survive. Of ten
    // refusals within a minute the first is logged and nine are counted; the next one after that
    // minute reports the nine.
    auto [it, first] = refusals_.try_emplace(key, Refusals{now, 0});
    if (!first && now - it->second.since < std::chrono::minutes(1)) {
        ++it->second.unlogged;
        return;
    }
    std::string line = "refused a peer (uid " + (uid ? std::to_string(*uid) : "?") + ")";
    if (it->second.unlogged > 0)
        line += ", and " + std::to_string(it->second.unlogged) + " more times the minute before";
    it->second = {now, 0};
    if (refusals_.size() > 4096)
        refusals_.clear();  // many peers: forget the counts rather than grow
    append(paths_.refusedLog(), line);
}

// Takes one connection for each turn of the loop; others wait in the backlog and wake it again.
// receive needs SOCK_NONBLOCK, because it reads until nothing is left and would otherwise stall
// the other clients.
void Helper::accept(int listener) {
    base::UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid())
        return;
    const auto peer = platform::peerCredentials(fd.get());
    if (!peer || !peerAllowed(peer->uid, peer->gid)) {
        refused(peer ? std::optional<uid_t>(peer->uid) : std::nullopt);
        return;  // closed without an answer
    }
    std::size_t mine = 0;
    for (const Client& c : clients_)
        mine += c.uid == peer->uid;
    if (clients_.size() >= kMaxClients || mine >= kMaxClientsPerUser)
        return;  // busy: the member may ask again
    clients_.push_back(
        {std::move(fd), peer->uid, {}, std::chrono::steady_clock::now() + kLineTime});
}

// Reads until the socket is empty or a full line is in. One connection carries one request:
// whatever follows the first newline is ignored, and a peer that closes before sending one gets no
// answer.
bool Helper::receive(Client& client) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(client.fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        client.in.append(buf, static_cast<std::size_t>(n));
        if (client.in.find('\n') != std::string::npos) {
            answer(client);
            return false;
        }
        if (client.in.size() >= kMaxLine)
            return false;
    }
}

void Helper::answer(Client& client) {
    const auto words = decodeRequest(std::string_view(client.in).substr(0, client.in.find('\n')));
    HelperReply reply{2, "the request is not a list of words"};
    if (words) {
        const BatteryReading reading = BatteryReading::fromSysfs(paths_.sysfs);
        reply = runHelperCommand(*words, keys_, paths_.settings, &controller_, reading.level);
        // An empty list means status, as does the word itself, and neither changes anything. After
        // another command succeeds the pass runs at once, before the reply, so its effect does not
        // wait for the timer.
        if (reply.code == 0 && !words->empty() && (*words)[0] != "status") {
            log("command: " + joinWords(*words));
            step("command");
        }
    }
    // A reply fits the socket's buffer; a client that does not read it only loses it.
    (void)base::writeNoSigpipe(client.fd.get(), encodeReply(reply) + "\n");
}

// With the helper gone nothing would lift a charging stop or a cut adapter, so both go back to
// normal. The settings file is left alone, and the next start takes it up again.
void Helper::stop(int signal) {
    controller_.apply(true, true);
    log("stop (signal " + std::to_string(signal) + "): charging back to normal");
    std::error_code ec;
    fs::remove(paths_.socket, ec);
    std::exit(0);
}

int Helper::run() {
    log("start: keys charging=" + rawValue(keys_.charging) + " adapter=" + rawValue(keys_.adapter));
    // Begins from a known state, whatever an earlier run left in the firmware; the first pass, a
    // second later, applies the settings.
    controller_.apply(true, true);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked signals are held for the signalfd; unblocked, SIGTERM would end the process before
    // stop could restore charging.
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
    // The path needs room for its closing NUL, which the copy below includes, so a length equal to
    // the array is already too long.
    if (!listener.valid() || path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "tovra-battery-helper: cannot make the socket %s\n", path.c_str());
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The socket's mode comes from the umask at bind: a chmod of its path would follow a link
    // put there in between. Who may talk is decided by the peer's credentials.
    const mode_t mask = ::umask(0111);
    const bool bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(mask);
    if (!bound || ::listen(listener.get(), 64) != 0) {
        std::fprintf(stderr, "tovra-battery-helper: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }

    timer_ = base::UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC));
    schedule(1.0, 60.0);
    const std::unique_ptr<SleepWatch> sleep = SleepWatch::open();

    for (;;) {
        // The first four entries are fixed and clients start at index 4. Without a sleep watch its
        // entry has fd -1, which poll skips, so the indexes do not shift.
        std::vector<pollfd> fds = {
            {signalFd.get(), POLLIN, 0},
            {timer_.get(), POLLIN, 0},
            {listener.get(), POLLIN, 0},
            {sleep ? sleep->fd() : -1, sleep ? sleep->events() : short(0), 0}};
        auto now = std::chrono::steady_clock::now();
        int wait = -1;
        for (const Client& c : clients_) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            // Rounded up: 0.4 ms left would otherwise become 0, and poll would spin until the
            // deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
            // The nearest deadline wins: 1500 and 300 ms left give 300. A deadline already past
            // gives 0 and not a negative number, which poll would take as no limit.
            wait = std::max(
                0, wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left)));
        }
        if (::poll(fds.data(), fds.size(), wait) < 0) {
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
            // The count itself is unused, but reading it is what makes the descriptor quiet again.
            std::uint64_t expirations = 0;
            (void)!::read(timer_.get(), &expirations, sizeof expirations);
            step("loop");
        }
        if (sleep && fds[3].revents && sleep->process())
            step("wake");
        // Clients first, then new ones: the index of each poll entry still matches its client.
        now = std::chrono::steady_clock::now();
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            const short got = fds[4 + i].revents;
            const bool alive = got ? receive(clients_[i]) : true;
            if (alive && now < clients_[i].deadline)
                kept.push_back(std::move(clients_[i]));
        }
        clients_ = std::move(kept);
        if (fds[2].revents & POLLIN)
            accept(listener.get());
    }
}

}  // namespace

HelperPaths HelperPaths::system() {
    return {paths::systemSettings(), "/sys", "/run/tovra/battery.sock", paths::systemLog()};
}

fs::path HelperPaths::refusedLog() const {
    return log.parent_path() / (log.stem().string() + "-refused.log");
}

namespace {

// Walks a folder through descriptors opened without following links: every entry must be this
// user's, writable by no one else, and no link. Then no other user can make any path below it
// lead elsewhere.
bool ownTree(int dirFd, const std::string& path, int depth, std::string& why) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = path + " must belong to this user and be writable by no one else";
        return false;
    }
    if (depth > 32) {
        why = path + " lies too deep";
        return false;
    }
    // fdopendir takes over the descriptor it is given and closedir closes it, while dirFd belongs
    // to the caller and is still needed for the entries; hence the copy, released once the DIR
    // owns it.
    base::UniqueFd copy(::dup(dirFd));
    DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!dir) {
        why = path + " cannot be read";
        return false;
    }
    copy.release();
    bool ok = true;
    while (dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "/" + name;
        struct stat cst {};
        if (::fstatat(dirFd, name.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(cst.st_mode)) {
            why = child + " is a link";
            ok = false;
        } else if (S_ISDIR(cst.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat looked
            // at it; the checks below it then go through this descriptor, not the path.
            base::UniqueFd sub(
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ok = sub.valid() && ownTree(sub.get(), child, depth + 1, why);
            if (!sub.valid())
                why = child + " cannot be opened";
        } else if (cst.st_uid != ::geteuid() || (cst.st_mode & (S_IWGRP | S_IWOTH))) {
            why = child + " must belong to this user and be writable by no one else";
            ok = false;
        }
        if (!ok)
            break;
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

std::optional<HelperPaths> HelperPaths::testRoot(const fs::path& root, std::string& why) {
    base::UniqueFd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.valid()) {
        why = root.string() + " is not a folder";
        return std::nullopt;
    }
    if (!ownTree(top.get(), root.string(), 0, why))
        return std::nullopt;
    return HelperPaths{root / "etc/tovra/battery.conf", root / "sys",
                       root / "run/tovra/battery.sock", root / "var/log/tovra/battery-helper.log"};
}

std::string escapeForLog(std::string_view text) {
    std::string out;
    char buf[8];
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters; the cast keeps UTF-8 text as it is. A newline comes out as \x0a.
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

// Tries root, the group the peer runs with, its main group in the user database and last the
// member list by name. That list usually leaves out users whose main group it is, hence the
// separate test. If the system has no such group, only root gets in.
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
    // Checked for a test root as well, which ownTree has by then compared with the user this
    // process runs as.
    if (::getuid() != 0) {
        std::fprintf(stderr, "tovra-battery-helper runs as a system service (root).\n");
        return 1;
    }
    return Helper(*paths).run();
}

}  // namespace tovra::battery
