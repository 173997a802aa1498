#!/usr/bin/python3
"""Draws the documentation site's icon font and its two page icons into web/didavod/.

Usage: draw-doc-icons.py [WEB_DIR]   (default: the web/ folder beside this script's folder)

The glyphs are simple geometric drawings made here (no outside artwork). One design is written as
TrueType (dv-icons.ttf), OpenType with PostScript outlines (dv-icons.otf), WOFF and WOFF2 (both
from the TrueType build), Embedded OpenType (dv-icons.eot, the TrueType bytes behind an EOT
header) and an SVG font (dv-icons.svg); the page icons are favicon.svg and favicon.png. Each
glyph sits at a code point of the Private Use Area, listed in GLYPHS and used by didavod.css.
Needs fontTools and brotli (Debian packages python3-fonttools, python3-brotli). The output is the
same on every run.
"""
import io
import math
import os
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

FAMILY = "Didavod Icons"
EM = 1000
ASCENT, DESCENT = 850, -150
WIDTH = 1000


# ---- drawing helpers: every outline is made of straight lines and quadratic arcs, which both the
# TrueType and the PostScript pens take.

def poly(pen, pts):
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def circle(pen, cx, cy, r, clockwise=True):
    # Eight quadratic segments; the off-curve points lie on the octagon circumscribing the circle.
    k = r / math.cos(math.pi / 8)
    steps = range(8) if clockwise else range(8, 0, -1)
    sign = -1 if clockwise else 1
    on = lambda i: (round(cx + r * math.cos(sign * i * math.pi / 4)), round(cy + r * math.sin(sign * i * math.pi / 4)))
    off = lambda i: (round(cx + k * math.cos(sign * (i + 0.5) * math.pi / 4)),
                     round(cy + k * math.sin(sign * (i + 0.5) * math.pi / 4)))
    pen.moveTo(on(0))
    for i in range(8):
        pen.qCurveTo(off(i), on(i + 1))
    pen.closePath()


def rect(pen, x0, y0, x1, y1):
    poly(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def ring(pen, cx, cy, r_out, r_in):
    circle(pen, cx, cy, r_out, clockwise=True)
    circle(pen, cx, cy, r_in, clockwise=False)


def bar(pen, x0, y0, x1, y1, w):
    # A straight stroke of width w from (x0, y0) to (x1, y1).
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    ox, oy = -dy / n * w / 2, dx / n * w / 2
    poly(pen, [(round(x0 + ox), round(y0 + oy)), (round(x1 + ox), round(y1 + oy)),
               (round(x1 - ox), round(y1 - oy)), (round(x0 - ox), round(y0 - oy))])


# ---- the glyphs (centre of the drawing area at 500, 350)

def g_search(pen):
    ring(pen, 420, 430, 250, 170)
    bar(pen, 600, 250, 830, 20, 110)


def g_sun(pen):
    circle(pen, 500, 350, 170)
    for i in range(8):
        a = i * math.pi / 4
        bar(pen, 500 + 240 * math.cos(a), 350 + 240 * math.sin(a), 500 + 370 * math.cos(a), 350 + 370 * math.sin(a), 80)


def g_moon(pen):
    # A crescent: the outer arc of one circle, back along the arc of a second circle set off from it.
    pts = []
    for i in range(0, 33):
        a = math.pi / 2 + i * math.pi / 32 * 1.75 + 0.28
        pts.append((round(520 + 360 * math.cos(a)), round(350 + 360 * math.sin(a))))
    first, last = pts[0], pts[-1]
    cx, cy, r = 680, 470, 300
    a0, a1 = math.atan2(last[1] - cy, last[0] - cx), math.atan2(first[1] - cy, first[0] - cx)
    if a1 < a0:
        a1 += 2 * math.pi
    back = [(round(cx + r * math.cos(a0 + (a1 - a0) * j / 24)), round(cy + r * math.sin(a0 + (a1 - a0) * j / 24)))
            for j in range(1, 24)]
    poly(pen, pts + back)


def g_arrow_left(pen):
    poly(pen, [(120, 350), (450, 680), (450, 450), (880, 450), (880, 250), (450, 250), (450, 20)])


def g_arrow_right(pen):
    poly(pen, [(880, 350), (550, 20), (550, 250), (120, 250), (120, 450), (550, 450), (550, 680)])


def g_book(pen):
    poly(pen, [(80, 0), (80, 700), (300, 700), (470, 640), (470, -40), (300, 30)])
    poly(pen, [(920, 0), (700, 30), (530, -40), (530, 640), (700, 700), (920, 700)])


def g_note(pen):
    ring(pen, 500, 350, 400, 320)
    rect(pen, 455, 130, 545, 420)
    circle(pen, 500, 530, 60)


def g_link(pen):
    # Two rounded links of a chain, crossed by the bar that joins them.
    for cx in (330, 670):
        ring(pen, cx, 350, 230, 150)
    rect(pen, 380, 310, 620, 390)


GLYPHS = [
    ("search", 0xE001, g_search),
    ("sun", 0xE002, g_sun),
    ("moon", 0xE003, g_moon),
    ("arrow-left", 0xE004, g_arrow_left),
    ("arrow-right", 0xE005, g_arrow_right),
    ("book", 0xE006, g_book),
    ("note", 0xE007, g_note),
    ("link", 0xE008, g_link),
]


def notdef(pen):
    rect(pen, 100, 0, 900, 700)
    poly(pen, [(180, 80), (820, 80), (820, 620), (180, 620)])


def names():
    return {"familyName": FAMILY, "styleName": "Regular", "uniqueFontIdentifier": FAMILY + " Regular 1.0",
            "fullName": FAMILY, "psName": "DidavodIcons-Regular", "version": "Version 1.000",
            "copyright": "Drawn for the OMBRIX documentation by scripts/draw-doc-icons.py"}


def build(cff):
    order = [".notdef", "space"] + [n for n, _, _ in GLYPHS]
    fb = FontBuilder(EM, isTTF=not cff)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", **{cp: n for n, cp, _ in GLYPHS}})
    drawings = {".notdef": notdef, "space": None, **{n: f for n, _, f in GLYPHS}}
    outlines, metrics = {}, {}
    for name in order:
        rec = RecordingPen()
        if drawings[name]:
            drawings[name](rec)
        box = BoundsPen(None)
        rec.replay(box)
        metrics[name] = (WIDTH, box.bounds[0] if box.bounds else 0)
        if cff:
            pen = T2CharStringPen(WIDTH, None)
            rec.replay(pen)
            outlines[name] = pen.getCharString()
        else:
            pen = TTGlyphPen(None)
            rec.replay(pen)
            outlines[name] = pen.glyph()
    if cff:
        fb.setupCFF(names()["psName"], {"FullName": FAMILY, "FamilyName": FAMILY}, outlines, {})
    else:
        fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable(names())
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=-DESCENT, fsType=0, achVendID="OMBX")
    fb.setupPost()
    fb.font["head"].created = fb.font["head"].modified = 0x7C25B080  # a fixed date: the same bytes each run
    fb.font.recalcTimestamp = False
    return fb.font


