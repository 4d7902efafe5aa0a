// tallvane-xprobe: starts a program on the X display of $DISPLAY (Xvfb), waits until its
// window with the given title is mapped, optionally saves a screenshot of it, closes it
// with the close box's message and checks that the program ends with status 0. With
// --runs N it does so N times and prints the time from start to window shown, and its
// median. A message box titled "信息：" instead of the window (the program retiring)
// fails at once.
//   --idle N      in the first run, counts the program's CPU ticks over N seconds of
//                 leaving it alone; more than 5 % of a core fails
//   --second      in the first run, starts a second copy while the first runs and
//                 closes it again (status 0) before the first
//   --detached    PROGRAM is a launcher (the desktop's, for the freedesktop entry):
//                 the program is the process that owns the window (_NET_WM_PID), and
//                 it must end once closed; its status is not ours to see
//   --exe FILE    the process that owns the window must run the program file FILE
//
//   tallvane-xprobe [--runs N] [--shot FILE.png] [--title TEXT] [--idle N] [--second]
//                   [--detached] [--exe FILE] -- PROGRAM [ARGS...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

std::string windowTitle(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmName, utf8, 0, 1024), nullptr);
    std::string title;
    if (reply != nullptr) {
        title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return title;
}

// The title of the program's first retirement message box.
const std::string kRetirementTitle = "信息：";

// Waits for a MapNotify of a top-level window with that title other than `skip`; 0 on
// time-out or when the retirement message shows instead (`retired` is then set).
xcb_window_t waitForWindow(xcb_connection_t* c, const std::string& title, Clock::time_point deadline, xcb_window_t skip,
                           bool& retired) {
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    retired = false;
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            xcb_window_t mapped = 0;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            }
            std::free(event);
            if (mapped == 0 || mapped == skip) continue;
            const std::string shown = windowTitle(c, mapped, netWmName, utf8);
            if (shown == title) return mapped;
            if (shown == kRetirementTitle) {
                retired = true;
                return 0;
            }
        }
        if (xcb_connection_has_error(c) != 0) return 0;
        poll(&fd, 1, 5);
    }
    return 0;
}

// The process that owns a window, from _NET_WM_PID; 0 when it does not say.
pid_t windowPid(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = 0;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
        pid = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)));
    }
    std::free(reply);
    return pid;
}

// User and system CPU ticks of a process so far; -1 when it is gone.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

void sendCloseBox(xcb_connection_t* c, xcb_window_t w) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = atom(c, "WM_PROTOCOLS");
    message.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Waits for a process that is not our child to go; false on time-out.
bool waitForGone(pid_t pid, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::optional<int> waitForExit(pid_t pid, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// Starts the command; the pid of what was started, 0 on failure.
pid_t spawn(char** command) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, command[0], nullptr, nullptr, command, environ) != 0) {
        std::perror("tallvane-xprobe: posix_spawnp");
        return 0;
    }
    return pid;
}

struct Options {
    int runs = 1;
    std::string shot;
    std::string title = "【Velmora】Tallvane";
    int idleSeconds = 0;
    bool second = false;
    bool detached = false;
    std::string exe;
};

// One started copy: the window it showed and the process to watch.
struct Started {
    xcb_window_t window = 0;
    pid_t program = 0;   // the process owning the window
    pid_t launcher = 0;  // what we spawned (the program itself unless detached)
};

std::optional<Started> start(xcb_connection_t* c, const Options& options, char** command, xcb_window_t skip) {
    Started started;
    started.launcher = spawn(command);
    if (started.launcher == 0) return std::nullopt;
    bool retired = false;
    started.window = waitForWindow(c, options.title, Clock::now() + std::chrono::seconds(60), skip, retired);
    if (started.window == 0) {
        std::fprintf(stderr,
                     retired ? "tallvane-xprobe: the program retired (a \"%s\" message showed)\n"
                             : "tallvane-xprobe: no window \"%s\" appeared\n",
                     retired ? kRetirementTitle.c_str() : options.title.c_str());
        kill(started.launcher, SIGKILL);
        waitpid(started.launcher, nullptr, 0);
        return std::nullopt;
    }
    started.program = options.detached ? windowPid(c, started.window) : started.launcher;
    if (started.program == 0) {
        std::fprintf(stderr, "tallvane-xprobe: the window names no process\n");
        return std::nullopt;
    }
    if (!options.exe.empty()) {
        std::error_code error;
        const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(started.program) + "/exe", error);
        if (error || !std::filesystem::equivalent(running, options.exe, error)) {
            std::fprintf(stderr, "tallvane-xprobe: the window belongs to %s, not %s\n", running.c_str(),
                         options.exe.c_str());
            kill(started.program, SIGKILL);
            return std::nullopt;
        }
        std::printf("the window belongs to %s\n", running.c_str());
    }
    return started;
}

