/*
 * Checks how a picture file becomes the text of a custom icon: a data URL in base64 behind the
 * prefix custom:. The small helpers for base64, file extensions and media types are tested first,
 * then encodeIconDataURL, which builds on the same rules. Its errors are compared word for word,
 * and files that break two rules at once fix which check comes first.
 */
#include "icons/icon_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace talvane {
namespace {

using testing::TempDir;

constexpr const char* kUnsupported = "仅支持 PNG、JPG、WebP 或 GIF 图片";
constexpr const char* kTooLarge = "自定义图标不能超过 2 MB";

// Content that disagrees with its name: the case jpeg-named.png expects image/png all the same.
const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";

TEST(Base64, StandardAlphabetAndPadding) {
    EXPECT_EQ(base64Encode(""), "");
    // Three bytes make four characters. A single byte fills two and gets ==, two bytes fill three
    // and get one =.
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
    // The 24 bits fall into the values 62, 63, 62, 63, which covers the last two characters of the
    // alphabet, + and /.
    EXPECT_EQ(base64Encode(std::string("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST(PathExtension, LastPointOutsideFolders) {
    EXPECT_EQ(pathExtension("/a/b/icon.png"), ".png");
    EXPECT_EQ(pathExtension("/a/b/icon.tar.GIF"), ".GIF");
    // The last point belongs to the folder b.d, so the file has no extension.
    EXPECT_EQ(pathExtension("/a/b.d/icon"), "");
    EXPECT_EQ(pathExtension("/a/b/icon"), "");
    EXPECT_EQ(pathExtension("/a/b/.png"), ".png");
    // A trailing point counts as an extension of its own, so the result is not empty.
    EXPECT_EQ(pathExtension("/a/b/icon."), ".");
}

TEST(MediaTypeTable, BuiltInWinsAndSystemFileExtends) {
    TempDir dir;
    // Each line tries one rule: tabs and several extensions; a type in mixed case with parameters,
    // lower-cased and cut at the semicolon; words behind # that must not become extensions; an
    // attempt to redefine png; and a type without extensions.
    const auto file = dir.write("mime.types",
                                "# comment line\n"
                                "image/jpeg\t\tjpeg jpg jpe\n"
                                "Image/X-Odd ; charset=x  ODD # trailing comment words\n"
                                "text/plain  png\n"
                                "application/x-lonely\n");
    const MediaTypeTable table(file.string());
    EXPECT_EQ(table.typeForExtension(".png"), "image/png");  // built-in kept
    EXPECT_EQ(table.typeForExtension(".JPE"), "image/jpeg");
    EXPECT_EQ(table.typeForExtension(".odd"), "image/x-odd");
    EXPECT_EQ(table.typeForExtension(".comment"), "");
    EXPECT_EQ(table.typeForExtension(".unknown"), "");

    const MediaTypeTable builtIn;
    EXPECT_EQ(builtIn.typeForExtension(".WebP"), "image/webp");
    // Unknown here, so the answer for .JPE above came from the file.
    EXPECT_EQ(builtIn.typeForExtension(".jpe"), "");
    // A file that is missing leaves the built-in types in force.
    EXPECT_EQ(MediaTypeTable(dir / "missing").typeForExtension(".gif"), "image/gif");
}

TEST(EncodeIconDataURL, TypeComesFromTheNameAlone) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* expected;  // icon string, or the error text
        bool ok;
    };
    // The extension is compared without regard to case, and the content is encoded without being
    // looked at, so even an empty GIF passes. In folder.png/inside the point belongs to the
    // folder.
    const Case cases[] = {
        {"a.png", "abc", "custom:data:image/png;base64,YWJj", true},
        {"UPPER.PNG", "abc", "custom:data:image/png;base64,YWJj", true},
        {"photo.Jpeg", "ab", "custom:data:image/jpeg;base64,YWI=", true},
        {"x.jpg", "a", "custom:data:image/jpeg;base64,YQ==", true},
        {"anim.gif", "", "custom:data:image/gif;base64,", true},
        {"pic.webp", "abc", "custom:data:image/webp;base64,YWJj", true},
        {"jpeg-named.png", kJpegBytes, "custom:data:image/png;base64,/9j/4EpGSUY=", true},
        {"noextension", "abc", kUnsupported, false},
        {"folder.png/inside", "abc", kUnsupported, false},
        {"trailing.", "abc", kUnsupported, false},
        {"vector.svg", "<svg/>", kUnsupported, false},
        {"notes.txt", "abc", kUnsupported, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.content);
        const auto result = encodeIconDataURL(path.string());
        if (c.ok) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, c.expected);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.expected);
        }
    }
}

