// Child processes on Windows: CreateProcessW with two pipes, and no console window
// of the child's own.
#include <windows.h>

#include <thread>

#include "base/wide_text.h"
#include "child_process.h"

namespace tv::desktop {

namespace {

void closeHandle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class Win32Child final : public ChildProcess {
public:
    Win32Child(HANDLE process, HANDLE input, HANDLE output) : process_(process), input_(input), output_(output) {}

    ~Win32Child() override {
        // The closed input ends a child that watches it; one that does not end soon
        // is stopped.
        closeHandle(input_);
        closeHandle(output_);
        if (WaitForSingleObject(process_, 2000) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
        }
        closeHandle(process_);
    }
    Win32Child(const Win32Child&) = delete;
    Win32Child& operator=(const Win32Child&) = delete;

    void closeInput() override { closeHandle(input_); }

    // Anonymous pipes cannot be waited on: the output is looked into every few
    // milliseconds until a line is complete or the deadline passes.
    std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) override {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (output_ == nullptr) return std::nullopt;
            DWORD available = 0;
            if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
                closeHandle(output_);  // the child closed its output
                continue;
            }
            if (available == 0) {
                if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            char buffer[256];
            DWORD got = 0;
            if (!ReadFile(output_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) {
                closeHandle(output_);
                continue;
            }
            pending_.append(buffer, got);
        }
    }

private:
    HANDLE process_;
    HANDLE input_;
    HANDLE output_;
    std::string pending_;
};

}  // namespace

std::unique_ptr<ChildProcess> startChild(const std::string& program, const std::vector<std::string>& arguments) {
    const auto exe = wideFromUtf8(program);
    if (!exe) return nullptr;
    std::wstring command = quoted(*exe);
    for (const auto& argument : arguments) {
        const auto wide = wideFromUtf8(argument);
        if (!wide) return nullptr;
        command += L" " + quoted(*wide);
    }
    // The child's ends are inherited, ours are not, so that no other child (the
    // browser) keeps the child's input open after we are gone.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr, toChild = nullptr, fromChild = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &toChild, &inherit, 0)) return nullptr;
    if (!CreatePipe(&fromChild, &childOutput, &inherit, 0)) {
        closeHandle(childInput);
        closeHandle(toChild);
        return nullptr;
    }
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(exe->c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    closeHandle(childInput);
    closeHandle(childOutput);
    if (!started) {
        closeHandle(toChild);
        closeHandle(fromChild);
        return nullptr;
    }
    CloseHandle(process.hThread);
    return std::make_unique<Win32Child>(process.hProcess, toChild, fromChild);
}

std::string executableFileName(std::string_view name) { return std::string(name) + ".exe"; }

}  // namespace tv::desktop