// Closes the copy with its close box; it must end, with status 0 when it is ours.
bool closeAndCheck(xcb_connection_t* c, const Options& options, const Started& started) {
    sendCloseBox(c, started.window);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    if (options.detached) {
        waitpid(started.launcher, nullptr, 0);
        if (!waitForGone(started.program, deadline)) {
            std::fprintf(stderr, "tallvane-xprobe: the program did not end after its close box\n");
            kill(started.program, SIGKILL);
            return false;
        }
        return true;
    }
    const std::optional<int> status = waitForExit(started.launcher, deadline);
    if (!status || *status != 0) {
        std::fprintf(stderr, "tallvane-xprobe: the program ended with %d, not 0\n", status ? *status : -1);
        return false;
    }
    return true;
}

bool screenshot(xcb_window_t window, const std::string& shot) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it paint
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    if (image.isNull() || colours.size() < 50 || !image.save(QString::fromLocal8Bit(shot.c_str()), "PNG")) {
        std::fprintf(stderr, "tallvane-xprobe: the screenshot is empty (%d colours)\n",
                     static_cast<int>(colours.size()));
        return false;
    }
    std::printf("screenshot %s: %d x %d, %d colours\n", shot.c_str(), image.width(), image.height(),
                static_cast<int>(colours.size()));
    return true;
}

// The program left alone for `seconds`: well under 5 % of a core, as ticks counted
// by the kernel.
bool idleBelowLimit(pid_t pid, int seconds) {
    const long hz = sysconf(_SC_CLK_TCK);
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = cpuTicks(pid);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "tallvane-xprobe: the program went away while idle\n");
        return false;
    }
    const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(hz * seconds);
    std::printf("idle: %ld CPU ticks in %d s at %ld Hz, %.1f %% of a core\n", after - before, seconds, hz, percent);
    if (percent >= 5.0) {
        std::fprintf(stderr, "tallvane-xprobe: the idle program used %.1f %% of a core\n", percent);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--runs" && first + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++first]));
        } else if (arg == "--shot" && first + 1 < argc) {
            options.shot = argv[++first];
        } else if (arg == "--title" && first + 1 < argc) {
            options.title = argv[++first];
        } else if (arg == "--idle" && first + 1 < argc) {
            options.idleSeconds = std::max(0, std::atoi(argv[++first]));
        } else if (arg == "--second") {
            options.second = true;
        } else if (arg == "--detached") {
            options.detached = true;
        } else if (arg == "--exe" && first + 1 < argc) {
            options.exe = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: tallvane-xprobe [--runs N] [--shot FILE.png] [--title TEXT] [--idle N] [--second] "
                     "[--detached] [--exe FILE] -- PROGRAM [ARGS]\n");
        return 2;
    }
    char** command = argv + first;
    // For the screenshot (on the xcb platform); the program's arguments are not Qt's.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, nullptr),
                                                                                    xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "tallvane-xprobe: no X display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> startMs;
    for (int run = 0; run < options.runs; ++run) {
        const auto began = Clock::now();
        const std::optional<Started> started = start(c, options, command, 0);
        if (!started) return 1;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        startMs.push_back(ms);
        std::printf("run %d: start-up to main window shown %.1f ms\n", run + 1, ms);
        bool ok = true;
        if (run == 0 && !options.shot.empty()) ok = screenshot(started->window, options.shot);
        if (ok && run == 0 && options.idleSeconds > 0) ok = idleBelowLimit(started->program, options.idleSeconds);
        if (ok && run == 0 && options.second) {
            const std::optional<Started> again = start(c, options, command, started->window);
            ok = again && closeAndCheck(c, options, *again);
            if (ok) std::printf("a second copy started and ended while the first ran\n");
        }
        if (!ok) {
            kill(started->program, SIGKILL);
            if (!options.detached) waitpid(started->program, nullptr, 0);
            return 1;
        }
        if (!closeAndCheck(c, options, *started)) return 1;
    }
    std::vector<double> sorted = startMs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("median start-up to main window shown: %.1f ms over %zu runs (min %.1f, max %.1f); %s\n", median, n,
                sorted.front(), sorted.back(), options.detached ? "ended" : "exit status 0");
    return 0;
}
