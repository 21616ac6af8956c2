#include "core/json_text.h"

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

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t run = 0;  // start of the plain bytes not yet copied
    std::size_t pos = 0;
    const auto flush = [&] { out.append(text.data() + run, pos - run); };
    while (pos < text.size()) {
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
