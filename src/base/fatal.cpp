// Fatal-error reporting: the message is built once here, shown by the reporter the
// application installs, and the process ends with status -1.
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tv {

namespace {
// Builds the fatal-error text, hands it to the installed reporter or standard error, and ends the
// process. The mutex guards the one reporter slot, and both are created on first use.
std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}
FatalReporter& installedReporter() {
    static FatalReporter reporter;
    return reporter;
}
}  // namespace

Text fatalErrorText(const Text& message, std::optional<int> code) {
    const Text crlf("\r\n");
    Text text = "运行时出错!"_gbk + crlf + crlf;
    if (code) text += "错误代码："_gbk + decimalText(*code) + crlf + crlf;
    text += "错误信息："_gbk + message + crlf;
    return text;
}

FatalReporter setFatalReporter(FatalReporter reporter) {
    std::lock_guard lock(reporterMutex());
    // After the swap the parameter holds the previous reporter, which is returned.
    std::swap(installedReporter(), reporter);
    return reporter;
}

void fatalError(const Text& message, std::optional<int> code) {
    const Text text = fatalErrorText(message, code);
    FatalReporter reporter;
    {
        // The reporter is copied under the lock and called after its release, so one that calls
        // setFatalReporter does not deadlock.
        std::lock_guard lock(reporterMutex());
        reporter = installedReporter();
    }
    if (reporter) {
        reporter(text);
    } else {
        const std::string utf8 = utf8FromGbkLossy(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
    // _Exit need not flush stdio buffers, so pending output is written here first.
    std::fflush(nullptr);
    std::_Exit(-1);
}

}  // namespace tv
