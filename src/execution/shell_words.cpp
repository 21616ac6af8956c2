/*
 * Wraps the scanner's answer in a Result: on failure the words completed before it are discarded
 * and the scanner's text becomes the error.
 */
#include "execution/shell_words.h"

#include "execution/shell_word_scanner.h"

namespace talvane {

Result<std::vector<std::string>> splitShellWords(std::string_view text) {
    std::vector<std::string> words;
    const std::string_view failure = scanShellWords(text, words);
    if (!failure.empty()) return fail(ErrorKind::Invalid, failure);
    return words;
}

}  // namespace talvane
