/*
 * Checks how a text is split into words by shell-like quoting, without expanding anything. One
 * table fixes the accepted forms, a second the error for text that ends inside a quote or after a
 * backslash, and a random test quotes words itself and expects splitShellWords to give them back.
 * A result carries either the words or an error with a message.
 */
#include "execution/shell_words.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvane {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    std::string text;
    Words words;
};

TEST(ShellWords, SplitsByTheRules) {
    // Quotes alone make a word, so '' gives an empty one, while a'' stays a. Within single quotes
    // a backslash is literal; elsewhere it is dropped and the next character kept, so even \n in
    // double quotes gives a plain n. A # starts a comment only at the beginning of a word: a#b
    // stays whole.
    const std::vector<SplitCase> cases = {
        {"", {}},
        {" \t\r\n ", {}},
        {"a b\tc\nd\re", {"a", "b", "c", "d", "e"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"a \"\" b", {"a", "", "b"}},
        {"''", {""}},
        {"a'' b", {"a", "b"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"'it\\'s", {"it\\s"}},
        {"'a\\nb'", {"a\\nb"}},
        {"\"a\\nb\"", {"anb"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"\"a\\\\b\"", {"a\\b"}},
        {"\"it's\"", {"it's"}},
        {"'say \"hi\"'", {"say \"hi\""}},
        {"a\\ b", {"a b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\'b", {"a'b"}},
        {"a\\\nb", {"a\nb"}},
        {"\\\\", {"\\"}},
        {"x'y'\"z\"w", {"xyzw"}},
        {"--name='a b'", {"--name=a b"}},
        {"a # comment b", {"a"}},
        {"a #c1\nb #c2", {"a", "b"}},
        {"#only", {}},
        {"a#b c", {"a#b", "c"}},
        {"'#x' \"#y\" \\#z", {"#x", "#y", "#z"}},
        {"a \"multi\nline\"", {"a", "multi\nline"}},
        {"日本 \"語 x\"", {"日本", "語 x"}},
        {"\xff\xfe '\x80'", {"\xff\xfe", "\x80"}},
        {"/usr/bin/python3 -u", {"/usr/bin/python3", "-u"}},
    };
    for (const SplitCase& c : cases) {
        const auto words = splitShellWords(c.text);
        ASSERT_TRUE(words.has_value()) << "text: " << c.text << " error: " << words.error().message;
        EXPECT_EQ(*words, c.words) << "text: " << c.text;
    }
}

TEST(ShellWords, ReportsUnfinishedText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\\", "EOF found after escape character"},
        {"\"abc\\", "EOF found after escape character"},
        {"'abc", "EOF found when expecting closing quote"},
        {"\"abc", "EOF found when expecting closing quote"},
        {"a \"b c", "EOF found when expecting closing quote"},
        {"\"a'", "EOF found when expecting closing quote"},
        {"\"", "EOF found when expecting closing quote"},
    };
    for (const auto& [text, message] : cases) {
        const auto words = splitShellWords(text);
        ASSERT_FALSE(words.has_value()) << "text: " << text;
        EXPECT_EQ(words.error().message, message) << "text: " << text;
    }
}

// Quoting every word with single quotes (a quote inside written as '\'')
// and splitting the result gives the words back, for random bytes.
TEST(ShellWords, RandomWordsRoundTripThroughQuoting) {
    // The fixed seed makes each run try the same words, so a failure can be repeated.
    std::mt19937 random(20240611);
    std::string alphabet = "ab \t\r\n'\"\\#$\xff\xe4\xb8\xad";
    // Added apart, since building the string from a literal stops at the first NUL.
    alphabet.push_back('\0');
    for (int round = 0; round < 20000; ++round) {
        Words words(random() % 5);
        std::string text;
        for (std::string& word : words) {
            const std::size_t length = random() % 6;
            for (std::size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
            // Even an empty word writes two quotes, so the text is empty only before the first
            // word.
            if (!text.empty()) text += random() % 2 ? " " : "\t\n ";
            text += '\'';
            for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
            text += '\'';
        }
        const auto split = splitShellWords(text);
        ASSERT_TRUE(split.has_value()) << text;
        ASSERT_EQ(*split, words) << text;
    }
}

}  // namespace
}  // namespace talvane
