#!/usr/bin/env bash
# Draws the player's icon (a round badge with an eighth note) at every size the window uses.
# The PNGs are committed; run this again only to change the picture.
set -eu
cd "$(dirname "$0")"
for s in 16 32 48 64 128; do
  /usr/bin/convert -size 512x512 xc:none \
    -fill '#1f6fb2' -draw 'roundrectangle 16,16 496,496 96,96' \
    -fill '#ffffff' -draw 'ellipse 200,380 70,54 0,360' \
    -draw 'rectangle 252,110 282,380' \
    -draw 'polygon 282,110 400,170 400,230 282,180' \
    -resize ${s}x${s} "icon-$s.png"
done
