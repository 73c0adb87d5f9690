"""Copies a TrueType font with its family renamed, so that a test can make
a family of a given name exist: rename_font_family.py SOURCE TARGET FAMILY."""

import sys

from fontTools.ttLib import TTFont


def main() -> int:
    source, target, family = sys.argv[1:4]
    font = TTFont(source)
    names = font["name"]
    # Only the Windows records take any Unicode name.
    names.names = [record for record in names.names if record.platformID == 3]
    for record in names.names:
        if record.nameID in (1, 4, 16):
            record.string = family
        elif record.nameID == 6:
            record.string = "RenamedForTest"
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
