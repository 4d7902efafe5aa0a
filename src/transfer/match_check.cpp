// Checking database files byte by byte, without changing them, and a folder's catalogue
// against its match files.
#include "transfer/match_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "base/text_ops.h"
#include "folder/program_folder.h"
#include "register/player_rules.h"
#include "store/database_file.h"

namespace tv::transfer {

namespace {

namespace layout = store::layout;
using store::FieldType;

// Turns database files into a list of findings. checkFolder reads the catalogue first, because the
// names checkImage collects from it decide which match files are read next. For each file
// readLocked fetches the bytes, readSchema establishes the layout, and checkImage walks the
// records with the offsets that layout gives. A file that cannot be read or has the wrong layout
// yields one finding, and the folder check goes on.
constexpr auto kLockWait = std::chrono::milliseconds(2000);
// Far beyond any match file; a larger file is not read whole.
constexpr std::int64_t kLargestChecked = std::int64_t{64} << 20;

// Compares only the number and types of the fields, not their names or text widths. checkImage
// indexes fields[0] to fields[6] of a match on the strength of this test.
bool schemaFits(const std::vector<store::FieldDescriptor>& fields, FileKind kind) {
    if (kind == FileKind::Catalogue) return fields.size() == 1 && fields[0].type == FieldType::Text;
    if (fields.size() != 7 || fields[0].type != FieldType::Integer || fields[6].type != FieldType::Text) return false;
    return std::all_of(fields.begin() + 1, fields.begin() + 6,
                       [](const store::FieldDescriptor& d) { return d.type == FieldType::Logical; });
}

// The text of a text field: the bytes before the first zero byte, or all of them.
std::string_view textOf(const std::uint8_t* bytes, std::int64_t width) {
    const auto* s = reinterpret_cast<const char*>(bytes);
    const auto w = static_cast<std::size_t>(width);
    // Without a zero byte std::find returns the end, so a text that fills its field comes back at
    // full width. The view points into the image and must not outlive it.
    const std::size_t end = std::find(s, s + w, '\0') - s;
    return {s, end};
}

// Steps two bytes for a byte of 0x80 or more, else one; landing past the end means the last
// character lacks its second byte. With 49 ASCII bytes and then 0xC4, i goes from 49 to 51, beyond
// the size of 50.
bool endsInsideCharacter(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) i += static_cast<unsigned char>(s[i]) >= 0x80 ? 2 : 1;
    return i > s.size();
}

std::string recordText(std::int64_t index) { return "record " + std::to_string(index + 1); }

}  // namespace

