/*
 * Checks three pure functions with tables of inputs and expected answers, without a web view or a
 * display. One turns a request path into a file name inside the bundle or refuses it, one picks
 * the content type from the extension, and one decides whether a URI belongs to the page. A new
 * rule is covered by adding a row, and each failure names the row's input.
 */
#include "shell/page/page_paths.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace talvane {
namespace {

TEST(PagePaths, MapsRequestPathsToBundleFilesAndRefusesEverythingElse) {
    struct Case {
        const char* request;
        std::optional<std::string> file;
    };
    // Accepted paths lose the leading slash and have their escapes decoded once: "%20" becomes a
    // space, and "%E4%B8%AD" the three UTF-8 bytes of one character. Segments must be judged after
    // decoding, or "%2e%2e" would pass as an ordinary name.
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/index-CdYyJtab.js", "assets/index-CdYyJtab.js"},
        {"/talvane-logo.png", "talvane-logo.png"},
        {"/Inter-Medium.ttf", "Inter-Medium.ttf"},
        {"/assets/a%20b.css", "assets/a b.css"},
        {"/%E4%B8%AD.png", "\xE4\xB8\xAD.png"},
        // Refused: traversal, also escaped; empty and dot segments; not absolute.
        {"/../secret", std::nullopt},
        {"/assets/../index.html", std::nullopt},
        {"/%2e%2e/etc/passwd", std::nullopt},
        {"/assets/%2E%2E/%2E%2E/x", std::nullopt},
        {"/assets%2f..%2f..%2fx", std::nullopt},
        {"/./index.html", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/assets/", std::nullopt},
        {"/assets//x.js", std::nullopt},
        {"/a%5c..%5cb", std::nullopt},
        {"/a\\b", std::nullopt},
        {"/a%00.png", std::nullopt},
        {"/bad%zz", std::nullopt},
        {"/bad%4", std::nullopt},
        {"/bad%", std::nullopt},
        {"index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageResourcePath(c.request), c.file) << "request " << c.request;
    }
}

TEST(PagePaths, ContentTypesByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The extension is looked for in the last segment only and without regard to case:
    // "dir.d/file" has none, and "LOGO.PNG" counts as png. Unknown or absent extensions fall back
    // to "application/octet-stream".
    const Case cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/index-7GpeLNQ0.js", "text/javascript; charset=utf-8"},
        {"assets/chunk.mjs", "text/javascript; charset=utf-8"},
        {"assets/index-CdYyJtab.css", "text/css; charset=utf-8"},
        {"talvane-logo.png", "image/png"},
        {"LOGO.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"icon.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"Inter-Medium.ttf", "font/ttf"},
        {"font.woff", "font/woff"},
        {"font.woff2", "font/woff2"},
        {"font.otf", "font/otf"},
        {"data/emojis-zh.json", "application/json"},
        {"x.wasm", "application/wasm"},
        {"README", "application/octet-stream"},
        {"dir.d/file", "application/octet-stream"},
        {"archive.tar.unknown", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(pageContentType(c.path), c.type) << c.path;
}

TEST(PagePaths, OnlyThePageOriginIsThePage) {
    struct Case {
        const char* uri;
        bool page;
    };
    const Case cases[] = {
        {"app://localhost/", true},
        {"app://localhost", true},
        {"app://localhost/#/group/3", true},
        {"app://localhost/?x=1", true},
        {"app://localhost/assets/x.js", true},
        {"app://localhost.evil.com/", false},
        {"app://localhost:8080/", false},
        {"app://other/", false},
        {"https://example.com/", false},
        {"http://localhost/", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"data:text/html,hi", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPageUri(c.uri), c.page) << c.uri;
}

}  // namespace
}  // namespace talvane
