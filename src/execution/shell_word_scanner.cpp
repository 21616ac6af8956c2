/*
 * Splits text into words in one pass, with a state machine that takes one byte at a time and no
 * lookahead. The current word grows across quoted and unquoted parts and is moved to the list at a
 * separator or at the end of the text. The state left at the end decides between success and the
 * two failures, so a caller must check the answer before relying on the words.
 */
#include "execution/shell_word_scanner.h"

namespace talvane {

namespace {

enum class State {
    Start,           // between words
    InWord,          // inside an unquoted part of a word
    Escaping,        // after a backslash outside quotes
    SingleQuoted,    // inside '...'
    DoubleQuoted,    // inside "..."
    EscapingQuoted,  // after a backslash inside "..."
    Comment,         // after a '#' that started a word, up to a line feed
};

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view scanShellWords(std::string_view text, std::vector<std::string>& words) {
    State state = State::Start;
    std::string word;
    for (const char c : text) {
        switch (state) {
            case State::Start:
                if (isSeparator(c)) break;
                if (c == '#') {
                    state = State::Comment;
                } else if (c == '\\') {
                    state = State::Escaping;
                } else if (c == '\'') {
                    // Leaving Start is what makes a word exist, even with no byte in it: ''
                    // followed by a space reaches InWord and pushes an empty word.
                    state = State::SingleQuoted;
                } else if (c == '"') {
                    state = State::DoubleQuoted;
                } else {
                    word.push_back(c);
                    state = State::InWord;
                }
                break;
            case State::InWord:
                if (isSeparator(c)) {
                    words.push_back(std::move(word));
                    // A moved-from string has an unspecified value, so it is cleared before the
                    // next word.
                    word.clear();
                    state = State::Start;
                } else if (c == '\\') {
                    state = State::Escaping;
                } else if (c == '\'') {
                    state = State::SingleQuoted;
                } else if (c == '"') {
                    state = State::DoubleQuoted;
                } else {
                    // A '#' lands here too: a#b is one word, not a comment.
                    word.push_back(c);
                }
                break;
            case State::Escaping:
                // Even a line feed is kept as a byte of the word; it does not join lines as in a
                // shell.
                word.push_back(c);
                state = State::InWord;
                break;
            case State::SingleQuoted:
                if (c == '\'') {
                    state = State::InWord;
                } else {
                    word.push_back(c);
                }
                break;
            case State::DoubleQuoted:
                if (c == '"') {
                    state = State::InWord;
                } else if (c == '\\') {
                    state = State::EscapingQuoted;
                } else {
                    word.push_back(c);
                }
                break;
            case State::EscapingQuoted:
                // The backslash is dropped whatever byte follows: a backslash and n inside double
                // quotes give a plain n.
                word.push_back(c);
                state = State::DoubleQuoted;
                break;
            case State::Comment:
                if (c == '\n') state = State::Start;
                break;
        }
    }
    switch (state) {
        case State::Start:
        case State::Comment:
            return {};
        case State::InWord:
            words.push_back(std::move(word));
            return {};
        case State::Escaping:
        case State::EscapingQuoted:
            return kEofAfterEscape;
        case State::SingleQuoted:
        case State::DoubleQuoted:
            return kEofInQuote;
    }
    return {};
}

}  // namespace talvane