namespace {

struct Schema {
    store::FileHeader header;
    std::vector<store::FieldDescriptor> fields;
    std::int64_t firstRecord = 0;
};

// Each test makes the next read possible: the header before it is decoded, the length before the
// field count is loaded, the end of the descriptors before they are sliced. In another order a
// short image could be read past its end. After a refusal, schema may be half filled.
std::optional<std::string> readSchema(const Bytes& image, FileKind kind, Schema& schema) {
    if (auto why = store::checkHeader(image)) return "not a database file: " + *why;
    schema.header = store::FileHeader::decode(std::span(image).first<layout::kFileHeaderSize>());
    if (image.size() < static_cast<std::size_t>(layout::kDescriptorsOffset)) {
        return std::string("not a database file: no field count");
    }
    const std::int32_t fieldCount = store::loadI32(image.data() + layout::kFieldCountOffset);
    // Computed in 64 bits, so a huge field count cannot overflow before it is compared with the
    // image size.
    schema.firstRecord = layout::kDescriptorsOffset + layout::kDescriptorSize * std::int64_t{fieldCount};
    if (fieldCount < 1 || schema.firstRecord > static_cast<std::int64_t>(image.size())) {
        return std::string("not a database file: field descriptors missing");
    }
    const auto descriptorBytes =
        std::span(image).subspan(static_cast<std::size_t>(layout::kDescriptorsOffset),
                                 static_cast<std::size_t>(schema.firstRecord - layout::kDescriptorsOffset));
    if (auto why = store::checkDescriptors(schema.header, descriptorBytes, schema.fields)) {
        return "not a database file: " + *why;
    }
    if (!schemaFits(schema.fields, kind)) {
        return std::string(kind == FileKind::Match ? "not a match file: its fields are not those of a player table"
                                                   : "not a catalogue: its fields are not those of the catalogue");
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> kindProblem(const Bytes& image, FileKind kind) {
    Schema schema;
    return readSchema(image, kind, schema);
}

std::vector<Finding> checkImage(const Bytes& image, FileKind kind, const std::string& file, std::vector<Text>* names) {
    std::vector<Finding> found;
    const auto add = [&](std::string what, Finding::Repair repair = Finding::Repair::None) {
        found.push_back({file, std::move(what), repair});
    };
    Schema schema;
    if (auto why = readSchema(image, kind, schema)) {
        add(*why);
        return found;
    }
    const store::FileHeader& header = schema.header;
    const std::vector<store::FieldDescriptor>& fields = schema.fields;
    const std::int64_t descriptorEnd = schema.firstRecord;

    // The record count against the length, as opening mends it.
    const std::int64_t length = header.recordLength;
    const std::int64_t size = static_cast<std::int64_t>(image.size());
    // Rounds down to whole records. With 63-byte records, 200 bytes behind the descriptors and a
    // header count of 2, present is 3 and count is 2, so one whole record and 200 - 189 = 11 loose
    // bytes are reported. With a header count of 5, count is 3 and the shortfall is reported
    // instead. The loops below stop at count, so they stay inside the image.
    const std::int64_t present = (size - descriptorEnd) / length;
    const std::int64_t count = std::min<std::int64_t>(header.recordCount, present);
    if (present < header.recordCount) {
        add("the header counts " + std::to_string(header.recordCount) + " records, the file holds " +
                std::to_string(present),
            Finding::Repair::Length);
    }
    // Whole records behind the count, which opening takes in when they carry ids of their
    // own, apart from bytes that make no record.
    if (const std::int64_t whole = present - count; whole > 0) {
        add(std::to_string(whole) + " whole records behind the last counted record", Finding::Repair::Length);
    }
    if (const std::int64_t partial = size - (descriptorEnd + present * length); partial > 0) {
        add(std::to_string(partial) + " bytes behind the last counted record", Finding::Repair::Length);
    }

    const auto recordAt = [&](std::int64_t index) { return image.data() + descriptorEnd + index * length; };
    std::unordered_map<std::int32_t, std::int64_t> firstOfId;
    std::vector<bool> counted(static_cast<std::size_t>(count), false);  // first record of its id
    std::int32_t highestId = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t id = store::loadI32(recordAt(i));
        // A deleted record holds its id negated, and that id still counts as used: -7 demands a
        // next id of at least 8.
        highestId = std::max(highestId, id < 0 ? -id : id);
        if (id == 0) {
            add(recordText(i) + ": no record id");
        } else if (id < 0) {
            add(recordText(i) + ": marked deleted (id " + std::to_string(-id) + ") but never purged");
        }
        // A live 7 and a deleted -7 share the key 7. try_emplace keeps the earlier index, so a
        // third record of that id is also compared with the first.
        const auto [at, first] = firstOfId.try_emplace(id < 0 ? -id : id, i);
        if (!first && id != 0) {
            const std::string again = recordText(i) + ": record id " + std::to_string(id < 0 ? -id : id) +
                                      " again (first in " + recordText(at->second) + ")";
            // What an interrupted purge left: a live record's exact copy, which a repair drops.
            if (id > 0 && std::equal(recordAt(i), recordAt(i) + length, recordAt(at->second))) {
                // The comparison covers the whole record, id included, so one differing byte, or a
                // first record marked deleted, leads to the other finding, which offers no repair.
                add(again + ", a copy left by an interrupted purge", Finding::Repair::Copy);
            } else {
                add(again + ", with other contents");
            }
        }
        // Keeps purge copies out of the QQ checks below, where they would be reported a second
        // time as repeated numbers.
        counted[static_cast<std::size_t>(i)] = first && id > 0;
    }
    // With a highest id of 13, a next id of 14 passes and 13 is reported. Without records
    // highestId stays 0, so the next id must be at least 1.
    if (header.nextRecordId <= highestId) {
        add("next record id " + std::to_string(header.nextRecordId) + " is not above the highest record id " +
            std::to_string(highestId));
    }

    if (kind == FileKind::Catalogue) {
        // Deleted and repeated records add a name too, so a position in names remains the record's
        // index, which checkFolder uses to number its findings.
        if (names != nullptr) {
            for (std::int64_t i = 0; i < count; ++i) {
                names->emplace_back(textOf(recordAt(i) + fields[0].valueOffset, fields[0].valueWidth()));
            }
        }
        return found;
    }
    std::unordered_map<std::uint32_t, std::int64_t> firstOfQq;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = recordAt(i);
        // Stands before the counted test, so the remarks of deleted and repeated records are
        // examined as well.
        if (endsInsideCharacter(textOf(record + fields[6].valueOffset, fields[6].valueWidth()))) {
            add(recordText(i) + ": remark cut inside a character");
        }
        if (!counted[static_cast<std::size_t>(i)]) continue;  // a second copy of a record says nothing new
        const std::uint32_t qq = reg::qqOfField(store::loadI32(record + fields[0].valueOffset));
        std::array<bool, 5> marks{};
        for (std::size_t r = 0; r < marks.size(); ++r) marks[r] = record[fields[1 + r].valueOffset] != 0;
        // Left for the operator to decide: which of the marks is wrong is not the file's to say.
        if (const int lost = reg::firstLossBeforeWin(marks); lost > 0) {
            add(recordText(i) + ": QQ number " + std::to_string(qq) + " won a later round after not winning round " +
                std::to_string(lost));
        }
        const auto [at, first] = firstOfQq.try_emplace(qq, i);
        if (!first)
            add(recordText(i) + ": QQ number " + std::to_string(qq) + " again (first in " + recordText(at->second) +
                ")");
    }
    return found;
}

// bytes is set only when the whole file was read; every other way out sets error, and busy is true
// only when the wait for the lock ran out.
FileRead readLocked(store::FileSystem& fs, const std::string& path) {
    FileRead read;
    const auto message = [](int code) { return std::error_code(code, std::generic_category()).message(); };
    store::IoResult<std::unique_ptr<store::File>> opened = fs.openExisting(path);
    if (!opened) {
        read.error = message(opened.error());
        return read;
    }
    store::File& file = **opened;
    const auto start = fs.now();
    for (int attempt = 0;; ++attempt) {
        const store::IoStatus locked = file.lock(0, 0);
        if (locked) break;
        if (!store::isBusy(locked)) {
            read.error = "lock: " + message(locked.error());
            return read;
        }
        // Tested after a failed try, so the lock is tried at least once and the last pause may
        // carry the wait slightly past the limit.
        if (fs.now() - start >= kLockWait) {
            read.busy = true;
            read.error = "locked by another running copy of the program";
            return read;
        }
        // Pauses grow from 20 to 39 ms, then start again at 20. Twenty of them take 590 ms, so
        // about 70 tries fit into the wait.
        fs.sleepFor(std::chrono::milliseconds(20 + attempt % 20));
    }
    const store::IoResult<std::int64_t> size = file.size();
    if (!size) {
        read.error = message(size.error());
        return read;
    }
    // Tested before the buffer is allocated. The limit is 67108864 bytes, and a file of exactly
    // that size is still read.
    if (*size > kLargestChecked) {
        read.error = "larger than any match file (" + std::to_string(*size) + " bytes)";
        return read;
    }
    Bytes bytes(static_cast<std::size_t>(*size));
    const store::IoResult<std::size_t> got = file.readAt(bytes.data(), bytes.size(), 0);
    if (!got || *got != bytes.size()) {
        read.error = !got ? message(got.error()) : std::string("the file changed length while it was read");
        return read;
    }
    read.bytes = std::move(bytes);
    return read;  // closing the file releases the lock
}

namespace {

// A failed read becomes one finding that keeps the busy flag, and names stays as it was, so an
// unreadable catalogue lists no match.
void checkFile(store::FileSystem& fs, const std::string& path, const std::string& file, FileKind kind,
               std::vector<Finding>& findings, std::vector<Text>* names = nullptr) {
    FileRead read = readLocked(fs, path);
    if (!read.bytes) {
        findings.push_back({file, "cannot be read: " + read.error, Finding::Repair::None, read.busy});
        return;
    }
    std::vector<Finding> more = checkImage(*read.bytes, kind, file, names);
    findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A UTF-8 path as std::filesystem takes it on every system.
std::filesystem::path nativePath(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }

// Changes only A to Z; the bytes of multi-byte UTF-8 characters are all 0x80 or above and pass
// through.
std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::vector<Finding> checkFolder(store::FileSystem& fs, const std::string& directory, const std::vector<Text>& only) {
    std::vector<Finding> findings;
    std::vector<Text> names;
    const std::string catalogueFile(folder::kCatalogueFileName);
    const std::string cataloguePath = folder::cataloguePath(directory);
    // A missing catalogue does not end the check: names stays empty, the loop below does nothing,
    // and the search for unlisted files still runs when only is empty.
    if (!fs.exists(cataloguePath)) {
        findings.push_back({catalogueFile, "missing: the folder lists no match"});
    } else {
        checkFile(fs, cataloguePath, catalogueFile, FileKind::Catalogue, findings, &names);
    }

    std::set<std::string> listedFiles;  // file names, as the catalogue names them
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Text& name = names[i];
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
        const std::string shown = utf8FromGbkLossy(name);
        const std::optional<std::string> path = folder::matchFilePath(directory, name);
        if (!path || !folder::isMatchFileName(name)) {
            findings.push_back({
                catalogueFile,
                recordText(static_cast<std::int64_t>(i)) + ": \"" + shown + "\" cannot name a file",
            });
            continue;
        }
        const std::string file = *utf8FromGbk(name) + ".edb";
        if (!listedFiles.insert(file).second) continue;  // two records of one name share one file
        // A listed match gets its file when it is first opened; until then it is a
        // match with no players, as a fresh folder's first match is.
        if (!fs.exists(*path)) continue;
        checkFile(fs, *path, file, FileKind::Match, findings);
    }
    // With a filter, the names skipped above are not in listedFiles, so the search below would
    // report their files as unlisted.
    if (!only.empty()) return findings;

    // Stepped with an error code: a folder that cannot be read is a finding, never an
    // exception that ends the check.
    std::error_code error;
    std::vector<std::string> unlisted;
    // error is tested before entry is used: a failed open or step ends the loop, and the names
    // gathered so far are still reported.
    for (std::filesystem::directory_iterator entry(nativePath(directory), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::u8string name = entry->path().filename().u8string();
        const std::string file(name.begin(), name.end());
        // The length test keeps substr in range and passes over a file named just ".edb".
        if (file.size() <= 4 || lowerAscii(file.substr(file.size() - 4)) != ".edb") continue;
        if (lowerAscii(file) == catalogueFile || listedFiles.contains(file)) continue;
        unlisted.push_back(file);
    }
    if (error) findings.push_back({".", "the folder cannot be read whole: " + error.message()});
    // Directory iteration has no specified order; sorting gives the findings a stable one.
    std::sort(unlisted.begin(), unlisted.end());
    for (const std::string& file : unlisted) findings.push_back({file, "no catalogue record names this file"});
    return findings;
}

}  // namespace tv::transfer
