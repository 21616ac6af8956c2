#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// The page's origin: everything the window shows comes from here.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kPageStartUri = "app://localhost/";

// Sent with every page resource: only our own origin, pictures also from
// data addresses (custom icons). Styles may also be inline (components that
// inject their style sheets); the page's own meta policy says the same, and a
// document obeys both.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

// The file of the page bundle a request path names, relative to the bundle's
// root ("/" names "index.html"), or nothing when the path must be refused:
// not absolute, a bad percent escape, an empty, "." or ".." segment (also
// when escaped), a back slash or a NUL. Query and fragment are not part of
// the path.
std::optional<std::string> pageResourcePath(std::string_view requestPath);

// The Content-Type to send for a bundle file, by its extension (letter case
// ignored); "application/octet-stream" when unknown.
std::string_view pageContentType(std::string_view path);

// True when uri lies in the page's origin (scheme and host exactly, followed
// by the end, a path, a query or a fragment).
bool isPageUri(std::string_view uri);

}  // namespace talvane
