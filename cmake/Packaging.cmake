# The Debian package: `cpack -G DEB` in a build folder of the application
# (scripts/package does it all). Its Depends are computed from the binaries
# by dpkg-shlibdeps; Recommends name what runs use without linking to it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvane")
set(CPACK_PACKAGE_CONTACT "${TALVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # talvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TALVANE_HOMEPAGE_URL}")
# Opening folders (xdg-open), terminal runs, picture types by extension, and
# fonts for the Chinese interface and the emoji icons.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xdg-utils, xterm | x-terminal-emulator, media-types, fonts-noto-cjk, fonts-noto-color-emoji")
# Notifications go to the desktop's notification server over the session bus.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dbus-user-session")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "workbench for local scripts, programs and commands
Talvane keeps a catalogue of launch entries (shell scripts, programs and
commands on the search path) in named, ordered groups, and runs each with
one click: in the background, with its output shown live in a log panel and
a notification when it ends, or in a terminal window.
.
The interpreter is chosen by the file's first line or its extension, and
runs get the PATH of the user's login shell. The catalogue is one SQLite
file in the user's configuration folder. The interface is in Chinese.
.
The package also holds talvane-headless, which serves the same operations
as JSON lines on standard input and output, for scripting and tests.")

include(CPack)
