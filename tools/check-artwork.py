#!/usr/bin/python3
"""Checks the rendered artwork against the editor's geometry.

- every image exists at its pixel size as an 8-bit RGBA PNG (colour type 6), not interlaced;
- the tone pad's rounded triangle in Background.svg covers exactly the pad's hit-test area;
- the two meter tracks lie under every bar position, for two to twelve channels per side;
- the word Manual lies inside the click area that the editor puts over it;
- the flat colours the editor relies on: the menu row, the slate layers at alpha 204.

Shapes are measured by rendering the SVG source with everything hidden but the element in
question, so the checks see what rsvg-convert draws. Exits non-zero on the first failed group.
Needs librsvg2-bin and python3-pil.
"""
import io
import math
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
ARTWORK = ROOT / "resources" / "artwork"
IMAGES = ROOT / "resources" / "images"

SIZES = {
    "Background": (1800, 1134), "triangle_dot": (152, 152), "io_drag": (154, 152),
    "io_bar_fill": (10, 710), "io_bar_fill_2": (4, 710), "io_link_on": (76, 98),
    "io_link_off": (76, 98), "auto_gain_btn_on": (318, 162), "auto_gain_btn_off": (318, 162),
    "mix_knob2": (316, 316), "mix_knob": (390, 390), "mix_knob_bg": (392, 392),
    "preset_btn": (300, 130), "preset_btn_down": (300, 130), "preset_bg": (346, 328),
    "preset_item": (342, 60), "preset_item_high": (342, 60), "bypass_btn": (240, 130),
    "bypass_btn_down": (240, 130), "bypass_cover": (1800, 1134), "QV_logo": (368, 92),
    "QV_logo_down": (368, 92), "info_window": (740, 688),
}

MENU_COLOUR = (239, 243, 249, 255)
SLATE_204 = (81, 89, 104, 204)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def png_header(path):
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, colour, interlace


