#!/usr/bin/env python3
"""Compares the Windows build's editor pages with the Linux editor's pictures of the same pages.

    compare_screenshot.py MEAN_LIMIT SHARE_LIMIT OUTPUT_DIR PAGE=LINUX.png[,WINDOWS.png]...

PAGE is layers, fx or settings. A page given with a WINDOWS.png is compared as that picture (the
Windows editor tests draw every page, with the system's own font rendering); the page given
without one is taken from the X display: the top-level window named "Tindral" is the standalone
app, with the editor (the reference's size) at its bottom, below the app's own bar, found by
trying every place it fits. (Clicks sent to Wine's windows on a display with no window manager do
not reach the app, so the app shows only its first page.) For each page it writes the Windows
picture to OUTPUT_DIR/standalone-PAGE.png with a difference picture beside it, prints the mean
absolute difference (0..255 per channel) and the share of pixels that differ visibly (by more than
48 in a channel), and measures the cap height of the page's display-font caption on both pictures.
Exits 1 when a mean or a share is over its limit, or a cap height differs by more than 1 pixel.
"""
import os
import re
import subprocess
import sys

from PIL import Image, ImageChops, ImageGrab, ImageStat

# A caption in the display font per page, capitals and figures only (no descenders), as a box in
# the editor that holds nothing else: the SHADOW amount (32 px), the FX page's "LIVE" of
# "LIVE INPUT / OUTPUT" (13 px) and the name in the header (15 px).
CAPTIONS = {"layers": ("SHADOW amount", (508, 227, 140, 42)),
            "fx": ("LIVE", (32, 116, 42, 22)),
            "settings": ("TINDRAL", (150, 12, 168, 20))}


def window_geometry(name):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if f'"{name}": (' in line:
            m = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if m:
                w, h, x, y = map(int, m.groups())
                if w > 200 and h > 200:
                    return x, y, w, h
    raise SystemExit(f"no window called {name}")


def difference(a, b, step=1):
    if step > 1:
        a = a.resize((a.width // step, a.height // step), Image.NEAREST)
        b = b.resize((b.width // step, b.height // step), Image.NEAREST)
    return ImageChops.difference(a, b)


def cap_height(image, box):
    """The height in pixels of the text in a box: the rows with a pixel brighter than the box's
    background by more than half the text's contrast."""
    x, y, w, h = box
    grey = image.crop((x, y, x + w, y + h)).convert("L")
    values = list(grey.getdata())
    background = sorted(values)[len(values) // 2]
    threshold = background + (max(values) - background) / 2
    rows = [row for row in range(h) if any(values[row * w + col] > threshold for col in range(w))]
    return rows[-1] - rows[0] + 1 if rows else 0


def grab_editor(reference, output_dir):
    x, y, w, h = window_geometry("Tindral")
    if w < reference.width or h < reference.height:
        raise SystemExit(f"the window ({w}x{h}) is smaller than the editor ({reference.width}x{reference.height})")
    window = ImageGrab.grab(xdisplay=None).convert("RGB").crop((x, y, x + w, y + h))
    window.save(os.path.join(output_dir, "standalone-window.png"))

    def score(dx, dy):
        part = window.crop((dx, dy, dx + reference.width, dy + reference.height))
        return sum(ImageStat.Stat(difference(part, reference, 8)).mean)

    dx, dy = min(((dx, dy) for dx in range(w - reference.width + 1) for dy in range(h - reference.height + 1)),
                 key=lambda place: score(*place))
    print(f"editor at +{dx}+{dy} in the {w}x{h} window")
    return window.crop((dx, dy, dx + reference.width, dy + reference.height))


def main():
    mean_limit, share_limit = float(sys.argv[1]), float(sys.argv[2])
    output_dir = sys.argv[3]
    failed = False
    for arg in sys.argv[4:]:
        page, pictures = arg.split("=", 1)
        reference_path, _, windows_path = pictures.partition(",")
        reference = Image.open(reference_path).convert("RGB")
        editor = Image.open(windows_path).convert("RGB") if windows_path else grab_editor(reference, output_dir)
        if editor.size != reference.size:
            raise SystemExit(f"{page}: the Windows picture is {editor.size}, the Linux one {reference.size}")
        source = "drawn by the Windows editor tests" if windows_path else "from the app's window"

        output = os.path.join(output_dir, f"standalone-{page}.png")
        editor.save(output)
        diff = difference(editor, reference)
        diff.save(output.replace(".png", "-difference.png"))

        mean = sum(ImageStat.Stat(diff).mean) / 3
        visible = sum(1 for pixel in diff.getdata() if max(pixel) > 48) / (reference.width * reference.height)
        caption, box = CAPTIONS[page]
        caps = cap_height(editor, box), cap_height(reference, box)
        print(f"{page} ({source}): mean difference {mean:.3f} (limit {mean_limit}), {visible:.2%} of pixels differ "
              f"visibly (limit {share_limit:.2%}); \"{caption}\" is {caps[0]} px tall, {caps[1]} px on Linux")
        if mean > mean_limit or visible > share_limit or abs(caps[0] - caps[1]) > 1 or 0 in caps:
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