def save(font, flavor=None):
    out = io.BytesIO()
    font.flavor = flavor
    font.save(out, reorderTables=True)
    return out.getvalue()


def utf16(text):
    return text.encode("utf-16-le")


def eot(ttf_bytes, font):
    # Embedded OpenType, version 0x00020001, with the font data uncompressed and unencrypted.
    os2, head = font["OS/2"], font["head"]
    panose = os2.panose
    panose_bytes = bytes([panose.bFamilyType, panose.bSerifStyle, panose.bWeight, panose.bProportion,
                          panose.bContrast, panose.bStrokeVariation, panose.bArmStyle, panose.bLetterForm,
                          panose.bMidline, panose.bXHeight])
    n = names()
    strings = b""
    for s in (n["familyName"], n["styleName"], n["version"], n["fullName"]):
        strings += struct.pack("<H", 0) + struct.pack("<H", len(utf16(s))) + utf16(s)
    strings += struct.pack("<H", 0) + struct.pack("<H", 0)  # no root string: any page may use it
    body = (struct.pack("<L", len(ttf_bytes)) + struct.pack("<L", 0x00020001) + struct.pack("<L", 0) + panose_bytes +
            struct.pack("<BB", 1, 0) + struct.pack("<L", os2.usWeightClass) + struct.pack("<H", 0) +
            struct.pack("<H", 0x504C) +
            struct.pack("<LLLL", os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4) +
            struct.pack("<LL", os2.ulCodePageRange1, os2.ulCodePageRange2) +
            struct.pack("<L", head.checkSumAdjustment) + struct.pack("<LLLL", 0, 0, 0, 0) + strings)
    total = 4 + len(body) + len(ttf_bytes)
    return struct.pack("<L", total) + body + ttf_bytes


