// The child process of the driver through CreateProcessW, its standard output read
// through a pipe.
#include <windows.h>

#include <optional>

#include "base/wide_text.h"
#include "command_line_win32.h"
#include "script_driver_run.h"

namespace tv::test {

namespace fs = std::filesystem;

namespace {

// The full Windows form of a path (a POSIX-style one is placed on the current drive).
std::wstring fullPath(const std::wstring& path) {
    // The first call gives the size with the terminating zero, the second the length without it:
    // "C:\a" needs 5 and then returns 4, so the resize below drops the terminator.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring out(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
    // A result that no longer fits is also reported as a size, so the path is then used as it was
    // given.
    if (length == 0 || length >= needed) return path;
    out.resize(length);
    return out;
}

// Owns one Win32 handle and closes it once, which is why it cannot be copied. Null and
// INVALID_HANDLE_VALUE both count as empty, because CreateFileW reports failure with the latter.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // For calls that fill in a handle; one already held would be overwritten without being closed,
    // so this is used on an empty Handle.
    HANDLE* out() { return &handle_; }
    [[nodiscard]] HANDLE get() const { return handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace

DriverRun runScriptDriver(const std::string& driver, const fs::path& directory, const std::string& updateHost,
                          const std::string& script) {
    DriverRun run;
    const std::wstring exe = fullPath(wideFromUtf8(driver).value_or(L""));
    std::wstring command = quoted(exe) + L" --dir " + quoted(directory.wstring()) + L" --update-host " +
                           quoted(wideFromUtf8(updateHost).value_or(L"")) + L" " +
                           quoted(fullPath(wideFromUtf8(script).value_or(L"")));
    run.command = utf8FromWide(command).value_or("?");

    // Makes both pipe ends and the NUL handle inheritable, which the child needs in order to use
    // them as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd;
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return run;
    // The read end stays with this process; a copy in the child would keep the pipe open for
    // reading after this side had closed.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nul(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer;
    // run.command was copied from it earlier. Handle inheritance must be on for the standard
    // handles to reach the child.
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return run;
    }
    // The caller owns both returned handles, so each gets an owner at once.
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    writeEnd.reset();  // only the child writes now, so the pipe ends with it
    run.started = true;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    // The wait comes after the pipe has been read to its end; waiting first could hang on a child
    // blocked by a full pipe.
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(processHandle.get(), &code)) {
        run.exited = true;
        // The low byte, as a POSIX shell reports it: -1 reads as 255.
        run.status = static_cast<int>(code & 0xFF);
    }
    return run;
}

}  // namespace tv::test
