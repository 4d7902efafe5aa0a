// The program's one way to stop on a fatal error: the runtime-error message box,
// then an immediate end of the process with status -1.
#pragma once

#include <functional>
#include <optional>

#include "base/text.h"

namespace tv {

// Error codes the program's fatal errors carry.
inline constexpr int kErrorNotNumeric = 2;    // "未得到所需要的数值型数据"
inline constexpr int kErrorTypeMismatch = 5;  // "数据或数组类型不匹配"

// The full text shown for a fatal error: "运行时出错!" CR LF CR LF, then for an error
// with a code "错误代码：" code CR LF CR LF, then "错误信息：" message CR LF.
Text fatalErrorText(const Text& message, std::optional<int> code = std::nullopt);

// Shows the fatal-error text; installed by the application (a message box with the
// error icon and the title "错误"). It must return once the user has seen it.
using FatalReporter = std::function<void(const Text& fullText)>;

// Installs the reporter and returns the one it replaces. With none installed the text
// goes to standard error as UTF-8.
FatalReporter setFatalReporter(FatalReporter reporter);

// Reports the error through the installed reporter and ends the process at once with
// exit status -1: no destructors, no atexit handlers, nothing written afterwards.
[[noreturn]] void fatalError(const Text& message, std::optional<int> code = std::nullopt);

}  // namespace tv
