// Child processes on Windows: CreateProcessW with an anonymous pipe as the child's
// standard input and a named pipe, read overlapped so that a read can wait with a
// deadline, as its standard output. Only the child's ends are inherited, so that our
// end of its input closes with this process however it ends, and the child sees it.
#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "base/wide_text.h"
#include "child_process.h"

namespace tv::desktop {

namespace {

// An owned kernel handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] HANDLE get() const { return h_; }
    [[nodiscard]] explicit operator bool() const { return h_ != nullptr; }
    void close() {
        if (h_ != nullptr) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // before the closing quote
    out += L'"';
    return out;
}

// A name for a pipe no other process or child of ours has.
std::wstring uniquePipeName() {
    static std::atomic<unsigned> counter{0};
    return L"\\\\.\\pipe\\tallvane-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
}

class Win32Child final : public ChildProcess {
public:
    Win32Child(Handle process, Handle input, Handle output)
        : process_(std::move(process)),
          input_(std::move(input)),
          output_(std::move(output)),
          readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Win32Child() override {
        // The closed input alone ends a child that watches it; any other is ended.
        input_.close();
        output_.close();
        if (WaitForSingleObject(process_.get(), 2000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 5000);
        }
    }
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    void closeInput() override { input_.close(); }

    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) override {
        for (;;) {
            if (auto line = takeLine(pending_)) return line;
            if (!output_ || !readDone_) return std::nullopt;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            if (!readSome(static_cast<DWORD>(left.count()))) return std::nullopt;
        }
    }

private:
    // One overlapped read of the output, waiting at most `timeoutMs`. False when
    // nothing came in time; a closed or broken output closes our end.
    bool readSome(DWORD timeoutMs) {
        OVERLAPPED request{};
        request.hEvent = readDone_.get();
        ResetEvent(readDone_.get());
        char buffer[256];
        DWORD got = 0;
        if (ReadFile(output_.get(), buffer, sizeof buffer, &got, &request) == FALSE) {
            if (GetLastError() != ERROR_IO_PENDING) {
                output_.close();
                return true;
            }
            if (WaitForSingleObject(readDone_.get(), timeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(output_.get(), &request);
            }
            // Also after a cancel: the read may have ended first, with bytes.
            if (GetOverlappedResult(output_.get(), &request, &got, TRUE) == FALSE) {
                if (GetLastError() == ERROR_OPERATION_ABORTED) return false;
                output_.close();
                return true;
            }
        }
        if (got == 0) {
            output_.close();
            return true;
        }
        pending_.append(buffer, got);
        return true;
    }

    Handle process_;
    Handle input_;
    Handle output_;
    Handle readDone_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<ChildProcess> startChild(const std::string& program, const std::vector<std::string>& arguments) {
    const auto wideProgram = wideFromUtf8(program);
    if (!wideProgram) return nullptr;
    std::wstring commandLine = quoted(*wideProgram);
    for (const std::string& argument : arguments) {
        const auto wide = wideFromUtf8(argument);
        if (!wide) return nullptr;
        commandLine += L" " + quoted(*wide);
    }

    // Every handle is made uninheritable; the child's ends become inheritable below.
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (CreatePipe(&inputRead, &inputWrite, nullptr, 0) == FALSE) return nullptr;
    Handle childInput(inputRead);
    Handle input(inputWrite);

    const std::wstring pipeName = uniquePipeName();
    Handle output(CreateNamedPipeW(
        pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr));
    if (!output) return nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle childOutput(
        CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!childOutput) return nullptr;
    if (SetHandleInformation(childInput.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) return nullptr;

    // Our standard error, when we have one (a GUI program may not), as an inheritable copy.
    Handle childError;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), error, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) !=
            FALSE) {
            childError = Handle(copy);
        }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.get();
    startup.hStdOutput = childOutput.get();
    startup.hStdError = childError.get();
    PROCESS_INFORMATION started{};
    // No console window for a console child of a GUI program.
    if (CreateProcessW(wideProgram->c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &started) == FALSE) {
        return nullptr;
    }
    Handle thread(started.hThread);
    return std::make_unique<Win32Child>(Handle(started.hProcess), std::move(input), std::move(output));
}

std::string executablePath(const std::string& directory, std::string_view name) {
    return directory + "\\" + std::string(name) + ".exe";
}

}  // namespace tv::desktop
