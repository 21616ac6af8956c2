#include "core/json_text.h"

#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace talvane {

namespace {

// The escape of a byte that cannot stand in a JSON string as it is, or
// nullptr when it can.
const char* shortEscape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

// Whether one of the eight bytes of word needs a look of its own: a control
// character, '"', '\\' or a byte of a multi-byte character. The byte tricks
// answer exactly for the word as a whole (a borrow can only spread upwards
// from a byte that matches).
bool wordNeedsCare(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto below = [](std::uint64_t w, std::uint64_t n) {
        return (w - kOnes * n) & ~w & kHighs;
    };
    return ((word & kHighs) | below(word, 0x20) | below(word ^ (kOnes * '"'), 1) |
            below(word ^ (kOnes * '\\'), 1)) != 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t run = 0;  // start of the plain bytes not yet copied
    std::size_t pos = 0;
    const auto flush = [&] { out.append(text.data() + run, pos - run); };
    while (pos < text.size()) {
        // Plain ASCII, eight bytes at a time.
        while (text.size() - pos >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + pos, sizeof word);
            if (wordNeedsCare(word)) break;
            pos += sizeof word;
        }
        if (pos >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++pos;
            continue;
        }
        if (c >= 0x80) {
            const DecodedChar decoded = decodeUtf8(text, pos);
            if (decoded.valid) {
                pos += decoded.length;
                continue;
            }
            flush();
            out.append("\xEF\xBF\xBD");
        } else {
            flush();
            if (const char* escape = shortEscape(c)) {
                out.append(escape);
            } else {
                const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(unicode, sizeof unicode);
            }
        }
        ++pos;
        run = pos;
    }
    flush();
    out.push_back('"');
}

}  // namespace talvane
