#!/usr/bin/env python3
"""Writes the seed files of fuzz_store_open: the two template images and a player
table with records, laid out from the file format's tables."""
import pathlib
import struct

OUT = pathlib.Path(__file__).parent / "seeds" / "fuzz_store_open"


def image(creation, count, next_id, fields, records):
    length = 4 + sum(w for _, _, w in fields)
    out = bytearray(b"WEDB" + struct.pack("<I", 65536) + creation + struct.pack("<iii", count, next_id, length))
    out += bytes(112 - len(out))
    out += struct.pack("<i", len(fields))
    offset = 4
    for name, code, width in fields:
        d = name.encode("gbk").ljust(20, b"\0") + struct.pack("<iii", code, offset, width if code == 10 else 0)
        out += d + bytes(40)
        offset += width
    for record in records:
        out += record
    return bytes(out)


def player(rid, qq, marks, remark):
    return struct.pack("<ii", rid, qq) + bytes(marks) + remark.encode("gbk").ljust(50, b"\0")[:50]


PLAYER_FIELDS = [("QQ号码", 3, 4)] + [(n, 7, 1) for n in ("第一轮", "第二轮", "第三轮", "第四轮", "第五轮")] + [("备注", 10, 50)]
MATCH_TIME = bytes([0x7C, 0xE8, 0xA9, 0x00, 0xCC, 0x30, 0xE3, 0x40])
CATALOGUE_TIME = bytes([0x3F, 0xD3, 0x11, 0xFB, 0xB8, 0x30, 0xE3, 0x40])

OUT.mkdir(parents=True, exist_ok=True)
(OUT / "match-template.edb").write_bytes(image(MATCH_TIME, 0, 3, PLAYER_FIELDS, []))
(OUT / "catalogue-template.edb").write_bytes(
    image(CATALOGUE_TIME, 1, 14, [("历史比赛", 10, 20)], [struct.pack("<i", 13) + "2007年8月".encode("gbk").ljust(20, b"\0")]))
players = [player(3 + i, 10000 + i, [1, i % 2, 0, 0, 0], "备注%d" % i) for i in range(5)]
players[2] = struct.pack("<i", -5) + players[2][4:]  # one marked deleted
(OUT / "players.edb").write_bytes(image(MATCH_TIME, 5, 8, PLAYER_FIELDS, players))
