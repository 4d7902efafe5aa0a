// Paths on POSIX systems: "/" separates components and starts an absolute path.
#include <string>
#include <vector>

#include "path_rules.h"

namespace tv::store {

// Splits paths at "/" byte by byte and builds absolute ones from the text alone, so symbolic links
// are not followed and nothing on the disk has to exist.
std::size_t lastComponentStart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool isAbsolutePath(const Text& path) { return !path.empty() && path.bytes()[0] == '/'; }

Text absolutePath(const Text& path, const Text& currentDirectory) {
    const std::string full =
        !path.empty() && path.bytes()[0] == '/' ? path.bytes() : currentDirectory.bytes() + "/" + path.bytes();
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= full.size()) {
        std::size_t to = full.find('/', from);
        if (to == std::string::npos) to = full.size();
        std::string part = full.substr(from, to - from);
        if (part == "..") {
            // A ".." with nothing left to take away is dropped, so the result stays at the root:
            // "../../b" against "/a" gives "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        from = to + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    // No parts left means the root itself, as for ".." against "/a".
    return Text(out.empty() ? std::string("/") : out);
}

}  // namespace tv::store
