// The child as the test executable started again. The parent names the body and its
// arguments in TALLVANE_TEST_CHILD and the two signal handles (a pipe's write end for
// "ready", an event for "release") in TALLVANE_TEST_CHILD_HANDLES, runs only the
// current test, and the child, on seeing them as its tests are set up, runs the body
// and ends with its status.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/wide_text.h"
#include "child_process.h"
#include "command_line_win32.h"

namespace tv::test {

namespace {

constexpr char kSeparator = '\x1f';
constexpr const wchar_t* kChildVariable = L"TALLVANE_TEST_CHILD";
constexpr const wchar_t* kHandlesVariable = L"TALLVANE_TEST_CHILD_HANDLES";

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(kSeparator, from);
        pieces.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return pieces;
        from = at + 1;
    }
}

// Runs the body named in the environment, in place of the tests, when this process
// is a child.
class ChildDispatch final : public ::testing::Environment {
public:
    void SetUp() override {
        const char* invocation = std::getenv("TALLVANE_TEST_CHILD");
        const char* handles = std::getenv("TALLVANE_TEST_CHILD_HANDLES");
        if (invocation == nullptr || handles == nullptr) return;
        std::vector<std::string> pieces = split(invocation);
        const std::string name = pieces.front();
        pieces.erase(pieces.begin());
        long long ready = 0;
        long long release = 0;
        if (std::sscanf(handles, "%lld,%lld", &ready, &release) != 2) std::_Exit(125);
        ChildChannel channel(static_cast<std::intptr_t>(ready), static_cast<std::intptr_t>(release));
        const int status = detail::childBody(name)(pieces, channel);
        std::fflush(nullptr);
        std::_Exit(status);
    }
};

[[maybe_unused]] ::testing::Environment* const dispatch = ::testing::AddGlobalTestEnvironment(new ChildDispatch);

std::wstring ownExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw std::runtime_error("GetModuleFileNameW");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void inheritable(HANDLE handle, bool on) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, on ? HANDLE_FLAG_INHERIT : 0);
}

}  // namespace

void ChildChannel::ready(bool ok) {
    const char c = ok ? 'y' : 'n';
    DWORD written = 0;
    WriteFile(handleOf(ready_), &c, 1, &written, nullptr);
}

void ChildChannel::awaitRelease(int ms) {
    WaitForSingleObject(handleOf(release_), ms < 0 ? INFINITE : static_cast<DWORD>(ms));
}

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& args) {
    (void)detail::childBody(name);  // a body of that name must exist here too
    std::string invocation = name;
    for (const auto& arg : args) invocation += kSeparator + arg;

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) throw std::runtime_error("CreatePipe");
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (release == nullptr || nul == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateEventW");
    // Only this child inherits the two signal handles: another child started later
    // must not hold the write end, or the parent would not see this one end.
    inheritable(writeEnd, true);
    inheritable(release, true);

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::wstring command = quoted(ownExecutable()) + L" " + quoted(wideFromUtf8(filter).value_or(L""));
    const std::string handles = std::to_string(reinterpret_cast<std::intptr_t>(writeEnd)) + "," +
                                std::to_string(reinterpret_cast<std::intptr_t>(release));
    SetEnvironmentVariableW(kChildVariable, wideFromUtf8(invocation).value_or(L"").c_str());
    SetEnvironmentVariableW(kHandlesVariable, wideFromUtf8(handles).value_or(L"").c_str());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;  // the child's test banner would only clutter the log
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(kChildVariable, nullptr);
    SetEnvironmentVariableW(kHandlesVariable, nullptr);
    inheritable(release, false);
    CloseHandle(writeEnd);  // the child holds it now: the pipe ends when the child does
    CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(release);
        throw std::runtime_error("CreateProcessW");
    }
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
    ready_ = reinterpret_cast<std::intptr_t>(readEnd);
    release_ = reinterpret_cast<std::intptr_t>(release);
}

bool ChildProcess::waitReady() {
    char c = 0;
    DWORD got = 0;
    return ReadFile(handleOf(ready_), &c, 1, &got, nullptr) && got == 1 && c == 'y';
}

int ChildProcess::finish() {
    if (finished_) return status_;
    finished_ = true;
    SetEvent(handleOf(release_));
    WaitForSingleObject(handleOf(process_), INFINITE);
    DWORD code = 128;
    if (!GetExitCodeProcess(handleOf(process_), &code)) code = 128;
    CloseHandle(handleOf(process_));
    CloseHandle(handleOf(ready_));
    CloseHandle(handleOf(release_));
    status_ = static_cast<int>(code);
    return status_;
}

}  // namespace tv::test
