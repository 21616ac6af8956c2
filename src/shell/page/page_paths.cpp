/*
 * Maps a request path to a file name in the page bundle, picks a content type for it and tells
 * whether an address belongs to the page. A path is decoded first and checked afterwards, so the
 * checks see the same characters the caller gets back. The functions work on text alone and never
 * look at the disk: a returned path may name a file that does not exist.
 */
#include "shell/page/page_paths.h"

#include <array>
#include <utility>

#include "core/text.h"

namespace talvane {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once, left to right: "%2e" becomes ".", while "%252e" becomes "%2e" and stays that way.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: at i = 0, "%4" (size 2) is refused and "%41" (size
        // 3) passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Keys are in lower case because the extension is lowered before the lookup. The count must match
// the rows: a spare empty pair would match a name that ends in a dot.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"avif", "image/avif"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
}};

}  // namespace

std::optional<std::string> pageResourcePath(std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
    if (requestPath == "/") return std::string("index.html");
    std::optional<std::string> decoded = percentDecode(requestPath.substr(1));
    if (!decoded) return std::nullopt;
    const std::string& path = *decoded;
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    // An escaped slash separates segments here too: "/a%2Fb" gives "a" and "b". A trailing slash
    // leaves an empty last segment, so "/a/" is refused.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return decoded;
}

std::string_view pageContentType(std::string_view path) {
    // The dot is searched for after the last slash, so "v1.2/readme" has no extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string extension = asciiLower(name.substr(dot + 1));
    for (const auto& [ext, type] : kContentTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

bool isPageUri(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    // The prefix alone would also match a longer host name, so the character after it decides.
    const std::string_view rest = uri.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace talvane
