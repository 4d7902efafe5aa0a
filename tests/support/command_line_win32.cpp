// Quoting of command-line arguments for CreateProcessW.
#include "command_line_win32.h"

namespace tv::test {

std::wstring quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter only before a quote: n of them become 2n + 1, so one backslash and a
        // quote come out as three and the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled so that a trailing backslash cannot escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace tv::test
