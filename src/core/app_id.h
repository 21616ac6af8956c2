#pragma once

namespace talvane {

// The application's one identifier: the GApplication id, the desktop file's
// and the icon's name, the AppStream id, the window's class and the
// notifications' desktop-entry hint. The installed files carry the same name
// (data/CMakeLists.txt).
inline constexpr const char* kAppId = "org.talvane.Talvane";

}  // namespace talvane
