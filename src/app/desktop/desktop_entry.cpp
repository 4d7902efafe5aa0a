// The portable folder's freedesktop entry and its rewrite after a copy or move.
#include "desktop/desktop_entry.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace tv::desktop {

namespace {

// A value of type string: backslash, and the characters a line cannot hold, escaped.
std::string escapeString(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One argument of Exec=: in double quotes, with '"', '`', '$' and '\' escaped by a
// backslash, and '%' doubled (a field code starts with it); the string escapes come
// on top, so that a backslash of the quoting is written twice.
std::string quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted);
}

bool startsWith(const std::string& line, const std::string& key) { return line.compare(0, key.size(), key) == 0; }

}  // namespace

std::string execLine(const std::string& folder) { return "Exec=" + quotedArgument(folder + "/tallvane"); }
std::string pathLine(const std::string& folder) { return "Path=" + escapeString(folder); }
std::string iconLine(const std::string& folder) { return "Icon=" + escapeString(folder + "/tallvane.png"); }

std::string desktopEntryText(const std::string& folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Tallvane\n"
           "Name[zh_CN]=Tallvane 斗地主比赛管理\n"
           "Comment=Knock-out tournaments of the Dou Di Zhu players' group\n"
           "Comment[zh_CN]=斗地主群淘汰赛的比赛与选手登记\n" +
           execLine(folder) + "\n" + pathLine(folder) + "\n" + iconLine(folder) +
           "\n"
           "Terminal=false\n"
           "Categories=Game;CardGame;\n";
}

EntryUpdate followFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path entry = fs::path(folder) / kDesktopEntryName;
    std::ifstream in(entry, std::ios::binary);
    if (!in) return EntryUpdate::None;
    const std::string exec = execLine(folder), path = pathLine(folder), icon = iconLine(folder);
    std::string rewritten, line;
    bool changed = false;
    // Only the keys of the [Desktop Entry] group; an action's group keeps its own.
    bool mainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') mainGroup = line == "[Desktop Entry]";
        const std::string* ours = nullptr;
        if (mainGroup && startsWith(line, "Exec=")) ours = &exec;
        if (mainGroup && startsWith(line, "Path=")) ours = &path;
        if (mainGroup && startsWith(line, "Icon=")) ours = &icon;
        if (ours != nullptr && line != *ours) {
            line = *ours;
            changed = true;
        }
        rewritten += line + "\n";
    }
    if (in.bad()) return EntryUpdate::Failed;
    in.close();
    if (!changed) return EntryUpdate::None;

    std::error_code error;
    const fs::perms mode = fs::status(entry, error).permissions();
    const fs::path fresh = fs::path(folder) / (std::string(kDesktopEntryName) + ".new-" + std::to_string(getpid()));
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << rewritten;
        out.flush();
        if (!out) {
            fs::remove(fresh, error);
            return EntryUpdate::Failed;
        }
    }
    if (!error) fs::permissions(fresh, mode, error);
    fs::rename(fresh, entry, error);
    if (error) {
        fs::remove(fresh, error);
        return EntryUpdate::Failed;
    }
    return EntryUpdate::Rewritten;
}

}  // namespace tv::desktop
