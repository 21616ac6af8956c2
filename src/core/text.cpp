/*
 * Measures, trims and repairs UTF-8 text held in byte strings. decodeUtf8 is the base: trimming,
 * counting code points, cutting a prefix and replacing bad bytes step through the text by the
 * length it returns, which is at least 1, so these loops end on malformed input too. The two
 * functions for cut-off characters and utf16Units look at bit patterns alone. No state is kept
 * between calls.
 */
#include "core/text.h"

#include <cctype>

namespace talvane {

// U+200B (zero width space) lies just past the range in the default branch and answers false, as
// does U+FEFF.
bool isUnicodeSpace(char32_t cp) {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

DecodedChar decodeUtf8(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The lead byte is read without a bounds check, so pos must be less than text.size().
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. Without it C0 80 would pass as a two-byte
    // form of U+0000.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return {0xFFFD, 1, false};
    }
    if (pos + length > text.size()) return {0xFFFD, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(pos + i);
        // Only the lead byte is given up, so the caller goes on at the next one: in E4 41 the 41
        // is still decoded as "A".
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, values past the end of Unicode, and surrogates: ED A0 80 yields
    // U+D800 and is invalid.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1, false};
    return {cp, length, true};
}

// For E4 BD the scan passes BD and finds E4 at back == 2; it needs 3 bytes, so the answer is 2.
std::size_t incompleteUtf8Tail(std::string_view text) {
    // Look back over at most three continuation bytes for a lead byte.
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further
        std::size_t need = 0;
        if ((c & 0xE0) == 0xC0) {
            need = 2;
        } else if ((c & 0xF0) == 0xE0) {
            need = 3;
        } else if ((c & 0xF8) == 0xF0) {
            need = 4;
        }
        return need > back ? back : 0;
    }
    // Reached for empty text, a complete four-byte character or stray continuation bytes.
    return 0;
}

std::size_t leadingUtf8Continuation(std::string_view text) {
    std::size_t n = 0;
    while (n < 3 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return n;
}

namespace {

// Byte offset where the last code point before `end` starts, if it is valid.
bool lastCharIsSpace(std::string_view text, std::size_t end, std::size_t& start) {
    // A code point is at most 4 bytes; try the longest valid one ending at `end`.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        const std::size_t pos = end - len;
        const DecodedChar c = decodeUtf8(text, pos);
        // The length must match too: for "a" and a stray 80, len 2 decodes a valid "a" of length
        // 1, which does not reach the end.
        if (c.valid && c.length == len) {
            start = pos;
            return isUnicodeSpace(c.cp);
        }
    }
    return false;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const DecodedChar c = decodeUtf8(text, begin);
        if (!c.valid || !isUnicodeSpace(c.cp)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = 0;
        if (!lastCharIsSpace(text, end, start) || start < begin) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decodeUtf8(text, pos).length;
    return count;
}

std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        if (!isUtf8Continuation(c)) units += utf16UnitsOfLead(c);
    }
    return units;
}

std::string_view firstCodePoints(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < text.size(); ++i) pos += decodeUtf8(text, pos).length;
    return text.substr(0, pos);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // The cast matters because std::tolower is undefined for negative values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace talvane

namespace talvane {

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;  // start of the valid bytes not yet copied
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const DecodedChar c = decodeUtf8(text, pos);
        if (!c.valid) {
            out.append(text.substr(run, pos - run));
            out.append("\xEF\xBF\xBD");
            // For 61 FF 62, "a" and U+FFFD are written and run becomes 2; the append after the
            // loop adds "b".
            run = pos + c.length;
        }
        pos += c.length;
    }
    out.append(text.substr(run));
    return out;
}

}  // namespace talvane
