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

std::optional<Text> newMatchName(const Text& typed) {
    if (holdsSeparator(typed)) return std::nullopt;
    const std::string_view bytes = typed.view();
    std::size_t keep = 0;
    while (keep < bytes.size()) {
        const std::size_t length = static_cast<unsigned char>(bytes[keep]) >= 0x80 ? 2 : 1;
        if (keep + length > kMatchNameWidth) break;
        keep += length;
    }
    Text name(bytes.substr(0, std::min(keep, bytes.size())));
    if (!isMatchFileName(name)) return std::nullopt;
    return name;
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
