#!/bin/sh
# Renders the hand-drawn logo into the PNG the page and the window use.
# Needs rsvg-convert (Debian: librsvg2-bin). Run after editing talvane-logo.svg.
set -eu
here=$(dirname "$0")
rsvg-convert -w 256 -h 256 "$here/talvane-logo.svg" -o "$here/../public/talvane-logo.png"
