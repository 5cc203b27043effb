#!/usr/bin/python3
"""Draws the application's icon font, "Dorvane Icons", into app/common/qml/assets/dorvane-icons.ttf.

Every glyph sits in the private-use area at the code point the screens address it by. Glyphs are drawn on a
24-unit grid (y down, like most icon grids) from a few shapes: strokes with round ends, rings, filled and
cut-out rectangles and circles. Solid shapes are clockwise and cut-outs counter-clockwise, so the non-zero rule
of TrueType unites overlapping strokes and punches the cut-outs.

Needs python3-fonttools. Run again after changing a drawing:  scripts/make-icon-font.py
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1024
ASCENT, DESCENT = 896, -128   # the em box is [-128, 896]: a glyph fills it, centred in a line of `size` pixels
GRID = 24.0
STROKE = 1.7                  # line width in grid units


def to_font(x, y):
    return (round(x * UPM / GRID), round(ASCENT - y * UPM / GRID))


class Glyph:
    def __init__(self):
        self.contours = []   # (points in font units, is_hole)

    def _add(self, pts, hole):
        pts = [to_font(x, y) for x, y in pts]
        area = sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
                   for i in range(len(pts)))
        # y up: a clockwise contour has a negative signed area.
        if (area > 0) != hole:
            pts.reverse()
        self.contours.append(pts)
        return self

    # ---- shapes -------------------------------------------------------------------------------------------
    def poly(self, pts, hole=False):
        return self._add(list(pts), hole)

    def rect(self, x0, y0, x1, y1, hole=False):
        return self._add([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], hole)

    def rrect(self, x0, y0, x1, y1, r, hole=False):
        r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
        pts = []
        for cx, cy, a0 in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)):
            for i in range(7):
                a = math.radians(a0 + i * 15)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        return self._add(pts, hole)

    def circle(self, cx, cy, r, hole=False, steps=40):
        return self._add([(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
                          for i in range(steps)], hole)

    def ring(self, cx, cy, r, w=STROKE):
        self.circle(cx, cy, r + w / 2)
        return self.circle(cx, cy, r - w / 2, hole=True)

    def rrect_outline(self, x0, y0, x1, y1, r, w=STROKE):
        h = w / 2
        self.rrect(x0 - h, y0 - h, x1 + h, y1 + h, r + h)
        return self.rrect(x0 + h, y0 + h, x1 - h, y1 - h, max(r - h, 0.01), hole=True)

    def line(self, pts, w=STROKE, closed=False):
        """A stroke through `pts` with round ends and joins."""
        h = w / 2
        seq = list(pts) + ([pts[0]] if closed else [])
        for (xa, ya), (xb, yb) in zip(seq, seq[1:]):
            length = math.hypot(xb - xa, yb - ya) or 1
            nx, ny = -(yb - ya) / length * h, (xb - xa) / length * h
            self._add([(xa + nx, ya + ny), (xb + nx, yb + ny), (xb - nx, yb - ny), (xa - nx, ya - ny)], False)
        for x, y in seq:
            self.circle(x, y, h, steps=16)
        return self

    def arc(self, cx, cy, r, a0, a1, w=STROKE, steps=24):
        pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
                cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
        return self.line(pts, w)

    def draw(self, pen):
        for pts in self.contours:
            pen.moveTo(pts[0])
            for p in pts[1:]:
                pen.lineTo(p)
            pen.closePath()


# ---- the drawings ---------------------------------------------------------------------------------------------
def doc_outline(g, lines=True):
    g.line([(14, 3), (6, 3), (5, 4), (5, 20), (6, 21), (18, 21), (19, 20), (19, 8), (14, 3)], closed=False)
    g.line([(14, 3), (14, 8), (19, 8)])
    if lines:
        g.line([(8.5, 12.5), (15.5, 12.5)]).line([(8.5, 16.5), (13, 16.5)])
    return g


def doc_filled(g, cutouts=True):
    g.poly([(4.2, 3.2), (5.2, 2.2), (14.5, 2.2), (19.8, 7.5), (19.8, 20.8), (18.8, 21.8), (5.2, 21.8), (4.2, 20.8)])
    if cutouts:
        g.rect(8, 11.7, 16, 13.3, hole=True).rect(8, 15.7, 13.5, 17.3, hole=True)
    return g


def bubble(g):
    g.line([(4, 5), (20, 5), (20, 16), (11, 16), (7, 19.5), (7, 16), (4, 16)], closed=True)
    return g


def bubble_filled(g):
    g.poly([(3.2, 5), (4.2, 4), (19.8, 4), (20.8, 5), (20.8, 16), (19.8, 17), (11.3, 17), (6.2, 21), (6.2, 17),
            (4.2, 17), (3.2, 16)])
    return g


def magnifier(g, cx=10.5, cy=10.5, r=6):
    g.ring(cx, cy, r)
    d = r / math.sqrt(2)
    return g.line([(cx + d + 0.6, cy + d + 0.6), (20.5, 20.5)], w=STROKE * 1.15)


def briefcase(g, filled=False):
    g.line([(9, 7), (9, 4.5), (15, 4.5), (15, 7)])
    if filled:
        g.rrect(3, 6.2, 21, 20.5, 2.2)
        g.rect(3.5, 11.6, 20.5, 12.8, hole=True)
    else:
        g.rrect_outline(4, 7, 20, 19.5, 2)
        g.line([(4.5, 12.2), (19.5, 12.2)])
    return g


def grid(g, filled=False):
    for x, y in ((4, 4), (13.5, 4), (4, 13.5), (13.5, 13.5)):
        if filled:
            g.rrect(x - 0.6, y - 0.6, x + 7.1, y + 7.1, 1.8)
        else:
            g.rrect_outline(x, y, x + 6.5, y + 6.5, 1.5)
    return g


def scales(g):
    g.line([(12, 4), (12, 19)]).line([(5, 7), (19, 7)]).line([(8, 20), (16, 20)])
    g.line([(5, 7), (2.8, 13)]).line([(5, 7), (7.2, 13)]).arc(5, 13, 2.2, 0, 180)
    g.line([(19, 7), (16.8, 13)]).line([(19, 7), (21.2, 13)]).arc(19, 13, 2.2, 0, 180)
    return g


def person(g, filled=False):
    if filled:
        g.circle(12, 8, 4.2)
        g.poly([(4, 21), (4.6, 17.5), (7.5, 14.6), (12, 13.8), (16.5, 14.6), (19.4, 17.5), (20, 21)])
    else:
        g.ring(12, 8, 3.6)
        g.arc(12, 21, 7.5, 180, 360)
    return g


def clock(g):
    return g.ring(12, 12, 8.5).line([(12, 7.5), (12, 12), (15.5, 14)])


def plug(g):
    g.line([(9, 3.5), (9, 7.5)]).line([(15, 3.5), (15, 7.5)])
    g.poly([(6, 7.5), (18, 7.5), (18, 12), (14, 16), (10, 16), (6, 12)])
    return g.line([(12, 16), (12, 21)])


def chevron_down(g):
    return g.line([(7, 10), (12, 15), (17, 10)])


def chevron_right(g):
    return g.line([(10, 7), (15, 12), (10, 17)])


def cross(g):
    return g.line([(6.5, 6.5), (17.5, 17.5)]).line([(17.5, 6.5), (6.5, 17.5)])


def minus(g):
    return g.line([(5.5, 12), (18.5, 12)])


def plus(g):
    return g.line([(12, 5.5), (12, 18.5)]).line([(5.5, 12), (18.5, 12)])


def folder(g, filled=False):
    pts = [(3, 6), (4, 5), (9.5, 5), (11.5, 7.2), (20, 7.2), (21, 8.2), (21, 18), (20, 19), (4, 19), (3, 18)]
    return g.poly(pts) if filled else g.line(pts, closed=True)


def pencil(g):
    g.line([(5, 19), (5.6, 15.2), (15.5, 5.3), (18.7, 8.5), (8.8, 18.4), (5, 19)], closed=True)
    return g.line([(13.5, 7.3), (16.7, 10.5)])


def trash(g):
    g.line([(4.5, 6.5), (19.5, 6.5)]).line([(9.5, 6.5), (9.5, 4), (14.5, 4), (14.5, 6.5)])
    g.line([(6.5, 6.5), (7.5, 20), (16.5, 20), (17.5, 6.5)])
    return g.line([(10.3, 10.5), (10.3, 16)]).line([(13.7, 10.5), (13.7, 16)])


def dots(g):
    return g.circle(6, 12, 1.6).circle(12, 12, 1.6).circle(18, 12, 1.6)


def warning(g):
    g.poly([(12, 2.8), (22.3, 20.6), (1.7, 20.6)])
    g.rect(11.05, 8.5, 12.95, 14.8, hole=True)
    return g.circle(12, 17.4, 1.1, hole=True)


def crown(g):
    g.line([(4, 17), (3.5, 7.5), (8.5, 11.5), (12, 5), (15.5, 11.5), (20.5, 7.5), (20, 17)], closed=True)
    return g.line([(5, 20.5), (19, 20.5)])


def coin(g):
    g.ring(12, 12, 8.5)
    return g.poly([(12, 7), (16.2, 12), (12, 17), (7.8, 12)])


def headset(g):
    g.arc(12, 13, 7.5, 180, 360)
    g.rrect(3.6, 12.5, 7.6, 18.5, 1.5).rrect(16.4, 12.5, 20.4, 18.5, 1.5)
    return g.line([(18.4, 18.5), (18.4, 19.8), (14, 21)])


def logout(g):
    g.line([(10, 4), (5, 4), (5, 20), (10, 20)])
    return g.line([(10, 12), (20, 12)]).line([(16.5, 8.5), (20, 12), (16.5, 15.5)])


def refresh(g):
    g.arc(12, 12, 7.5, -60, 200)
    return g.line([(15.5, 3.8), (16.1, 5.5), (14.4, 7.3)]).line([(16.1, 5.5), (19.6, 4.6)])


def sidebar(g):
    g.rrect_outline(4, 5, 20, 19, 2.2)
    return g.line([(9.5, 5.5), (9.5, 18.5)])


def lightning(g):
    return g.poly([(13.5, 2.5), (5.5, 13.5), (11, 13.5), (10, 21.5), (18.5, 10), (13, 10)])


def star(g):
    pts = []
    for i in range(10):
        r = 9.5 if i % 2 == 0 else 4
        a = math.radians(-90 + i * 36)
        pts.append((12 + r * math.cos(a), 12.8 + r * math.sin(a)))
    return g.poly(pts)


def attach(g):
    return g.line([(16.5, 7), (8.8, 14.7), (8.8, 16.4), (10.1, 17.7), (11.8, 17.7), (19.2, 10.3), (19.2, 6.7),
                   (17.1, 4.6), (13.5, 4.6), (5.4, 12.7), (5.4, 17.6), (8.2, 20.4), (13.1, 20.4), (19, 14.5)])


def send(g):
    return g.poly([(3, 11), (21, 3.5), (14, 21), (11.2, 13.8)])


def stop(g):
    g.ring(12, 12, 8.5)
    return g.rrect(8.6, 8.6, 15.4, 15.4, 1.2)


def globe(g):
    g.ring(12, 12, 8.5)
    g.line([(3.8, 12), (20.2, 12)])
    # The meridians: an upright ellipse through the poles.
    meridian = [(12 + 3.8 * math.cos(2 * math.pi * i / 32), 12 + 8.5 * math.sin(2 * math.pi * i / 32)) for i in range(32)]
    return g.line(meridian, closed=True)


def globe_slim(g):
    g.ring(12, 12, 8.5).line([(3.8, 12), (20.2, 12)])
    g.line([(12, 3.8), (9, 8), (9, 16), (12, 20.2)]).line([(12, 3.8), (15, 8), (15, 16), (12, 20.2)])
    return g


def terminal(g):
    g.rrect_outline(3.5, 4.5, 20.5, 19.5, 2)
    return g.line([(7.5, 9.5), (10.5, 12), (7.5, 14.5)]).line([(12.5, 15), (16.5, 15)])


def image(g):
    g.rrect_outline(3.5, 4.5, 20.5, 19.5, 2)
    g.circle(8.5, 9.5, 1.7)
    return g.poly([(5, 18), (10, 12.5), (13, 15.5), (15.5, 13), (19, 18)])


def copy(g):
    g.rrect_outline(8.5, 8.5, 19.5, 19.5, 2)
    return g.line([(15.5, 5.5), (15.5, 4.5), (4.5, 4.5), (4.5, 15.5), (5.5, 15.5)])


def check(g):
    return g.line([(5, 12.5), (10, 17.5), (19.5, 7)])


def check_circle(g):
    return g.ring(12, 12, 8.5).line([(8, 12.3), (11, 15.3), (16.2, 9.5)])


def info(g):
    g.circle(12, 12, 9.3)
    g.rect(11.05, 10.5, 12.95, 17, hole=True)
    return g.circle(12, 7.7, 1.15, hole=True)


def history(g):
    g.arc(12, 12, 8.5, -200, 120)
    g.line([(12, 7.5), (12, 12), (15, 14)])
    return g.line([(3.2, 6.5), (3.8, 10.2), (7.4, 9.4)])


def robot(g):
    g.rrect_outline(5, 8, 19, 19.5, 3)
    g.line([(12, 8), (12, 4.5)]).circle(12, 4, 1.3)
    return g.circle(9.3, 13.5, 1.4).circle(14.7, 13.5, 1.4)


def workflow(g):
    g.rrect_outline(3.5, 4, 9.5, 10, 1.3).rrect_outline(14.5, 14, 20.5, 20, 1.3)
    return g.line([(9.5, 7), (17.5, 7), (17.5, 14)])


def expand_arrows(g):
    g.line([(14, 4), (20, 4), (20, 10)]).line([(20, 4), (13.5, 10.5)])
    return g.line([(10, 20), (4, 20), (4, 14)]).line([(4, 20), (10.5, 13.5)])


def eye(g):
    g.line([(2.5, 12), (6, 7.5), (12, 5.5), (18, 7.5), (21.5, 12), (18, 16.5), (12, 18.5), (6, 16.5)], closed=True)
    return g.ring(12, 12, 2.8)


def code(g):
    return g.line([(8, 7), (3.5, 12), (8, 17)]).line([(16, 7), (20.5, 12), (16, 17)]).line([(13.5, 5), (10.5, 19)])


def download(g):
    g.line([(12, 4), (12, 15)]).line([(7.5, 10.5), (12, 15), (16.5, 10.5)])
    return g.line([(4.5, 16), (4.5, 19.5), (19.5, 19.5), (19.5, 16)])


def upload(g):
    g.line([(12, 15), (12, 4)]).line([(7.5, 8.5), (12, 4), (16.5, 8.5)])
    return g.line([(4.5, 16), (4.5, 19.5), (19.5, 19.5), (19.5, 16)])


def link(g):
    g.line([(10.5, 13.5), (13.5, 10.5)])
    g.line([(9, 11), (6, 14), (6, 16.5), (7.5, 18), (10, 18), (13, 15)])
    return g.line([(11, 9), (14, 6), (16.5, 6), (18, 7.5), (18, 10), (15, 13)])


def gear(g):
    pts = []
    for i in range(48):
        a = 2 * math.pi * i / 48
        r = 9.3 if (i // 3) % 2 == 0 else 7.3
        pts.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    g.poly(pts)
    return g.circle(12, 12, 3.2, hole=True)


def book(g, filled=False):
    if filled:
        g.poly([(4, 4), (10.5, 4), (12, 5.5), (12, 20.5), (10.5, 19), (4, 19)])
        g.poly([(20, 4), (13.5, 4), (12, 5.5), (12, 20.5), (13.5, 19), (20, 19)])
        return g.rect(11.4, 4.8, 12.6, 20.6, hole=True)
    g.line([(12, 6), (10, 4.5), (4, 4.5), (4, 18.5), (10, 18.5), (12, 20)])
    return g.line([(12, 6), (14, 4.5), (20, 4.5), (20, 18.5), (14, 18.5), (12, 20)]).line([(12, 6), (12, 19.5)])


def doc_check(g, filled=False):
    if filled:
        doc_filled(g, cutouts=False)
        g.poly([(7.6, 14.3), (8.9, 13), (11, 15.1), (15.2, 10.9), (16.5, 12.2), (11, 17.7)], hole=True)
        return g
    doc_outline(g, lines=False)
    return g.line([(8.5, 14.3), (11, 16.8), (15.5, 12.3)])


def docs_search(g, filled=False):
    if filled:
        g.rrect(3.5, 3, 15.5, 19, 1.5)
        g.circle(15, 15, 5.6)
        g.circle(15, 15, 3.4, hole=True)
        g.line([(19, 19), (21.3, 21.3)], w=2.2)
        return g
    g.line([(12.5, 19), (4.5, 19), (4.5, 3.5), (15, 3.5), (15, 8)])
    g.ring(15, 14.5, 4)
    return g.line([(18, 17.5), (21, 20.5)])


def bubble_scales(g, filled=False):
    if filled:
        bubble_filled(g)
        g.rect(11.2, 7, 12.8, 14, hole=True).rect(7.5, 8, 16.5, 9.4, hole=True)
        return g
    bubble(g)
    return g.line([(12, 7.8), (12, 13)]).line([(8.5, 8.8), (15.5, 8.8)])


def skill(g, filled=False):
    if filled:
        return star(g)
    pts = []
    for i in range(10):
        r = 9.3 if i % 2 == 0 else 4.2
        a = math.radians(-90 + i * 36)
        pts.append((12 + r * math.cos(a), 12.8 + r * math.sin(a)))
    return g.line(pts, closed=True)


def new_chat(g):
    bubble(g)
    return g.line([(12, 7.5), (12, 13.5)]).line([(9, 10.5), (15, 10.5)])


def legal_search(g, filled=False):
    book(g, filled)
    return g


def question(g):
    g.ring(12, 12, 9)
    g.arc(12, 9.6, 2.8, 180, 420)
    g.line([(13.4, 12.0), (12, 13.2), (12, 14.2)])
    return g.circle(12, 17, 1.15)


def wrench(g):
    # An open-ended spanner: a ring cut open at its top right, its handle running down to the left.
    g.arc(15, 9, 4.2, 100, 350, w=2.2)
    return g.line([(12.2, 12.2), (5.5, 18.9)], w=3)


def arrow_down(g):
    return g.line([(12, 5), (12, 19)]).line([(6.5, 13.5), (12, 19), (17.5, 13.5)])


def square(g):
    return g.rrect_outline(5, 5, 19, 19, 2.5)


DRAWINGS = {
    # navigation entries: (plain, selected) pairs share a drawing, the selected one filled
    59045: lambda g: doc_filled(g),               # intelligent document, selected
    59048: lambda g: doc_outline(g),              # intelligent document
    59046: lambda g: doc_check(g),                # contract review
    59054: lambda g: doc_check(g, filled=True),   # contract review, selected
    59047: lambda g: docs_search(g, filled=True), # similar cases, selected
    59049: lambda g: docs_search(g),              # similar cases
    59050: lambda g: bubble_scales(g, filled=True),  # legal consultation, selected
    59052: lambda g: bubble_scales(g),               # legal consultation
    59051: lambda g: skill(g, filled=True),       # skills, selected
    59056: lambda g: skill(g),                    # skills
    59053: new_chat,                              # new conversation
    59055: lambda g: briefcase(g, filled=True),   # case tasks, selected
    59059: lambda g: briefcase(g),                # case tasks
    59057: lambda g: book(g, filled=True),        # legal provisions, selected
    59058: lambda g: book(g),                     # legal provisions
    59065: person,                                # experts, workflow
    59066: clock,                                 # scheduled tasks
    59067: grid,                                  # app store
    59108: plug,                                  # plugins
    # user menu, dialogs, rows
    59094: coin, 59095: lambda g: doc_outline(g), 59096: headset, 59097: warning, 59098: crown,
    59099: lambda g: bubble(g).line([(8, 9), (16, 9)]).line([(8, 12.5), (13, 12.5)]),
    59100: logout, 59101: refresh, 59105: cross, 59112: chevron_down, 59113: chevron_right,
    59062: folder, 59063: pencil, 59064: trash, 59107: plus, 59110: dots, 59116: magnifier, 59083: chevron_down,
    59114: sidebar,
    # the window buttons of the title bar: close (59105), minimise, maximise
    59117: minus,
    # result cards and the chat's bars
    59070: lambda g: bubble_scales(g), 59071: lambda g: docs_search(g), 59073: lambda g: book(g),
    59074: lambda g: doc_check(g), 59076: lightning,
    59068: lambda g: folder(g, filled=True), 59069: lambda g: doc_outline(g, lines=False), 59072: image,
    59075: code, 59077: terminal, 59078: globe, 59079: link, 59081: attach, 59084: send,
    59087: stop, 59088: copy, 59089: check, 59091: check_circle, 59092: info, 59093: history,
    59102: robot, 59103: workflow, 59106: expand_arrows, 59109: eye, 59111: download, 59115: upload,
    # tool views: a question put to the user, a found file or match
    59118: question, 59119: arrow_down, 59120: wrench,
}

CODE_POINTS = (list(range(59045, 59060)) + list(range(59062, 59080)) + [59081, 59083, 59084] +
               list(range(59087, 59090)) + list(range(59091, 59104)) + list(range(59105, 59121)))
FALLBACKS = [gear, globe_slim, eye, star, square, upload]


def build(path):
    names = [".notdef", "space"]
    glyphs, cmap, metrics = {}, {0x20: "space"}, {}
    empty = TTGlyphPen(None).glyph()
    glyphs[".notdef"], glyphs["space"] = empty, TTGlyphPen(None).glyph()
    metrics[".notdef"], metrics["space"] = (UPM, 0), (UPM // 3, 0)
    for index, cp in enumerate(CODE_POINTS):
        name = "uni%04X" % cp
        drawing = DRAWINGS.get(cp) or FALLBACKS[index % len(FALLBACKS)]
        g = Glyph()
        drawing(g)
        pen = TTGlyphPen(None)
        g.draw(pen)
        glyphs[name] = pen.glyph()
        metrics[name] = (UPM, 0)
        cmap[cp] = name
        names.append(name)
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    for name in names:
        glyph = fb.font["glyf"][name]
        glyph.recalcBounds(fb.font["glyf"])
        metrics[name] = (metrics[name][0], getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": "Dorvane Icons", "styleName": "Regular",
                       "copyright": "Drawn for Dorvane", "version": "Version 1.0"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=-DESCENT, fsType=0)
    fb.setupPost()
    fb.save(path)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app/common/qml/assets/dorvane-icons.ttf")
    build(out)
    print(out, len(CODE_POINTS), "glyphs")
