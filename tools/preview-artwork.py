#!/usr/bin/python3
"""Composes the rendered images into pictures of the editor, to check their alignment by eye.

Usage: tools/preview-artwork.py [output folder]   (default: out/artwork-preview)

Writes, each at the window size (900 x 567) and at twice that (name@2x.png):
  closed        every control at rest: gains at 0 dB, meters showing a stereo signal with
                the output's clip readout, tone dot at the factory default, mix at 75 %,
                auto gain on
  bypassed      the same with the bypass cover over it
  information   the same with the information window open
  preset-menu   the same with the preset menu open and its second row highlighted

Images are placed where the editor draws them; the live texts (fader and mix values, menu
rows) are set in DejaVu Sans, as the editor's default typeface on Debian. The pictures are
generated files: do not commit them. Needs python3-pil and fonts-dejavu-core.
"""
import math
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

ROOT = Path(__file__).resolve().parent.parent
IMAGES = ROOT / "resources" / "images"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SCALE = 2  # the artwork's resolution relative to the window

VALUE_COLOUR = (0x6F, 0x81, 0xF9, 255)
MENU_TEXT_COLOUR = (0x86, 0x8C, 0x94, 255)


def load(name):
    return Image.open(IMAGES / f"{name}.png").convert("RGBA")


def font(height):
    # A JUCE font height spans ascent plus descent, 1.164 em for DejaVu Sans.
    return ImageFont.truetype(FONT, round(height * SCALE / 1.164))


def place(canvas, image, x, y):
    """Draws an image whose top-left corner is (x, y) in window pixels."""
    canvas.alpha_composite(image, (round(x * SCALE), round(y * SCALE)))


def text_centred(canvas, text, box, height, colour):
    x, y, w, h = (v * SCALE for v in box)
    ImageDraw.Draw(canvas).text((x + w / 2, y + h / 2), text, font=font(height), fill=colour,
                                anchor="mm")


def meter_bar(image, level_db):
    """The bar as the meter draws it: everything above the level's rounded top erased."""
    bar = image.copy()
    width, height = bar.size
    length = level_db * -355 / 60
    top = 2 * (length + 2)
    radius = width / 2
    pixels = bar.load()
    for px in range(width):
        dx = px + 0.5 - radius
        edge = top - math.sqrt(max(radius * radius - dx * dx, 0.0))
        for py in range(height):
            if py + 0.5 < edge:
                pixels[px, py] = (0, 0, 0, 0)
    return bar


def mix_ring(ring, fraction):
    """The value ring with the part beyond the value erased."""
    ring = ring.copy()
    size = ring.size[0]
    centre = size / 2
    angle = math.pi + fraction * 2 * math.pi  # clockwise from twelve o'clock
    pixels = ring.load()
    for py in range(size):
        for px in range(size):
            a = math.atan2(px + 0.5 - centre, centre - (py + 0.5)) % (2 * math.pi)
            # Angles past the value, up to six o'clock after a full turn (3 pi).
            if (a - angle) % (2 * math.pi) < 3 * math.pi - angle:
                pixels[px, py] = (0, 0, 0, 0)
    return ring


def fader(canvas, thumb, x, value):
    thumb_y = int(float((25 + 312) - (value + 20) * 312 / 40) - 38)
    place(canvas, thumb, 50 + x, 100 + 24 + thumb_y)
    text_centred(canvas, f"{value:.1f}", (50 + x, 100 + 24 + thumb_y, 77, 76), 13, VALUE_COLOUR)


def closed_editor():
    canvas = Image.new("RGBA", (900 * SCALE, 567 * SCALE), (0, 0, 0, 0))
    place(canvas, load("Background"), 0, 0)

    # Gain section at (50, 100): stereo meters, then the faders and the link button.
    wide_bar = load("io_bar_fill")
    for x, level in ((41, -9.0), (56, -13.5), (115, -6.0), (130, -8.5)):
        place(canvas, meter_bar(wide_bar, level), 50 + x, 100 + 27)
    # The output side has clipped: its readout shows over the meter.
    text_centred(canvas, "0.3 dB", (50 + 87, 100 - 5, 69, 23), 13, (255, 0, 0, 255))
    thumb = load("io_drag")
    fader(canvas, thumb, 12, 0.0)
    fader(canvas, thumb, 86, 0.0)
    place(canvas, load("io_link_off"), 50 + 68, 100 + 178)

    # Tone pad at (193, 49), dot at the default knob values (0.35, 0.35).
    slope, base_length, base_left, base_y = 1.73205, 512 - 45 * 1.73205, 22.5 * 1.73205, 422.5
    knob1 = knob2 = 0.35
    h = knob2 * 0.5 * base_length * slope
    dot_x, dot_y = h / slope + base_length * knob1 + base_left, base_y - h
    place(canvas, load("triangle_dot"), 193 + int(dot_x - 38), 49 + int(dot_y - 38))

    # Mix knob at (672, 151): ring, body, pointer turned to the value, value text.
    mix = 75.0
    place(canvas, mix_ring(load("mix_knob2"), mix / 100), 672 + 19, 151 + 19)
    place(canvas, load("mix_knob_bg"), 672, 151)
    angle = math.pi + mix / 100 * 2 * math.pi
    pointer = load("mix_knob").rotate(-math.degrees(angle), resample=Image.BICUBIC)
    place(canvas, pointer, 672, 151)
    text_centred(canvas, f"{mix:.1f}", (672 + 67, 151 + 87, 60, 20), 20, VALUE_COLOUR)

    place(canvas, load("auto_gain_btn_on"), 687, 379)
    place(canvas, load("preset_btn"), 63, 25)
    place(canvas, load("bypass_btn"), 713, 25)
    place(canvas, load("QV_logo"), 687, 518)
    return canvas


def preset_menu(canvas):
    left, top = 77, 86
    place(canvas, load("preset_bg"), left, top)
    row, highlighted = load("preset_item"), load("preset_item_high")
    names = ["Default", "Best Bright", "Best Dark", "Brighter", "Darker"]
    draw = ImageDraw.Draw(canvas)
    for index, name in enumerate(names):
        y = top + 6 + 30 * index
        place(canvas, highlighted if index == 1 else row, left, y)
        draw.text(((left + 12) * SCALE, (y + 15) * SCALE), name, font=font(13),
                  fill=MENU_TEXT_COLOUR, anchor="lm")
    return canvas


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "out" / "artwork-preview"
    output.mkdir(parents=True, exist_ok=True)

    closed = closed_editor()
    bypassed = closed.copy()
    place(bypassed, load("bypass_cover"), 0, 0)
    information = closed.copy()
    place(information, load("info_window"), 269, 118)
    menu = preset_menu(closed.copy())

    for name, picture in (("closed", closed), ("bypassed", bypassed),
                          ("information", information), ("preset-menu", menu)):
        picture.save(output / f"{name}@2x.png")
        picture.resize((900, 567), Image.LANCZOS).save(output / f"{name}.png")
        print(output / f"{name}.png")


if __name__ == "__main__":
    main()
