// Start-up of a desktop program as a person sees it, on the X display in $DISPLAY (a window
// manager must run there):
//   first frame  time from exec to the first time the program's top-level window shows content
//                across its width: sharp edges (text, controls) in two thirds of it, so a
//                frame with only a sidebar drawn does not count (median of --runs starts, each
//                in a fresh home folder)
//   idle memory  proportional set size (PSS, /proc/<pid>/smaps_rollup) of the program and its
//                children --pss-after seconds after the last start
//   idle CPU     CPU time of the program and all its children over --idle seconds after that,
//                as a share of one core: children that ended meanwhile count through their
//                parent's reaped-children times
//
//   bench-app-start [--runs N] [--pss-after S] [--idle S] [--setup CMD] NAME -- PROGRAM ARGS...
//
// Prints one line: NAME first_frame_ms=.. pss_kib=.. idle_cpu_percent=.. . --setup runs CMD with
// $HOME set to each fresh home folder before the program starts (to write its settings).

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
    int runs = 5;
    double pssAfter = 5;
    double idle = 60;
    std::string setup;
    std::string name;
    std::vector<std::string> argv;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench-app-start: %s\n", what.c_str());
    std::exit(1);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!r)
        fail(std::string("no atom ") + name);
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                xcb_atom_t type) {
    auto cookie = xcb_get_property(c, 0, w, property, type, 0, 4096);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    std::vector<uint32_t> out;
    if (r && r->format == 32) {
        auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

// The program's processes: the pid and everything below it.
std::set<pid_t> tree(pid_t root) {
    std::set<pid_t> all{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename();
            if (n.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            pid_t pid = std::stoi(n);
            if (all.count(ppid) && all.insert(pid).second)
                grew = true;
        }
    }
    return all;
}

long pssKiB(const std::set<pid_t>& pids) {
    long total = 0;
    for (pid_t p : pids) {
        std::ifstream in("/proc/" + std::to_string(p) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Pss:", 0) == 0)
                total += std::stol(line.substr(4));
        }
    }
    return total;
}

double cpuSeconds(const std::set<pid_t>& pids) {
    double ticks = 0;
    for (pid_t p : pids) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> f;
        while (rest >> field)
            f.push_back(field);
        // utime, stime, and cutime, cstime: the children it has waited for, so a helper
        // process that ran and ended between two readings is counted by its parent.
        if (f.size() > 14)
            ticks += std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether the window shows content across its width: two of its thirds hold sharp edges
// between neighbouring pixels, as text and controls draw them. A plain fill or a soft gradient
// has none, and a frame with only a sidebar drawn has them in one third only.
bool painted(xcb_connection_t* c, xcb_window_t w) {
    auto gc = xcb_get_geometry(c, w);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, gc, nullptr);
    if (!g)
        return false;
    const uint16_t width = g->width, height = g->height;
    std::free(g);
    if (width < 50 || height < 50)
        return false;
    auto ic = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u);
    xcb_get_image_reply_t* img = xcb_get_image_reply(c, ic, nullptr);
    if (!img)
        return false;
    const auto* px = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
    const int n = xcb_get_image_data_length(img) / 4;
    const int stride = n / height;
    const auto sharp = [](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d > 48 || d < -48)
                return true;
        }
        return false;
    };
    long edges[3] = {0, 0, 0};
    for (int y = 0; y < height; y += 3) {
        const uint32_t* row = px + long(y) * stride;
        for (int x = 1; x < width; ++x)
            edges[x * 3 / width] += sharp(row[x - 1], row[x]);
    }
    std::free(img);
    // A line of text in a third gives hundreds; stray borders a few. Two thirds: a window
    // whose content is one centred column counts, a sidebar alone does not.
    const long enough = 40;
    return (edges[0] >= enough) + (edges[1] >= enough) + (edges[2] >= enough) >= 2;
}

pid_t spawn(const Options& o, const std::string& home) {
    pid_t pid = ::fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        for (const char* v :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::unsetenv(v);
        std::vector<char*> argv;
        for (const auto& a : o.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string freshHome(const Options& o) {
    std::string tmpl = (fs::temp_directory_path() / "bench-app-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        fail("mkdtemp");
    if (!o.setup.empty()) {
        std::string cmd = "export HOME='" + tmpl + "'; " + o.setup;
        if (std::system(cmd.c_str()) != 0)
            fail("setup failed: " + o.setup);
    }
    return tmpl;
}

// Starts the program and returns the milliseconds to its first painted top-level window.
double startOnce(const Options& o, xcb_connection_t* c, xcb_window_t root, pid_t& pidOut,
                 const std::string& home) {
    static const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    static const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    const auto t0 = Clock::now();
    const pid_t pid = spawn(o, home);
    pidOut = pid;
    const auto deadline = t0 + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            fail(o.name + " exited before showing a window");
        const std::set<pid_t> pids = tree(pid);
        for (uint32_t w : cardinals(c, root, clientList, XCB_ATOM_WINDOW)) {
            auto owner = cardinals(c, w, wmPid, XCB_ATOM_CARDINAL);
            if (owner.empty() || !pids.count(static_cast<pid_t>(owner[0])))
                continue;
            if (painted(c, w))
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    fail(o.name + " showed no painted window within 60 s");
}

void stop(pid_t pid) {
    for (pid_t p : tree(pid))
        ::kill(p, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pid_t p : tree(pid))
        ::kill(p, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value for " + a);
            return argv[++i];
        };
        if (a == "--runs")
            o.runs = std::stoi(next());
        else if (a == "--pss-after")
            o.pssAfter = std::stod(next());
        else if (a == "--idle")
            o.idle = std::stod(next());
        else if (a == "--setup")
            o.setup = next();
        else
            o.name = a;
    }
    for (++i; i < argc; ++i)
        o.argv.push_back(argv[i]);
    if (o.name.empty() || o.argv.empty() || o.runs < 1)
        fail(
            "usage: bench-app-start [--runs N] [--pss-after S] [--idle S] [--setup CMD] NAME -- "
            "PROGRAM ARGS...");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        fail("cannot open the display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    std::vector<double> firstFrames;
    std::vector<std::string> homes;
    pid_t pid = 0;
    for (int run = 0; run < o.runs; ++run) {
        homes.push_back(freshHome(o));
        firstFrames.push_back(startOnce(o, c, root, pid, homes.back()));
        if (run + 1 < o.runs) {
            stop(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    std::sort(firstFrames.begin(), firstFrames.end());
    const double median = firstFrames[firstFrames.size() / 2];

    std::this_thread::sleep_for(std::chrono::duration<double>(o.pssAfter));
    const long pss = pssKiB(tree(pid));
    const auto pids = tree(pid);
    const double cpu0 = cpuSeconds(pids);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idle));
    const double cpu = (cpuSeconds(tree(pid)) - cpu0) / o.idle * 100;
    stop(pid);
    for (const auto& h : homes) {
        std::error_code ec;
        fs::remove_all(h, ec);
    }
    std::printf(
        "%-10s first_frame_ms=%.0f (min %.0f, max %.0f)  pss_kib=%ld  idle_cpu_percent=%.3f\n",
        o.name.c_str(), median, firstFrames.front(), firstFrames.back(), pss, cpu);
    xcb_disconnect(c);
    return 0;
}
