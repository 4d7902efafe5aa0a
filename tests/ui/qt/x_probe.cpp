// tallvane-xprobe: starts a program on the X display of $DISPLAY (Xvfb), waits until its
// window with the given title is mapped, optionally saves a screenshot of it, closes it
// with the close box's message and checks that the program ends with status 0. With
// --runs N it does so N times and prints the time from start to window shown, and its
// median.
//
//   tallvane-xprobe [--runs N] [--shot FILE.png] [--title TEXT] -- PROGRAM [ARGS...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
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

// Waits for a MapNotify of a top-level window with that title; 0 on time-out.
xcb_window_t waitForWindow(xcb_connection_t* c, const std::string& title, Clock::time_point deadline) {
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            xcb_window_t mapped = 0;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            }
            std::free(event);
            if (mapped != 0 && windowTitle(c, mapped, netWmName, utf8) == title) return mapped;
        }
        if (xcb_connection_has_error(c) != 0) return 0;
        poll(&fd, 1, 5);
    }
    return 0;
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

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::string shot;
    std::string title = "【Velmora】Tallvane";
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--runs" && first + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++first]));
        } else if (arg == "--shot" && first + 1 < argc) {
            shot = argv[++first];
        } else if (arg == "--title" && first + 1 < argc) {
            title = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: tallvane-xprobe [--runs N] [--shot FILE.png] [--title TEXT] -- PROGRAM [ARGS]\n");
        return 2;
    }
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
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
            std::perror("tallvane-xprobe: posix_spawn");
            return 1;
        }
        const xcb_window_t window = waitForWindow(c, title, started + std::chrono::seconds(60));
        if (window == 0) {
            std::fprintf(stderr, "tallvane-xprobe: no window \"%s\" appeared\n", title.c_str());
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        startMs.push_back(ms);
        std::printf("run %d: start-up to main window shown %.1f ms\n", run + 1, ms);
        if (run == 0 && !shot.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it paint
            const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 3) {
                for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
            }
            if (image.isNull() || colours.size() < 50 || !image.save(QString::fromLocal8Bit(shot.c_str()), "PNG")) {
                std::fprintf(stderr, "tallvane-xprobe: the screenshot is empty (%d colours)\n",
                             static_cast<int>(colours.size()));
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            std::printf("screenshot %s: %d x %d, %d colours\n", shot.c_str(), image.width(), image.height(),
                        static_cast<int>(colours.size()));
        }
        sendCloseBox(c, window);
        const std::optional<int> status = waitForExit(pid, Clock::now() + std::chrono::seconds(30));
        if (!status || *status != 0) {
            std::fprintf(stderr, "tallvane-xprobe: the program ended with %d, not 0\n", status ? *status : -1);
            return 1;
        }
    }
    std::vector<double> sorted = startMs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("median start-up to main window shown: %.1f ms over %zu runs (min %.1f, max %.1f); exit status 0\n",
                median, n, sorted.front(), sorted.back());
    return 0;
}