def svg_font(font):
    glyph_set = font.getGlyphSet()
    rows = []
    for name, cp, _ in GLYPHS:
        pen = SVGPathPen(glyph_set)
        glyph_set[name].draw(pen)
        rows.append('    <glyph glyph-name="%s" unicode="&#x%X;" horiz-adv-x="%d" d="%s"/>' % (name, cp, WIDTH, pen.getCommands()))
    return ("<?xml version=\"1.0\" standalone=\"no\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
            "<metadata>%s</metadata>\n"
            "<defs>\n  <font id=\"dv-icons\" horiz-adv-x=\"%d\">\n"
            "    <font-face font-family=\"%s\" font-weight=\"400\" units-per-em=\"%d\" ascent=\"%d\" descent=\"%d\"/>\n"
            "    <missing-glyph horiz-adv-x=\"%d\"/>\n"
            "    <glyph glyph-name=\"space\" unicode=\" \" horiz-adv-x=\"%d\"/>\n%s\n  </font>\n</defs>\n</svg>\n"
            % (names()["copyright"], WIDTH, FAMILY, EM, ASCENT, DESCENT, WIDTH, WIDTH, "\n".join(rows)))


def favicon_svg():
    # The book glyph in the site's lime on the dark ground, drawn with y down.
    rec = RecordingPen()
    g_book(rec)
    pen = SVGPathPen(None)
    rec.replay(pen)
    return ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
            "<rect width=\"64\" height=\"64\" rx=\"14\" fill=\"#0d1117\"/>"
            "<g transform=\"translate(8 50) scale(0.048 -0.048)\" fill=\"#c6f432\"><path d=\"%s\"/></g></svg>\n"
            % pen.getCommands())


def flatten(rec, steps=8):
    # The recorded outline as closed polygons; each quadratic segment cut into `steps` lines.
    polys, cur = [], []
    for op, args in rec.value:
        if op == "moveTo":
            cur = [args[0]]
        elif op == "lineTo":
            cur.append(args[0])
        elif op == "qCurveTo":
            (cx, cy), (x1, y1) = args
            x0, y0 = cur[-1]
            for i in range(1, steps + 1):
                t = i / steps
                cur.append(((1 - t) ** 2 * x0 + 2 * t * (1 - t) * cx + t * t * x1,
                            (1 - t) ** 2 * y0 + 2 * t * (1 - t) * cy + t * t * y1))
        elif op == "closePath":
            polys.append(cur)
    return polys


def favicon_png(size=64, samples=4):
    # The same picture as favicon.svg, filled by non-zero winding with samples x samples points per
    # pixel, as an 8-bit RGBA PNG.
    rec = RecordingPen()
    g_book(rec)
    polys = flatten(rec)
    ground, ink = (0x0D, 0x11, 0x17), (0xC6, 0xF4, 0x32)
    radius = 14 * size / 64

    def winding(x, y):
        w = 0
        for pts in polys:
            for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
                if (y0 <= y) != (y1 <= y):
                    if x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                        w += 1 if y1 > y0 else -1
        return w

    def inside_ground(px, py):
        # The rounded square of the ground.
        qx = max(abs(px - size / 2) - (size / 2 - radius), 0)
        qy = max(abs(py - size / 2) - (size / 2 - radius), 0)
        return qx * qx + qy * qy <= radius * radius

    rows = b""
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            g = k = 0
            for sy in range(samples):
                for sx in range(samples):
                    px, py = x + (sx + 0.5) / samples, y + (sy + 0.5) / samples
                    if not inside_ground(px, py):
                        continue
                    g += 1
                    # favicon.svg: translate(8 50) scale(0.048 -0.048), on a 64 unit square.
                    fx, fy = (px * 64 / size - 8) / 0.048, (50 - py * 64 / size) / 0.048
                    if winding(fx, fy) != 0:
                        k += 1
            n = samples * samples
            colour = [round((ground[i] * (g - k) + ink[i] * k) / g) if g else 0 for i in range(3)]
            row += bytes(colour + [round(255 * g / n)])
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">L", len(data)) + kind + data + struct.pack(">L", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">LLBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    web = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web")
    out = os.path.join(web, "didavod")
    ttf = build(cff=False)
    ttf_bytes = save(ttf)
    files = {
        "dv-icons.ttf": ttf_bytes,
        "dv-icons.otf": save(build(cff=True)),
        "dv-icons.woff": save(TTFont(io.BytesIO(ttf_bytes), recalcTimestamp=False), "woff"),
        "dv-icons.woff2": save(TTFont(io.BytesIO(ttf_bytes), recalcTimestamp=False), "woff2"),
        "dv-icons.eot": eot(ttf_bytes, TTFont(io.BytesIO(ttf_bytes), recalcTimestamp=False)),
        "dv-icons.svg": svg_font(TTFont(io.BytesIO(ttf_bytes), recalcTimestamp=False)).encode(),
        "favicon.svg": favicon_svg().encode(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "favicon.png"), "wb") as f:
        f.write(favicon_png())

if __name__ == "__main__":
    main()
