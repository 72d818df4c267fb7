#!/usr/bin/env python3
"""Writes display_width_table.h, the columns of the code points that do not
take one, from the Unicode Character Database.

    python3 src/check/make_display_width_table.py [UCD_FOLDER] > src/check/display_width_table.h

UCD_FOLDER holds EastAsianWidth.txt and extracted/DerivedGeneralCategory.txt
of one Unicode version; Debian's package unicode-data puts them in
/usr/share/unicode, the default. The table is committed, so that a build
needs neither the files nor Python.

Two columns: East_Asian_Width Wide or Fullwidth, with the unassigned code
points that UAX #11 gives those by default. No column: nonspacing and
enclosing marks (Mn, Me), format characters (Cf) but the soft hyphen, which
a terminal shows as a hyphen, and the Hangul Jamo vowels and final
consonants, which join the leading consonant before them into one syllable.
Where both apply, as to the ideographic tone marks, no column wins: a mark
never takes a place of its own. Every other code point takes one.
"""

import os
import re
import sys

# The defaults UAX #11 gives unassigned code points in these blocks and planes;
# later versions of the file state them as @missing lines too.
WIDE_BY_DEFAULT = [
    (0x3400, 0x4DBF),
    (0x4E00, 0x9FFF),
    (0xF900, 0xFAFF),
    (0x20000, 0x2FFFD),
    (0x30000, 0x3FFFD),
]
ZERO_WIDTH_CATEGORIES = {"Mn", "Me", "Cf"}
SOFT_HYPHEN = 0x00AD
HANGUL_JAMO_VOWELS_AND_FINALS = [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]

RANGE_LINE = re.compile(r"^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*(\w+)")
MISSING_LINE = re.compile(r"^#\s*@missing:\s*([0-9A-F]{4,6})\.\.([0-9A-F]{4,6})\s*;\s*(\w+)")
VERSION_LINE = re.compile(r"^#\s*\w+-(\d+\.\d+\.\d+)\.txt")


def read_property(path, missing_too):
    """The file's Unicode version, and its (first, last, value) ranges in
    the order given: @missing defaults first, where asked, then the data."""
    version = None
    defaults = []
    ranges = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if version is None:
                found = VERSION_LINE.match(line)
                if found:
                    version = found.group(1)
            missing = MISSING_LINE.match(line)
            if missing and missing_too:
                defaults.append((int(missing.group(1), 16), int(missing.group(2), 16),
                                 missing.group(3)))
                continue
            found = RANGE_LINE.match(line)
            if found:
                first = int(found.group(1), 16)
                last = int(found.group(2), 16) if found.group(2) else first
                ranges.append((first, last, found.group(3)))
    if version is None:
        sys.exit(f"{path}: no version line")
    return version, defaults + ranges


def columns_of_every_code_point(folder):
    width_version, widths = read_property(os.path.join(folder, "EastAsianWidth.txt"), True)
    category_version, categories = read_property(
        os.path.join(folder, "extracted", "DerivedGeneralCategory.txt"), False)
    if width_version != category_version:
        sys.exit(f"EastAsianWidth.txt is of Unicode {width_version}, "
                 f"DerivedGeneralCategory.txt of {category_version}")
    columns = bytearray([1]) * 0x110000
    for first, last in WIDE_BY_DEFAULT:
        columns[first:last + 1] = bytes([2]) * (last - first + 1)
    # Later lines, explicit ones after the defaults, win.
    for first, last, value in widths:
        width = 2 if value in ("W", "F") else 1
        columns[first:last + 1] = bytes([width]) * (last - first + 1)
    for first, last, category in categories:
        if category in ZERO_WIDTH_CATEGORIES:
            columns[first:last + 1] = bytes(last - first + 1)
    for first, last in HANGUL_JAMO_VOWELS_AND_FINALS:
        columns[first:last + 1] = bytes(last - first + 1)
    columns[SOFT_HYPHEN] = 1
    return width_version, columns


def ranges_not_of_one_column(columns):
    ranges = []
    start = None
    for code_point in range(len(columns) + 1):
        width = columns[code_point] if code_point < len(columns) else 1
        if start is not None and width != columns[start]:
            ranges.append((start, code_point - 1, columns[start]))
            start = None
        if start is None and width != 1:
            start = code_point
    return ranges


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    version, columns = columns_of_every_code_point(folder)
    ranges = ranges_not_of_one_column(columns)
    out = sys.stdout
    out.write(f"// The code points that take no column or two, from Unicode {version}.\n")
    out.write("// Made by make_display_width_table.py beside it; do not edit.\n")
    out.write("#ifndef DIRBAKE_CHECK_DISPLAY_WIDTH_TABLE_H\n")
    out.write("#define DIRBAKE_CHECK_DISPLAY_WIDTH_TABLE_H\n\n")
    out.write("namespace dirbake {\n\n")
    out.write("struct display_width_range {\n")
    out.write("  char32_t first;\n  char32_t last;\n  unsigned char columns;\n};\n\n")
    out.write(f'constexpr const char* display_width_unicode_version = "{version}";\n\n')
    out.write("// In order, none touching another of the same width; every code point\n")
    out.write("// outside them takes one column.\n")
    out.write("// clang-format off\n")
    out.write("constexpr display_width_range display_width_ranges[] = {\n")
    for first, last, width in ranges:
        out.write(f"    {{0x{first:04x}, 0x{last:04x}, {width}}},\n")
    out.write("};\n")
    out.write("// clang-format on\n\n")
    out.write("}  // namespace dirbake\n\n")
    out.write("#endif  // DIRBAKE_CHECK_DISPLAY_WIDTH_TABLE_H\n")


if __name__ == "__main__":
    main()
