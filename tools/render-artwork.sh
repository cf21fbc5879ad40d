#!/usr/bin/env bash
# Renders the editor's artwork, resources/artwork/<name>.svg, to resources/images/<name>.png.
#
# Each SVG uses window pixels as user units and declares twice that as its pixel size, so the
# PNG is rendered at twice the size at which the editor draws it. The PNGs are committed: the
# build embeds them and does not need any of the tools below.
#
# Needs (Debian packages):
#   librsvg2-bin   rsvg-convert, the renderer
#   fonts-inter    Inter, the typeface of every text in the images (SIL Open Font License 1.1)
#   python3-pil    writes every PNG as 8-bit RGBA (colour type 6), not interlaced
# Afterwards tools/check-artwork.py checks the format and the geometry of the results.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/resources/artwork
out=$root/resources/images
python=/usr/bin/python3

# name, width and height in pixels
images=(
    "Background 1800 1134"
    "triangle_dot 152 152"
    "io_drag 154 152"
    "io_bar_fill 10 710"
    "io_bar_fill_2 4 710"
    "io_link_on 76 98"
    "io_link_off 76 98"
    "auto_gain_btn_on 318 162"
    "auto_gain_btn_off 318 162"
    "mix_knob2 316 316"
    "mix_knob 390 390"
    "mix_knob_bg 392 392"
    "preset_btn 300 130"
    "preset_btn_down 300 130"
    "preset_bg 346 328"
    "preset_item 342 60"
    "preset_item_high 342 60"
    "bypass_btn 240 130"
    "bypass_btn_down 240 130"
    "bypass_cover 1800 1134"
    "QV_logo 368 92"
    "QV_logo_down 368 92"
    "info_window 740 688"
)

command -v rsvg-convert >/dev/null || { echo "rsvg-convert not found: apt-get install librsvg2-bin" >&2; exit 1; }
"$python" -c "import PIL" 2>/dev/null || { echo "PIL not found: apt-get install python3-pil" >&2; exit 1; }
# Without Inter, the renderer silently falls back to another face.
fc-list : family | grep -qx "Inter" || { echo "Inter not found: apt-get install fonts-inter" >&2; exit 1; }

mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for entry in "${images[@]}"; do
    read -r name width height <<<"$entry"
    # No size is forced: an SVG whose own size is wrong fails below instead of being stretched.
    rsvg-convert --format png --output "$tmp/$name.png" "$src/$name.svg"
    "$python" - "$tmp/$name.png" "$out/$name.png" "$width" "$height" <<'EOF'
import sys
from PIL import Image

source, target, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
image = Image.open(source)
if image.size != (width, height):
    sys.exit(f"{source}: rendered {image.size[0]} x {image.size[1]}, expected {width} x {height}")
# rsvg-convert writes an opaque picture as RGB; every image must carry alpha.
image.convert("RGBA").save(target, optimize=True)
EOF
    echo "rendered $name.png ($width x $height)"
done

"$python" "$root/tools/check-artwork.py"
