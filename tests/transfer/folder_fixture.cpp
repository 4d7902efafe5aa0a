// Program folders for the transfer tests.
#include "folder_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/match_tool.h"
#include "store/record_store.h"
#include "store/templates.h"

namespace tv::test {

// Builds program folders from the store's templates and runs the match tool on them in-process.
// Folder's catalogue() and match() first overwrite their file with template bytes, then open it
// through a RecordStore and append records, so calling one again starts that file afresh. A set-up
// step that fails throws, while fileBytes gives empty bytes for a file it cannot open.
Text gbkText(const std::string& utf8) {
    auto text = gbkFromUtf8(utf8);
    if (!text) throw std::runtime_error("no GBK form: " + utf8);
    return *text;
}

transfer::Player player(std::uint32_t qq, const std::string& marks, const std::string& remarkUtf8) {
    transfer::Player p;
    p.qq = qq;
    for (std::size_t i = 0; i < p.rounds.size() && i < marks.size(); ++i) p.rounds[i] = marks[i] == '1';
    p.remark = gbkText(remarkUtf8);
    return p;
}

// dir_ is built from temp_.path(), so temp_ must stay declared before dir_. The directory is made
// one level deep only.
Folder::Folder(const std::string& subfolder) : dir_(utf8Of(temp_.path())) {
    if (subfolder.empty()) return;
    dir_ += "/" + subfolder;
    std::filesystem::create_directory(utf8Path(dir_));
}

void Folder::catalogue(const std::vector<std::string>& names) {
    const std::string path = file("lishibisai.edb");
    writeBytes(path, store::catalogueTemplate());
    store::RecordStore store;
    if (!store.openDatabaseAt(path, Text())) throw std::runtime_error(store.lastFailure());
    // The template lists "2007年8月" already.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the first name is matched against the template's record. A list starting with
        // another name therefore yields the template's record as well, one more than names holds.
        if (i == 0 && names[0] == "2007年8月") continue;
        if (!store.addRecord({store::Value(gbkText(names[i]))})) throw std::runtime_error(store.lastFailure());
    }
}

void Folder::match(const std::string& name, const std::vector<transfer::Player>& players) {
    const std::string path = file(name + ".edb");
    writeBytes(path, store::matchTemplate());
    store::RecordStore store;
    if (!store.openDatabaseAt(path, Text())) throw std::runtime_error(store.lastFailure());
    for (const transfer::Player& p : players) {
        // Numbers above 2147483647 are stored as negative integers: 3000000000 becomes
        // -1294967296. The values must follow the template's field order: number, rounds, remark.
        store::Values values{store::Value(static_cast<std::int32_t>(p.qq))};
        for (const bool won : p.rounds) values.emplace_back(store::Value(won));
        values.emplace_back(store::Value(p.remark));
        if (!store.addRecord(values)) throw std::runtime_error(store.lastFailure());
    }
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    // The default folder does not exist, so a test that leaves out --dir cannot work on a real one
    // by accident.
    run.status = app::runMatchTool(args, "/nonexistent-default-folder", in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(utf8Path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tv::test
