#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talvane {

// The media types a custom icon may have.
inline constexpr std::array<std::string_view, 4> kAcceptedIconTypes = {"image/png", "image/jpeg",
                                                                       "image/webp", "image/gif"};

bool isAcceptedIconType(std::string_view mediaType);

// Largest icon file accepted, in bytes (2 MiB; a file of exactly this size is
// accepted).
inline constexpr std::uint64_t kMaxIconFileSize = 2 * 1024 * 1024;

// Media types by file-name extension: a built-in table (png, jpg, jpeg, webp,
// gif) extended by a mime.types file ("type ext ext ..." lines, "#" comments).
// The built-in entries win over the file's. Extensions are matched without
// regard to letter case.
class MediaTypeTable {
public:
    // The built-in table alone.
    MediaTypeTable();
    // The built-in table extended by the file at mimeTypesPath (a missing or
    // unreadable file adds nothing).
    explicit MediaTypeTable(const std::string& mimeTypesPath);

    // The table of this system: built-in plus /etc/mime.types, read once.
    static const MediaTypeTable& system();

    // The type for an extension with its leading point (".png"): the part
    // before any ";", trimmed and lower-cased; empty when unknown.
    std::string typeForExtension(std::string_view extension) const;

private:
    std::map<std::string, std::string> types_;  // lower-case ".ext" → type
};

// The extension of a path: from its last "." to the end, provided no "/"
// follows that point; empty otherwise.
std::string_view pathExtension(std::string_view path);

// A picture file as a custom icon string:
// "custom:data:<type>;base64,<bytes in standard base64>". The type comes from
// the file name alone, through `table`.
Result<std::string> encodeIconDataURL(const std::string& path, const MediaTypeTable& table);
Result<std::string> encodeIconDataURL(const std::string& path);

// Standard base64 (alphabet with "+" and "/", "=" padding).
std::string base64Encode(std::string_view bytes);

}  // namespace talvane
