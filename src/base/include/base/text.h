// The program's text type: GBK bytes that never hold a zero byte, and the checked
// conversions to and from UTF-8 that the edges (file names, the driver, the GUI) use.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// A byte sequence of any content, zero bytes included.
using Bytes = std::vector<std::uint8_t>;

// A text in the GBK code page. A zero byte ends a text, so construction from raw
// bytes keeps only what lies before the first zero byte. Positions used by the
// text operations are 1-based byte positions; a byte of 0x80 or more starts a
// two-byte character.
class Text {
public:
    Text() = default;
    // Takes GBK bytes as they are, cut at the first zero byte.
    explicit Text(std::string_view gbkBytes);
    static Text fromBytes(const Bytes& bytes);

    [[nodiscard]] const std::string& bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::string_view view() const noexcept { return bytes_; }
    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
    [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
    [[nodiscard]] std::uint8_t at(std::size_t index) const { return static_cast<std::uint8_t>(bytes_.at(index)); }
    [[nodiscard]] Bytes toBytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

    Text& operator+=(const Text& other) {
        bytes_ += other.bytes_;
        return *this;
    }
    friend Text operator+(Text left, const Text& right) { return left += right; }
    friend bool operator==(const Text&, const Text&) = default;
    // NOLINTNEXTLINE(modernize-use-nullptr): the check takes the defaulted comparison for a 0 literal
    friend std::strong_ordering operator<=>(const Text&, const Text&) = default;

private:
    std::string bytes_;
};

// Converts UTF-8 to GBK. Fails (nullopt) when the input is not valid UTF-8, when a
// character has no GBK form, or when it holds a zero byte; `badOffset` then receives
// the byte offset in the input where conversion stopped.
std::optional<Text> gbkFromUtf8(std::string_view utf8, std::size_t* badOffset = nullptr);

// Converts GBK to UTF-8. Fails on a byte sequence that is not GBK (a lone lead byte,
// an invalid trail byte); `badOffset` receives the byte offset of the first such byte.
std::optional<std::string> utf8FromGbk(const Text& text, std::size_t* badOffset = nullptr);

// Like utf8FromGbk, but every byte sequence that is not GBK becomes U+FFFD. For output
// that must always be produced (logs, the scripted driver's JSON).
std::string utf8FromGbkLossy(const Text& text);

// A program literal written in UTF-8 in the source, as GBK. The literal must have a GBK
// form; one without is a programming error and stops the program. Converted once per
// literal and kept.
const Text& gbkLiteral(const char* utf8Literal, std::size_t length);

inline namespace literals {
inline const Text& operator""_gbk(const char* utf8Literal, std::size_t length) {
    return gbkLiteral(utf8Literal, length);
}
}  // namespace literals

// The length in bytes of the longest start of `text` of at most `limit` bytes that
// ends on a character boundary (a byte of 0x80 or more starts a two-byte character; a
// lead byte with nothing after it is not a whole character).
std::size_t wholeCharacterBytes(const Text& text, std::size_t limit);

// Decimal text of a signed integer ("-12", "0").
Text decimalText(std::int64_t value);

}  // namespace tv
