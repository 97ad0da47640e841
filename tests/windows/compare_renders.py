#!/usr/bin/env python3
"""Compares the Windows renderer's factory-preset renders with the Linux renderer's.

    compare_renders.py LIST LINUX_DIR WINDOWS_DIR [LIMIT]

LIST has one "NUMBER<TAB>FAMILY<TAB>NAME" line per preset; each preset's render is NUMBER.wav
in both folders (32-bit float WAV). Prints the largest absolute sample difference per preset
family and overall, and exits 1 when a render is missing, differs in length or format, or
differs by more than LIMIT (default 1e-4) anywhere.
"""
import array
import struct
import sys


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    fmt, samples, at = None, None, 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[3] != 32:
        raise ValueError(f"{path}: not a 32-bit float WAV ({fmt})")
    return fmt, samples


def main():
    listing, linux_dir, windows_dir = sys.argv[1:4]
    limit = float(sys.argv[4]) if len(sys.argv) > 4 else 1e-4
    families, failures, overall = {}, [], 0.0
    with open(listing, encoding="utf-8") as f:
        presets = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for number, family, name in presets:
        try:
            linux_fmt, linux = read_float_wav(f"{linux_dir}/{number}.wav")
            windows_fmt, windows = read_float_wav(f"{windows_dir}/{number}.wav")
        except (OSError, ValueError) as e:
            failures.append(f"{name}: {e}")
            continue
        if linux_fmt != windows_fmt or len(linux) != len(windows):
            failures.append(f"{name}: format or length differs ({linux_fmt}, {len(linux)} vs {windows_fmt}, {len(windows)})")
            continue
        difference = max((abs(a - b) for a, b in zip(linux, windows)), default=0.0)
        count, worst, worst_name = families.get(family, (0, 0.0, ""))
        families[family] = (count + 1, max(worst, difference), worst_name if worst >= difference else name)
        overall = max(overall, difference)
        if not difference <= limit:
            failures.append(f"{name}: largest difference {difference:.3g} > {limit:g}")

    print(f"{'family':<28} presets  largest |Windows - Linux|")
    for family, (count, worst, worst_name) in families.items():
        print(f"{family:<28} {count:>7}  {worst:.3g}" + (f" ({worst_name})" if worst > 0 else ""))
    print(f"{'all':<28} {sum(c for c, _, _ in families.values()):>7}  {overall:.3g}  (limit {limit:g})")
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
