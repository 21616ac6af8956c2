#include "core/json_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The length of the run of plain ASCII at the start of text (no control
// character, '"', '\\' or byte of a multi-byte character), found sixteen
// bytes at a time; the last few bytes are left to the caller.
std::size_t plainPrefix(std::string_view text) {
    std::size_t pos = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (text.size() - pos >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        // Signed: the bytes from 0x80 up count as below the space too.
        const __m128i care = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        const int mask = _mm_movemask_epi8(care);
        if (mask != 0)
            return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        pos += 16;
    }
#else
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Exact for the word as a whole: a borrow only spreads upwards from a
    // byte that matches.
    const auto below = [](std::uint64_t w, std::uint64_t n) {
        return (w - kOnes * n) & ~w & kHighs;
    };
    while (text.size() - pos >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (((word & kHighs) | below(word, 0x20) | below(word ^ (kOnes * '"'), 1) |
             below(word ^ (kOnes * '\\'), 1)) != 0) {
            break;
        }
        pos += sizeof word;
    }
#endif
    return pos;
}

// Walks the text as appendJsonString writes it: runs of bytes copied as they
// are are skipped, and each byte written otherwise (an escaped control
// character, quote or backslash, or a byte of invalid UTF-8, c >= 0x80) is
// handed to special(pos, c).
template <typename Special>
void forEachSpecialByte(std::string_view text, Special&& special) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += plainPrefix(text.substr(pos));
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
        }
        special(pos, c);
        ++pos;
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t run = 0;  // start of the plain bytes not yet copied
    forEachSpecialByte(text, [&](std::size_t pos, unsigned char c) {
        out.append(text.data() + run, pos - run);
        run = pos + 1;
        if (c >= 0x80) {
            out.append("\xEF\xBF\xBD");
        } else if (const char* escape = shortEscape(c)) {
            out.append(escape);
        } else {
            const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(unicode, sizeof unicode);
        }
    });
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

JsonStringSize measureJsonString(std::string_view text) {
    JsonStringSize size{text.size() + 2, true};
    forEachSpecialByte(text, [&](std::size_t, unsigned char c) {
        if (c >= 0x80) {
            size.validUtf8 = false;
            size.bytes += 2;  // the byte becomes U+FFFD, three bytes
        } else {
            size.bytes += shortEscape(c) != nullptr ? 1 : 5;
        }
    });
    return size;
}

}  // namespace talvane
