/*
 * Checks that secrets are replaced by a fixed mask, both in whole text and in text that arrives in
 * pieces. Each table row goes through maskAll and through streamed, which feeds one masker piece
 * by piece and appends what finish still holds; both must give the same result. The second test
 * looks at timing instead: which bytes write lets out at once and which it keeps for a later call.
 */
#include "execution/secret_masker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvane {
namespace {

// Six bullets whatever the length of the secret: the four-byte abcd and the eight-byte hunter22
// give the same mask.
const std::string kMask = "••••••";

// The text written in the given pieces, then finished.
std::string streamed(const std::vector<std::string>& secrets,
                     const std::vector<std::string_view>& pieces) {
    SecretMasker masker(secrets);
    std::string out;
    for (const std::string_view piece : pieces) out += masker.write(piece);
    return out + masker.finish();
}

TEST(SecretMasker, MasksEveryOccurrenceWhereverTheReadsSplitIt) {
    // Matching goes left to right without overlap: seven a's hold one aaaa and three loose ones.
    // In abcdxy the start abcd fits abcdef until x breaks it, and the cdxy inside must still be
    // found.
    const struct {
        std::vector<std::string> secrets;
        std::string text;
        std::string masked;
    } cases[] = {
        {{"hunter22"}, "pw=hunter22\n", "pw=" + kMask + "\n"},
        {{"hunter22"}, "hunter22hunter22", kMask + kMask},
        {{"hunter22"}, "hunter2 hunter222", "hunter2 " + kMask + "2"},
        {{"abcd", "abcdef"}, "xabcdefx abcdx", "x" + kMask + "x " + kMask + "x"},
        {{"abcdef", "cdxy"}, "abcdxy abcdef", "ab" + kMask + " " + kMask},
        {{"密码很长的"}, "值：密码很长的。", "值：" + kMask + "。"},
        {{"aaaa"}, "aaaaaaa", kMask + "aaa"},
        {{"s3cret"}, "no secret here", "no secret here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecretMasker(c.secrets).maskAll(c.text), c.masked) << c.text;
        EXPECT_EQ(streamed(c.secrets, {c.text}), c.masked) << c.text;
        // Every split point into two reads, and into three.
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            const std::string_view text(c.text);
            EXPECT_EQ(streamed(c.secrets, {text.substr(0, i), text.substr(i)}), c.masked)
                << c.text << " split at " << i;
            for (std::size_t j = i; j <= c.text.size(); ++j) {
                EXPECT_EQ(
                    streamed(c.secrets, {text.substr(0, i), text.substr(i, j - i), text.substr(j)}),
                    c.masked)
                    << c.text << " split at " << i << " and " << j;
            }
        }
        // Byte by byte.
        std::vector<std::string_view> bytes;
        // One-byte pieces also cut the three-byte UTF-8 characters of the Chinese row apart.
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            bytes.push_back(std::string_view(c.text).substr(i, 1));
        }
        EXPECT_EQ(streamed(c.secrets, bytes), c.masked) << c.text;
    }
}

TEST(SecretMasker, HoldsBackLessThanTheLongestSecret) {
    SecretMasker masker({"abcdefgh", "xyz1"});
    // Nothing that could begin a secret is let out; the rest is at once.
    EXPECT_EQ(masker.write("hello abcdefg"), "hello ");
    // X rules out abcdefgh, so the seven held bytes come out ahead of it.
    EXPECT_EQ(masker.write("X"), "abcdefgX");
    EXPECT_EQ(masker.write("plain text"), "plain text");
    EXPECT_EQ(masker.write("tail xyz"), "tail ");
    EXPECT_EQ(masker.finish(), "xyz");
    EXPECT_EQ(masker.finish(), "");
    // Without secrets nothing is held.
    SecretMasker none({"", ""});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.write("abc"), "abc");
    EXPECT_EQ(none.finish(), "");
}

}  // namespace
}  // namespace talvane
