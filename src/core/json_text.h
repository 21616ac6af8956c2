#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvane {

// Appends the text as a JSON string literal (with its quotes), byte for byte
// what nlohmann::json's compact dump writes for the same text after
// toValidUtf8: invalid UTF-8 becomes U+FFFD, '"' and '\\' and the control
// characters below U+0020 are escaped, everything else is copied as it is.
// Runs of plain characters are copied at once, which keeps large outputs
// cheap to encode.
void appendJsonString(std::string& out, std::string_view text);

// What appendJsonString appends for the text, without writing it: its length
// (quotes included), and whether the text is valid UTF-8 as it is (then the
// length is the text's own plus its escapes).
struct JsonStringSize {
    std::size_t bytes;
    bool validUtf8;
};
JsonStringSize measureJsonString(std::string_view text);

}  // namespace talvane
