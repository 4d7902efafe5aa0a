// The console programs' command line as UTF-8 and their standard streams: binary to
// a file or pipe, UTF-16 to a console.
#include "console_main_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide_text.h"

namespace tv::app {

namespace {

// How many bytes at the start of `bytes` are whole UTF-8 characters: a character the
// end cuts waits for its other bytes. Bytes that are no UTF-8 count as whole (the
// console shows them as U+FFFD).
std::size_t wholeCharacters(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[n - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// A stream buffer that shows the UTF-8 the programs write in a console window: a
// console takes UTF-16 through WriteConsoleW whatever its code page, where bytes
// written to it would be read in that code page.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~ConsoleBuffer() override { write(true); }
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override {
        if (!write(false)) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return write(false) ? 0 : -1; }

private:
    // Writes the whole characters held (all bytes when `all`), keeping a cut one.
    bool write(bool all) {
        const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::size_t whole = all ? held.size() : wholeCharacters(held);
        bool written = true;
        if (whole > 0) {
            const int wideLength = MultiByteToWideChar(CP_UTF8, 0, held.data(), static_cast<int>(whole), nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(std::max(wideLength, 0)), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, held.data(), static_cast<int>(whole), wide.data(), wideLength);
            for (std::size_t at = 0; at < wide.size() && written;) {
                DWORD done = 0;
                const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
                written = WriteConsoleW(console_, wide.data() + at, chunk, &done, nullptr) != FALSE && done > 0;
                at += done;
            }
        }
        const std::size_t kept = held.size() - whole;
        std::memmove(buffer_.data(), held.data() + whole, kept);
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(kept));
        return written;
    }

    HANDLE console_;
    std::array<char, 4096> buffer_{};
};

// While it lives, std::cout and std::cerr write to the console when theirs is one.
class ConsoleStreams {
public:
    ConsoleStreams() {
        const bool outConsole = isConsole(STD_OUTPUT_HANDLE);
        const bool errConsole = isConsole(STD_ERROR_HANDLE);
        if (!outConsole && !errConsole) return;
        // Unhooked from C's stdio first: leaving stdio later would give the streams
        // new buffers of its own, over the console's.
        std::ios::sync_with_stdio(false);
        if (outConsole) attach(STD_OUTPUT_HANDLE, std::cout, out_, oldOut_);
        if (errConsole) attach(STD_ERROR_HANDLE, std::cerr, err_, oldErr_);
    }
    ~ConsoleStreams() {
        if (out_) std::cout.rdbuf(oldOut_);
        if (err_) std::cerr.rdbuf(oldErr_);
    }
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

private:
    static bool isConsole(DWORD which) {
        HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
    }
    static void attach(DWORD which, std::ostream& stream, std::unique_ptr<ConsoleBuffer>& buffer,
                       std::streambuf*& old) {
        stream.flush();
        buffer = std::make_unique<ConsoleBuffer>(GetStdHandle(which));
        old = stream.rdbuf(buffer.get());
    }

    std::unique_ptr<ConsoleBuffer> out_, err_;
    std::streambuf* oldOut_ = nullptr;
    std::streambuf* oldErr_ = nullptr;
};

}  // namespace

int runConsoleMain(const char* program, int failure, const std::function<int(int argc, char** argv)>& run) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const ConsoleStreams console;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fprintf(stderr, "%s: cannot read the command line\n", program);
        return failure;
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        auto utf8 = utf8FromWide(wide[i]);
        if (!utf8) {
            LocalFree(wide);
            std::fprintf(stderr, "%s: an argument is not valid Unicode\n", program);
            return failure;
        }
        args.push_back(std::move(*utf8));
    }
    LocalFree(wide);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(count, argv.data());
}

}  // namespace tv::app
