#!/usr/bin/env python3
"""Outside judge of the custody bundle: cbor2 decodes it, each block encodes back to its
own bytes (shortest heads), and an independent CRC-16/X-25 over each block with its CRC
bytes zeroed matches the stored CRC (high byte first)."""
import sys

import cbor2


def crc16_x25(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def payload():
    tag = b"BPv7-ZM6G-CUSTODY:"
    return tag + bytes((165 + 37 * i) % 256 for i in range(len(tag), 64))


def fail(message):
    print(message)
    return 1


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:1] != b"\x9f" or raw[-1:] != b"\xff":
        return fail("not an indefinite-length array")
    blocks = cbor2.loads(raw)
    if len(blocks) != 4:
        return fail(f"{len(blocks)} blocks")
    primary, hop, age, body = blocks
    expected_primary = [7, 4, 1, [2, [44, 1]], [2, [19, 1]], [2, [19, 1]], [1796450000000, 7], 3600000]
    if primary[:8] != expected_primary or len(primary) != 9:
        return fail(f"primary block {primary!r}")
    if hop != [10, 2, 0, 0, bytes.fromhex("821001")]:
        return fail(f"hop-count block {hop!r}")
    if cbor2.loads(hop[4]) != [16, 1]:
        return fail("hop limit and count")
    if age != [7, 3, 0, 0, bytes.fromhex("1a00075300")]:
        return fail(f"bundle-age block {age!r}")
    if cbor2.loads(age[4]) != 480000:
        return fail("bundle age")
    if body[:5] != [1, 1, 0, 1, payload()] or len(body) != 6:
        return fail(f"payload block {body!r}")
    encoded = [cbor2.dumps(block) for block in blocks]
    if b"\x9f" + b"".join(encoded) + b"\xff" != raw:
        return fail("blocks do not encode back to the bundle's bytes")
    for name, block, data in (("primary", primary, encoded[0]), ("payload", body, encoded[3])):
        crc = block[-1]
        if not isinstance(crc, bytes) or len(crc) != 2:
            return fail(f"{name} CRC is not a 2-byte string")
        zeroed = data[:-2] + b"\x00\x00"
        if crc16_x25(zeroed) != int.from_bytes(crc, "big"):
            return fail(f"{name} CRC {crc.hex()} does not match {crc16_x25(zeroed):04x}")
    if crc16_x25(b"123456789") != 0x906E:
        return fail("the judge's own CRC is wrong")
    print(f"ok {len(raw)} {primary[8].hex()} {body[5].hex()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
