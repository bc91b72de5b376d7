#!/usr/bin/env python3
"""Outside judge of the space-astro FITS header: astropy parses the LF-joined cards,
verifies each card strictly and checks its keyword, value and comment."""
import sys

from astropy.io import fits

EXPECTED = [
    ("SIMPLE", True),
    ("BITPIX", -32),
    ("NAXIS", 1),
    ("NAXIS1", 32),
    ("RESTFREQ", 1420405752.0),
    ("OBSERVER", "ZORVIK-RUZA"),
]


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("ascii")
    header = fits.Header.fromstring(text, sep="\n")
    cards = list(header.cards)
    if len(cards) != len(EXPECTED):
        print(f"expected {len(EXPECTED)} cards, got {len(cards)}: {[c.keyword for c in cards]}")
        return 1
    for card, (keyword, value) in zip(cards, EXPECTED):
        card.verify("exception")
        if card.keyword != keyword:
            print(f"keyword {card.keyword!r}, expected {keyword!r}")
            return 1
        if type(card.value) is not type(value) or card.value != value:
            print(f"{keyword}: value {card.value!r}, expected {value!r}")
            return 1
        if not card.comment:
            print(f"{keyword}: no comment")
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
