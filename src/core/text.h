#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane {

// True for every code point with the Unicode White_Space property.
bool isUnicodeSpace(char32_t cp);

// Removes leading and trailing Unicode white space from UTF-8 text. Bytes that
// are not valid UTF-8 count as ordinary characters.
std::string_view trimSpace(std::string_view text);

// Decodes one UTF-8 sequence at text[pos]. Returns the code point and its byte
// length, or {U+FFFD, 1} for an invalid or truncated sequence.
struct DecodedChar {
    char32_t cp;
    std::size_t length;
    bool valid;
};
DecodedChar decodeUtf8(std::string_view text, std::size_t pos);

// Length of the incomplete UTF-8 sequence at the end of the text: the lead
// byte of a multi-byte character and fewer continuation bytes than it needs
// (0 to 3). Bytes that cannot start or continue a character count as
// complete (they are invalid whatever follows).
std::size_t incompleteUtf8Tail(std::string_view text);

// Length of the continuation bytes at the start of the text (at most 3): the
// rest of a character whose start was cut off.
std::size_t leadingUtf8Continuation(std::string_view text);

// Number of code points, counting each invalid byte as one.
std::size_t codePointCount(std::string_view text);

// Whether the byte continues a UTF-8 character (10xxxxxx).
inline bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The UTF-16 code units (what the page counts) of the character of valid
// UTF-8 whose first byte is c: 2 above U+FFFF, else 1.
inline std::size_t utf16UnitsOfLead(char c) {
    return static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
}

// The UTF-16 code units of valid UTF-8 text.
std::size_t utf16Units(std::string_view text);

// The first n code points of the text (invalid bytes count as one each).
std::string_view firstCodePoints(std::string_view text, std::size_t n);

// ASCII lower case.
std::string asciiLower(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by
// U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace talvane
