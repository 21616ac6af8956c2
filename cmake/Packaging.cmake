# The Debian package: `cpack -G DEB` in a build folder of the application
# (scripts/package does it all). Its Depends are computed from the binaries
# by dpkg-shlibdeps, plus the fonts; Recommends name what runs use without
# linking to it. tests/package/minimal_system installs it on a minimal Debian.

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
# Fonts the interface cannot do without, added to the computed Depends: one
# with the Chinese characters, one with the emoji of the icons, and one of the
# monospace faces the page names (DejaVu Sans Mono, Liberation Mono, Noto Sans
# Mono). Without them the texts are empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | fonts-arphic-uming, \
fonts-noto-color-emoji | fonts-symbola, \
fonts-dejavu-core | fonts-liberation2 | fonts-liberation | fonts-noto-core")
# Terminal runs, opening folders (xdg-open) and picture types by extension.
# The terminal comes first and names xterm first: apt installs Recommends in
# this order, and a bare x-terminal-emulator (as libfile-desktopentry-perl,
# which xdg-utils brings, recommends) lets it pick any emulator, zutty for
# one, which does not start without a bitmap font of its own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xterm | gnome-terminal | konsole | xfce4-terminal | x-terminal-emulator, xdg-utils, media-types")
# Notifications go to the desktop's notification server over the session bus;
# secret values of entries to its keyring (a Secret Service); schedules are
# timers of the systemd user manager.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dbus-user-session, gnome-keyring | keepassxc, systemd")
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
