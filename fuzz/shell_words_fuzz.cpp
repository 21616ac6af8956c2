// Shell-word splitting on arbitrary bytes: never crashes, never reads out of
// bounds, answers one of its two failure texts or words made only of input
// bytes, and words quoted back and split again come out unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "execution/shell_word_scanner.h"

namespace {

std::string quoteAll(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += '\'';
        for (const char c : word) {
            if (c == '\'') {
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    const std::string_view failure = talvane::scanShellWords(text, words);
    if (!failure.empty() && failure != talvane::kEofAfterEscape &&
        failure != talvane::kEofInQuote) {
        __builtin_trap();
    }
    std::size_t total = 0;
    for (const std::string& word : words) total += word.size();
    if (total > size) __builtin_trap();
    if (failure.empty()) {
        std::vector<std::string> again;
        if (!talvane::scanShellWords(quoteAll(words), again).empty() || again != words) {
            __builtin_trap();
        }
    }
    return 0;
}
