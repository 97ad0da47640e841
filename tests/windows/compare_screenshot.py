#!/usr/bin/env python3
"""Grabs the standalone app's window from the X display and compares its editor with a reference.

    compare_screenshot.py REFERENCE.png OUTPUT.png [MEAN_LIMIT] [SHARE_LIMIT]

The window is the top-level window named "Tindral"; the editor (the reference's size) sits at its
bottom, below the app's own bar, and is found by trying every place it fits. Writes the editor's
picture to OUTPUT.png and a difference picture beside it, prints the mean absolute difference
(0..255 per channel) and the share of pixels that differ visibly (by more than 48 in a channel),
and exits 1 when either is over its limit.
"""
import re
import subprocess
import sys

from PIL import Image, ImageChops, ImageGrab, ImageStat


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


def main():
    reference_path, output_path = sys.argv[1:3]
    mean_limit = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    share_limit = float(sys.argv[4]) if len(sys.argv) > 4 else 0.10
    reference = Image.open(reference_path).convert("RGB")
    x, y, w, h = window_geometry("Tindral")
    screen = ImageGrab.grab(xdisplay=None).convert("RGB")
    window = screen.crop((x, y, x + w, y + h))
    window.save(output_path.replace(".png", "-window.png"))
    if w < reference.width or h < reference.height:
        raise SystemExit(f"the window ({w}x{h}) is smaller than the editor ({reference.width}x{reference.height})")

    def score(dx, dy):
        part = window.crop((dx, dy, dx + reference.width, dy + reference.height))
        return sum(ImageStat.Stat(difference(part, reference, 8)).mean)

    best = min(((dx, dy) for dx in range(w - reference.width + 1) for dy in range(h - reference.height + 1)),
               key=lambda at: score(*at))
    editor = window.crop((best[0], best[1], best[0] + reference.width, best[1] + reference.height))
    editor.save(output_path)
    diff = difference(editor, reference)
    diff.save(output_path.replace(".png", "-difference.png"))

    mean = sum(ImageStat.Stat(diff).mean) / 3
    visible = sum(1 for pixel in diff.getdata() if max(pixel) > 48) / (reference.width * reference.height)
    print(f"editor at +{best[0]}+{best[1]} in the {w}x{h} window: mean difference {mean:.2f} (limit {mean_limit}), "
          f"{visible:.1%} of pixels differ visibly (limit {share_limit:.0%})")
    return 0 if mean <= mean_limit and visible <= share_limit else 1


if __name__ == "__main__":
    sys.exit(main())