TEST(EncodeIconDataURL, SizeLimitIsExactAndCheckedBeforeTheType) {
    TempDir dir;
    // A file of exactly the limit is still accepted; one more byte, below, is refused.
    const std::string exact(kMaxIconFileSize, '\x89');
    const auto atLimit = encodeIconDataURL(dir.write("limit.png", exact).string());
    ASSERT_TRUE(atLimit.has_value()) << atLimit.error().message;
    EXPECT_EQ(*atLimit, "custom:data:image/png;base64," + base64Encode(exact));

    const std::string over(kMaxIconFileSize + 1, '\x89');
    // over.bmp and over would also fail on their type. That they report the size shows which check
    // runs first.
    for (const char* name : {"over.png", "over.bmp", "over"}) {
        SCOPED_TRACE(name);
        const auto result = encodeIconDataURL(dir.write(name, over).string());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, kTooLarge);
    }
}

TEST(EncodeIconDataURL, UnreadableFilesNameTheSystemError) {
    TempDir dir;
    const std::string missing = (dir / "missing.png").string();
    // The folder, the link and the pipe all end in .png, so none of them can be refused for its
    // name.
    std::filesystem::create_directories(dir / "folder.png");
    const std::string folder = (dir / "folder.png").string();
    const std::string dangling = (dir / "dangling.png").string();
    // stat follows the link, so a dangling one reads like a missing file.
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    const std::string fifo = (dir / "pipe.png").string();
    // Opening a pipe for reading waits until somebody opens it for writing, and here nobody does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {missing, "无法读取图标：stat " + missing + ": no such file or directory"},
        {dangling, "无法读取图标：stat " + dangling + ": no such file or directory"},
        {"", "无法读取图标：stat : no such file or directory"},
        {folder, "无法读取图标：read " + folder + ": is a directory"},
        // A named pipe is refused instead of blocking the caller.
        {fifo, "无法读取图标：read " + fifo + ": not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = encodeIconDataURL(c.path);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.expected);
    }
}

TEST(EncodeIconDataURL, PermissionDenied) {
    // Root reads files whatever their mode: as root the read runs as an
    // unprivileged user, on a file only its owner (root) may write.
    TempDir dir;
    // The other user must be able to pass through the folder; the expected error comes from
    // opening the file, not from an earlier stat.
    testing::openToEveryone(dir.path());
    // Mode 0200 withholds reading from the owner too, so the test also holds when it is not run as
    // root.
    const auto path = dir.write("locked.png", "abc", 0200);
    const std::string message = testing::runUnprivileged([&] {
        const auto result = encodeIconDataURL(path.string());
        // Both outcomes become text; the prefix keeps a successful read from looking like the
        // expected error.
        return result.has_value() ? "read: " + *result : result.error().message;
    });
    EXPECT_EQ(message, "无法读取图标：open " + path.string() + ": permission denied");
}

TEST(AcceptedIconTypes, ExactlyTheFourPictureTypes) {
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif"}) {
        EXPECT_TRUE(isAcceptedIconType(type)) << type;
    }
    // The comparison is exact, so upper case and a trailing space are refused. Callers need the
    // lower-case form that MediaTypeTable gives.
    for (const char* type : {"image/svg+xml", "image/bmp", "IMAGE/PNG", "image/png ", ""}) {
        EXPECT_FALSE(isAcceptedIconType(type)) << type;
    }
}

}  // namespace
}  // namespace talvane
