#pragma once

#include <string>
#include <string_view>
#include <vector>

// Shell-style word splitting without any dependency beyond the standard
// library (so that it builds with every compiler, the fuzzing one included).
namespace talvane {

inline constexpr std::string_view kEofAfterEscape = "EOF found after escape character";
inline constexpr std::string_view kEofInQuote = "EOF found when expecting closing quote";

// Splits text into words and appends them to `words`. Answers an empty view on
// success, else one of the two failure texts above (words then holds the words
// completed before the failure).
//
// Rules: words are separated by runs of space, tab, carriage return and line
// feed. Outside quotes a backslash makes the next byte literal. Single quotes
// take everything literally up to the next single quote. Inside double quotes
// a backslash makes the next byte literal (and is dropped). Quoted and
// unquoted parts that touch form one word; "" standing alone is the empty
// word. A '#' that starts a word begins a comment up to the next line feed.
// Bytes are handled one by one; every special character is ASCII, so UTF-8
// text (and any other bytes) pass through unchanged.
std::string_view scanShellWords(std::string_view text, std::vector<std::string>& words);

}  // namespace talvane
