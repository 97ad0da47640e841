#!/usr/bin/python3
"""Draws resources/halvane-logo.png (242 x 63, transparent): three stacked arcs, a hit and the two
shadows that follow it, beside the maker's name in the display font. The logo's mark alone, on a
dark rounded square, is the standalone app's icon: packaging/icons/tindral-<size>.png.

Needs Debian's python3-pil; run from the repository root. The PNG is committed, so the build never
runs this."""
from PIL import Image, ImageDraw, ImageFont

SCALE = 4                       # drawn large, then reduced, for clean anti-aliased edges
WIDTH, HEIGHT = 242, 63
ICON_SIZES = (48, 128, 256)
ICON_BACKGROUND = (24, 30, 28, 255)
LIGHT = (232, 240, 236, 255)
GREEN = (163, 201, 64, 255)


def s(v):
    return int(round(v * SCALE))


def draw_mark(d):
    # A bright leading arc and two fading copies behind it, like a sound and its shadow layers.
    cx, cy, r = 31.5, 31.5, 24
    for i, alpha in enumerate((255, 150, 80)):
        colour = GREEN[:3] + (alpha,) if i else LIGHT
        ox = cx - i * 6.0
        box = [s(ox - r), s(cy - r), s(ox + r), s(cy + r)]
        d.arc(box, start=-62, end=62, fill=colour, width=s(4.2))
    # The hit itself: a short vertical stroke at the centre.
    d.rounded_rectangle([s(cx - 21), s(cy - 10), s(cx - 16.5), s(cy + 10)], radius=s(2.2), fill=GREEN)


def draw_name(d):
    font = ImageFont.truetype("resources/Michroma-Regular.ttf", s(19))
    small = ImageFont.truetype("resources/Michroma-Regular.ttf", s(8.5))
    d.text((s(68), s(10)), "HALVANE", font=font, fill=LIGHT)
    for i, ch in enumerate("AUDIO"):     # wide letter spacing under the name, one cell a letter
        cell_centre = s(74 + i * 14.5)
        d.text((cell_centre, s(43)), ch, font=small, fill=GREEN, anchor="mm")
    d.rectangle([s(144), s(42.6), s(238), s(43.8)], fill=GREEN[:3] + (140,))


def main():
    image = Image.new("RGBA", (WIDTH * SCALE, HEIGHT * SCALE), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    draw_mark(d)
    draw_name(d)
    image.resize((WIDTH, HEIGHT), Image.LANCZOS).save("resources/halvane-logo.png", optimize=True)

    mark = Image.new("RGBA", (HEIGHT * SCALE, HEIGHT * SCALE), (0, 0, 0, 0))
    draw_mark(ImageDraw.Draw(mark))
    mark = mark.crop(mark.getbbox())
    side = 1024
    icon = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    ImageDraw.Draw(icon).rounded_rectangle([16, 16, side - 17, side - 17], radius=180, fill=ICON_BACKGROUND)
    fit = int(side * 0.64)
    scale = fit / max(mark.size)
    mark = mark.resize((int(mark.width * scale), int(mark.height * scale)), Image.LANCZOS)
    icon.alpha_composite(mark, ((side - mark.width) // 2, (side - mark.height) // 2))
    for size in ICON_SIZES:
        icon.resize((size, size), Image.LANCZOS).save(f"packaging/icons/tindral-{size}.png", optimize=True)


if __name__ == "__main__":
    main()
