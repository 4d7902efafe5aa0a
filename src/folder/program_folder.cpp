// File names of the program folder, template creation and the catalogue's names.
#include "folder/program_folder.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

#include "base/fatal.h"
#include "base/paths.h"
#include "base/text_ops.h"

namespace tv::folder {

namespace {

bool holdsSeparator(const Text& name) {
    // Character-wise: the trail byte of a two-byte character may be 0x5C.
    return find(name, Text("/")) > 0 || find(name, Text("\\")) > 0;
}

// The catalogue's file name without its extension.
Text catalogueStem() { return Text(kCatalogueFileName.substr(0, kCatalogueFileName.size() - 4)); }

// Temporary names tried beside a new file before giving up: each is taken with an
// exclusive create, so two programs never share one.
constexpr int kTemporaryNames = 100;

std::string temporaryName(const std::string& path, int n) { return path + ".~" + std::to_string(n) + ".tmp"; }

}  // namespace

const Text& catalogueAlias() { return "历史比赛"_gbk; }

bool isMatchFileName(const Text& name) {
    if (trim(name).empty()) return false;
    if (name == Text(".") || name == Text("..") || holdsSeparator(name)) return false;
    // Its file would be the catalogue's on a system that ignores letter case, and the
    // store takes it for the catalogue's everywhere.
    if (lowerCase(name) == catalogueStem()) return false;
    return utf8FromGbk(name).has_value();
}

Text cutMatchName(const Text& typed) {
    const std::string_view bytes = typed.view();
    std::size_t keep = 0;
    while (keep < bytes.size()) {
        const std::size_t length = static_cast<unsigned char>(bytes[keep]) >= 0x80 ? 2 : 1;
        if (keep + length > kMatchNameWidth) break;
        keep += length;
    }
    return Text(bytes.substr(0, std::min(keep, bytes.size())));
}

namespace {

// Whether a one-byte character of the name is one Windows refuses in a file name.
// Looked at character by character: a two-byte character's trail byte may be 0x5C or
// 0x7C, and is neither "\" nor "|".
bool holdsWindowsRefusedCharacter(const Text& name) {
    const std::string_view bytes = name.view();
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            i += 2;
            continue;
        }
        if (c < 0x20 || c == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
            return true;
        }
        ++i;
    }
    return false;
}

// The device name (upper case) a file name stands for on Windows, whatever follows a
// "." after it.
std::optional<std::string> windowsDeviceName(const Text& name) {
    std::string base = name.bytes();
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (base == device) return base;
    }
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9') {
        return base;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Text> refusedMatchName(const Text& typed) {
    if (trim(typed).empty()) return "比赛名称不能为空！   "_gbk;
    if (holdsWindowsRefusedCharacter(typed)) return "比赛名称不能含有 \\ / : * ? \" < > | 等字符！   "_gbk;
    const Text name = cutMatchName(typed);
    if (const auto device = windowsDeviceName(name)) {
        return "“"_gbk + Text(*device) + "”是Windows的设备名，不能用作比赛名称！   "_gbk;
    }
    const char last = name.view().back();
    if (last == ' ' || last == '.') return "比赛名称不能以空格或句点结尾！   "_gbk;
    if (lowerCase(name) == catalogueStem()) {
        return "“"_gbk + catalogueStem() + "”是比赛目录的文件名，不能用作比赛名称！   "_gbk;
    }
    if (!isMatchFileName(name)) return "比赛名称含有无法保存的字符！   "_gbk;
    return std::nullopt;
}

std::optional<Text> newMatchName(const Text& typed) {
    if (refusedMatchName(typed)) return std::nullopt;
    return cutMatchName(typed);
}

std::string pathIn(const std::string& directory, std::string_view fileName) {
    std::string path = directory;
    path += pathSeparator().view();
    path += fileName;
    return path;
}

std::string cataloguePath(const std::string& directory) { return pathIn(directory, kCatalogueFileName); }

std::optional<std::string> matchFilePath(const std::string& directory, const Text& name) {
    auto native = utf8FromGbk(name);
    if (!native) return std::nullopt;
    return pathIn(directory, *native + ".edb");
}

store::IoStatus createFromTemplate(store::FileSystem& fs, const std::string& path, const Bytes& contents) {
    if (fs.exists(path)) return store::IoError{EEXIST};
    for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string temporary = temporaryName(path, n);
        auto created = fs.createNew(temporary);
        if (!created && created.error() == EEXIST) continue;
        if (!created) return store::IoError{created.error()};
        store::IoResult<std::size_t> written = (*created)->writeAt(contents.data(), contents.size(), 0);
        // Closed before the move: Windows moves no file that is open.
        created->reset();
        store::IoStatus moved =
            written ? fs.moveNew(temporary, path) : store::IoStatus(store::IoError{written.error()});
        if (!moved) (void)fs.remove(temporary);
        return moved;
    }
    return store::IoError{EEXIST};
}

bool completeFromTemplate(store::FileSystem& fs, const std::string& path, const Bytes& contents) {
    auto opened = fs.openExisting(path);
    if (!opened) return false;
    store::File& file = **opened;
    const auto size = file.size();
    if (!size || *size >= static_cast<std::int64_t>(contents.size())) return false;
    Bytes held(static_cast<std::size_t>(*size));
    const auto got = file.readAt(held.data(), held.size(), 0);
    if (!got || *got != held.size()) return false;
    if (!std::equal(held.begin(), held.end(), contents.begin())) return false;
    return file.writeAt(contents.data(), contents.size(), 0).ok();
}

store::Result<std::vector<Text>> readCatalogueNames(store::Table& catalogue) {
    std::vector<Text> names;
    catalogue.goFirst();
    const store::Status read = catalogue.scan([&] { names.clear(); },
                                              [&] {
                                                  store::FieldValue value = catalogue.readField(1);
                                                  Text* name = std::get_if<Text>(&value.value);
                                                  if (value.type != store::FieldType::Text || name == nullptr) {
                                                      fatalError("数据或数组类型不匹配"_gbk, kErrorTypeMismatch);
                                                  }
                                                  names.push_back(std::move(*name));
                                              });
    if (!read) return read;
    return names;
}

}  // namespace tv::folder
