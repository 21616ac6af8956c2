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

// The first n code points of the text (invalid bytes count as one each).
std::string_view firstCodePoints(std::string_view text, std::size_t n);

// ASCII lower case.
std::string asciiLower(std::string_view text);

// The text with every byte sequence that is not valid UTF-8 replaced by
// U+FFFD.
std::string toValidUtf8(std::string_view text);

}  // namespace talvane
