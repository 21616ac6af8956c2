#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvane {

// The application's one identifier: the GApplication id, the desktop file's
// and the icon's name, the AppStream id, the window's class and the
// notifications' desktop-entry hint. The installed files carry the same name
// (data/CMakeLists.txt).
inline constexpr const char* kAppId = "org.talvane.Talvane";

// The id of the application that works on one data folder: kAppId for the
// default folder, else kAppId followed by ".d" and the 16 hex digits of the
// folder path's 64-bit FNV-1a hash. One application runs per id (a second
// start on the same folder raises the first), and the files written for the
// folder outside it (timer units) carry it as their prefix.
inline std::string instanceId(std::string_view dataDir, bool defaultFolder) {
    if (defaultFolder) return kAppId;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : dataDir) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id = kAppId;
    id += ".d";
    for (int shift = 60; shift >= 0; shift -= 4) id += kDigits[(hash >> shift) & 0xF];
    return id;
}

}  // namespace talvane