def render_only(svg_name, element_ids):
    """Renders an SVG with only the given elements shown, as solid black without filters."""
    source = (ARTWORK / svg_name).read_text()
    shown = ", ".join(f"#{i}, #{i} *" for i in element_ids)
    style = ("<style>* { visibility: hidden !important; filter: none !important; }\n"
             f"{shown} {{ visibility: visible !important; fill: #000 !important; "
             "fill-opacity: 1 !important; opacity: 1 !important; stroke: none !important; }"
             "</style>")
    head_end = source.index(">", source.index("<svg")) + 1
    with tempfile.TemporaryDirectory() as folder:
        # Beside copies of the other sources, so that references to sibling files resolve.
        for other in ARTWORK.glob("*.svg"):
            shutil.copy(other, folder)
        document = Path(folder) / svg_name
        document.write_text(source[:head_end] + style + source[head_end:])
        png = subprocess.run(["rsvg-convert", "--format", "png", str(document)],
                             capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("RGBA").getchannel("A")


def check_formats():
    for name, size in SIZES.items():
        path = IMAGES / f"{name}.png"
        if not path.exists():
            fail(f"{path.name} is missing")
            continue
        header = png_header(path)
        if header is None:
            fail(f"{path.name} is not a PNG")
            continue
        width, height, depth, colour, interlace = header
        if (width, height) != size:
            fail(f"{path.name} is {width} x {height}, expected {size[0]} x {size[1]}")
        if depth != 8 or colour != 6 or interlace != 0:
            fail(f"{path.name}: bit depth {depth}, colour type {colour}, interlace {interlace}; "
                 "expected 8, 6, 0")


# The pad's hit test, in pad coordinates (the pad stands at (193, 49) in the window).
SLOPE = 1.73205
BASE_LENGTH = 512 - 45 * SLOPE
BASE_LEFT_X = 22.5 * SLOPE
BASE_Y = 445 - 22.5


def inside_pad(x, y):
    a, b = x - BASE_LEFT_X, BASE_Y - y
    if b + 1e-6 < 0 or SLOPE * a - b + 1e-6 < 0 or SLOPE * a + b - SLOPE * BASE_LENGTH - 1e-6 > 0:
        return False
    if x >= 391 and y >= 345:
        return (x - 391) ** 2 + (y - 375) ** 2 < 2209
    if x <= 121 and y >= 345:
        return (121 - x) ** 2 + (y - 375) ** 2 < 2209
    if y <= 109:
        return (x - 256) ** 2 + (140 - y) ** 2 < 2209
    return True


def check_pad():
    alpha = render_only("Background.svg", ["pad-shape", "pad-outline"]).load()
    # Image pixels whose centre lies more than this far (in window pixels) from the hit test's
    # edge must agree with it; closer ones are anti-aliasing.
    tolerance = 0.75
    offsets = [(tolerance * math.cos(k * math.pi / 8), tolerance * math.sin(k * math.pi / 8))
               for k in range(16)]
    wrong = 0
    for py in range(2 * 49 - 4, 2 * (49 + 445) + 4):
        for px in range(2 * 193 - 4, 2 * (193 + 512) + 4):
            x, y = (px + 0.5) / 2 - 193, (py + 0.5) / 2 - 49
            inside = inside_pad(x, y)
            if (alpha[px, py] >= 128) == inside:
                continue
            if all(inside_pad(x + dx, y + dy) == inside for dx, dy in offsets):
                wrong += 1
    if wrong:
        fail(f"Background.svg: {wrong} pixels of the pad shape disagree with the pad's hit test")


def bar_positions(channels):
    if channels <= 5:
        width, gap = 5, (41 - 5 * channels) // (channels + 1)
        step = gap + 5
    elif channels <= 9:
        width, gap, step = 2, (43 - 4 * channels) // 2, 4
    else:
        width, gap, step = 2, (42 - 3 * channels) // 2, 3
    start_in, start_out = (32, 106) if channels == 5 else (31, 105)
    for k in range(channels):
        for start in (start_in, start_out):
            yield start + gap + k * step, width


def check_meter_tracks():
    alpha = render_only("Background.svg", ["meter-track-in", "meter-track-out"]).load()
    for channels in range(2, 13):
        for x, width in bar_positions(channels):
            # Segment (50, 100); bars from y 27 to 382, in image pixels.
            left, top = 2 * (50 + x), 2 * (100 + 27)
            uncovered = sum(1 for px in range(left, left + 2 * width)
                            for py in range(top, top + 2 * 355) if alpha[px, py] < 255)
            if uncovered:
                fail(f"meter track leaves {uncovered} pixels of the bar at x {x} "
                     f"({channels} channels) uncovered")


def check_manual_link():
    box = render_only("info_window.svg", ["manual-link"]).getbbox()
    if box is None:
        fail("info_window.svg: the manual link draws nothing")
    elif not (264 <= box[0] and box[2] <= 476 and 440 <= box[1] and box[3] <= 490):
        fail(f"info_window.svg: Manual spans {box}, outside (264, 440)-(476, 490)")


def check_colours():
    item = Image.open(IMAGES / "preset_item.png").convert("RGBA")
    if set(item.getdata()) != {MENU_COLOUR}:
        fail("preset_item.png is not a flat fill of the menu colour")
    for name, probes in (("bypass_cover", [(60, 60), (1740, 900), (300, 600)]),
                         ("info_window", [(60, 300), (680, 300), (370, 600)])):
        image = Image.open(IMAGES / f"{name}.png").convert("RGBA")
        for probe in probes:
            if image.getpixel(probe) != SLATE_204:
                fail(f"{name}.png at {probe} is {image.getpixel(probe)}, expected {SLATE_204}")
        if image.getpixel((0, 0))[3] != 0:
            fail(f"{name}.png: the corner is not rounded off")
    cover = Image.open(IMAGES / "bypass_cover.png").convert("RGBA")
    centre = cover.crop((500, 440, 1300, 680))
    if (255, 255, 255, 255) not in set(centre.getdata()):
        fail("bypass_cover.png: no opaque white text in the centre")


if __name__ == "__main__":
    for check in (check_formats, check_pad, check_meter_tracks, check_manual_link, check_colours):
        check()
    if failures:
        sys.exit(f"{len(failures)} artwork check(s) failed")
    print("artwork checks passed")
