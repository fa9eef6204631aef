#!/usr/bin/env python3
"""Writes the built-in style sheets from tools/style/looks.json.

Each look becomes mapengine/render/style/sheets/<look>.style.gz: the binary
sheet the engine's style cache reads, gzip-compressed as it is handed to the
engine. The output is deterministic (no time stamp in the gzip header), so
re-running the generator on an unchanged source changes nothing.

    tools/gen_style_sheets.py [--source tools/style/looks.json] [--out DIR]
"""

import argparse
import copy
import gzip
import json
import os
import struct
import sys

KINDS = {"poi": 0, "line": 1, "region": 2, "building": 3, "guideboard": 4}
LINE_TYPES = {"thin": 1, "wide": 2, "dash": 3}
POI_FLAGS = {"selectable": 0x80, "always": 0x40, "upright": 0x20}


def colour(text):
    t = text.lstrip("#")
    if len(t) == 6:
        t = "FF" + t
    if len(t) != 8:
        raise ValueError("colour %r is neither #RRGGBB nor #AARRGGBB" % text)
    return int(t, 16)


def levels(span):
    lo, hi = span
    if not 0 <= lo <= hi <= 20:
        raise ValueError("levels %r outside 0..20" % (span,))
    return list(range(lo, hi + 1))


def item_body(kind, item, look):
    if kind == "region":
        return struct.pack("<BI", item.get("flag", 0), colour(item["fill"]))
    if kind == "building":
        return struct.pack("<IIIIB", colour(item["roof"]), colour(item["outline"]), colour(item["wall2"]),
                           colour(item["wall1"]), item.get("flag", 255))
    if kind == "line":
        scale = look.get("width_scale", 1.0)
        ftype, fwidth, fcol = item["front"]
        btype, bwidth, bcol = item["back"]
        name = item.get("name", [0])
        font = name[0]
        ncol = colour(name[1]) if len(name) > 1 else 0
        nhalo = colour(name[2]) if len(name) > 2 else 0
        w = lambda v: min(255, int(round(v * scale)))
        body = struct.pack("<BBBBBIIII", LINE_TYPES[ftype], w(fwidth), LINE_TYPES[btype], w(bwidth), font,
                           colour(fcol), colour(bcol), ncol, nhalo)
        if "extra" in item:
            body += struct.pack("<iii", *item["extra"])
        return body
    if kind == "poi":
        flags = 0
        for f in item.get("flags", []):
            flags |= POI_FLAGS[f]
        body = struct.pack("<BBHIIIB", item["display"], item["font"], item["icon"], colour(item["text"]),
                           colour(item["halo"]), colour(item["box"]), flags)
        if "scale" in item:
            body += struct.pack("<I", item["scale"])
        return body
    if kind == "guideboard":
        return struct.pack("<BIIH", item["v1"], item["v2"], item["v3"], item["v4"])
    raise ValueError("unknown kind %r" % kind)


def encode_sheet(records, look):
    out = bytearray(b"VXSTYLE\0")
    out += struct.pack("<I", len(records))
    for rec in records:
        kind = rec["kind"]
        items = bytearray()
        for item in rec["items"]:
            lv = levels(item["levels"])
            payload = struct.pack("<B", len(lv)) + bytes(lv) + struct.pack("<H", item["order"])
            payload += item_body(kind, item, look)
            items += struct.pack("<I", len(payload)) + payload
        body = struct.pack("<iiBH", rec["key"][0], rec["key"][1], KINDS[kind], len(rec["items"])) + items
        out += struct.pack("<I", len(body)) + body
    return bytes(out)


def recolour(value, mapping):
    if isinstance(value, str) and value.startswith("#"):
        key = value.upper()
        for k, v in mapping.items():
            if k.upper() == key:
                return v
        return value
    if isinstance(value, list):
        return [recolour(v, mapping) for v in value]
    if isinstance(value, dict):
        return {k: recolour(v, mapping) for k, v in value.items()}
    return value


def resolve(looks, name):
    look = looks[name]
    if "inherit" not in look:
        return look["records"], look
    records, _ = resolve(looks, look["inherit"])
    records = recolour(copy.deepcopy(records), look.get("colors", {}))
    if "text_halo" in look:
        for rec in records:
            for item in rec["items"]:
                if "halo" in item:
                    item["halo"] = look["text_halo"]
                if rec["kind"] == "line" and len(item.get("name", [])) > 2:
                    item["name"][2] = look["text_halo"]
    return records, look


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", default=os.path.join(here, "style", "looks.json"))
    ap.add_argument("--out", default=os.path.join(root, "mapengine", "render", "style", "sheets"))
    args = ap.parse_args()
    with open(args.source, encoding="utf-8") as f:
        source = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    for name in sorted(source["looks"]):
        records, look = resolve(source["looks"], name)
        sheet = encode_sheet(records, look)
        path = os.path.join(args.out, name + ".style.gz")
        with open(path, "wb") as f:
            f.write(gzip.compress(sheet, compresslevel=9, mtime=0))
        print("%s: %d records, %d bytes" % (os.path.relpath(path, root), len(records), len(sheet)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
