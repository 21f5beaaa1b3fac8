"""The sixteen stage pictures (640 x 640 px). Each is a forest scene of its own, busy enough that a
few opened cells already show something worth recognising."""

import math

import scenery as sc
from mascot import bramble
from svglib import (INK, Doc, circle, ellipse, f2, group, leaf_path, path, rect, rng_for,
                    star_path, wave_path)

S = 640


def birds(rng, n, x0, x1, y0, y1, color="#4a2e17"):
    out = []
    for _ in range(n):
        x, y, s = rng.uniform(x0, x1), rng.uniform(y0, y1), rng.uniform(6, 11)
        out.append(path(f"M{f2(x - s)},{f2(y)}Q{f2(x - s / 2)},{f2(y - s * 0.7)} {f2(x)},{f2(y)}"
                        f"Q{f2(x + s / 2)},{f2(y - s * 0.7)} {f2(x + s)},{f2(y)}", fill="none", stroke=color,
                        stroke_width=2.2, stroke_linecap="round"))
    return "".join(out)


def butterfly(x, y, s, col):
    return group([
        ellipse(x - 7 * s, y - 4 * s, 8 * s, 6 * s, fill=col, stroke=INK, stroke_width=1.2),
        ellipse(x + 7 * s, y - 4 * s, 8 * s, 6 * s, fill=col, stroke=INK, stroke_width=1.2),
        ellipse(x - 5 * s, y + 5 * s, 5 * s, 4 * s, fill=col, stroke=INK, stroke_width=1.2),
        ellipse(x + 5 * s, y + 5 * s, 5 * s, 4 * s, fill=col, stroke=INK, stroke_width=1.2),
        ellipse(x, y, 1.8 * s, 8 * s, fill=INK),
    ])


def meadow(d, rng, base, cols, n_grass=40, n_flowers=30, flower_cols=("#ffffff", "#ffd6e6", "#fff3a0")):
    d.add(sc.hill(d, S, base, 12, 1.4, cols[0], cols[1], rng.uniform(0, 6), S))
    for _ in range(n_grass):
        d.add(sc.grass(rng.uniform(0, S), rng.uniform(base + 20, S), rng.uniform(0.8, 1.6), cols[2]))
    for _ in range(n_flowers):
        d.add(sc.flower(rng.uniform(0, S), rng.uniform(base + 20, S - 4), rng.uniform(3.5, 6.5),
                        rng.choice(flower_cols)))


def stage_spring(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#9ed8f0"), (1, "#eaf7f4")]))
    d.add(sc.sun(d, 540, 90, 38))
    d.add(sc.cloud(150, 90, 0.8))
    d.add(sc.cloud(420, 150, 0.55, opacity=0.9))
    d.add(sc.hill(d, S, 360, 20, 1.1, "#b9e08a", "#8cc25a", 0.4, S))
    for x in (60, 250, 420, 600):
        d.add(sc.round_tree(d, x, 380, 120, ("#bde38a", "#7fb24e"), rng=rng))
    d.add(sc.blossom_tree(d, 150, 520, 360, rng))
    d.add(sc.blossom_tree(d, 520, 470, 280, rng))
    meadow(d, rng, 470, ("#a6d46a", "#6aa23e", "#4f8f2e"), 40, 35)
    for x in range(40, 640, 55):
        d.add(sc.tulip(x + rng.uniform(-10, 10), 610 + rng.uniform(-8, 8), 1.1,
                       rng.choice(["#e8553e", "#f4b942", "#f29ab9", "#b56fd6"])))
    d.add(bramble(d, 340, 520, 110, "joy", "up"))
    for _ in range(70):
        x, y = rng.uniform(0, S), rng.uniform(0, 600)
        d.add(ellipse(x, y, 5, 3.2, fill="#ffc6da", transform=f"rotate({rng.randint(0, 180)} {f2(x)} {f2(y)})",
                      opacity="0.9"))
    d.add(butterfly(460, 300, 1.2, "#fff3a0"))
    d.add(butterfly(250, 250, 1.0, "#f7a8c8"))


def stage_summer_river(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#4fb0e8"), (1, "#c8ecf8")]))
    d.add(sc.sun(d, 100, 90, 44, "#ffe36b"))
    for x, y, s in ((330, 100, 1.3), (540, 60, 0.8), (220, 200, 0.6)):
        d.add(sc.cloud(x, y, s))
    d.add(sc.mountain(d, 420, 330, 420, 170, "#7fa9c4", "#5a86a6", snow=False))
    d.add(sc.hill(d, S, 310, 20, 1.0, "#79b84a", "#4f8f2e", 1.0, S))
    for i in range(12):
        d.add(sc.pine(i * 58 + rng.uniform(-10, 10), 340 + rng.uniform(-6, 10), rng.uniform(80, 120)))
    d.add(sc.hill(d, S, 360, 10, 2, "#8cc85a", "#5e9f2f", 2.0, S))
    river = d.linear([(0, "#7fd0f0"), (1, "#2f8fcf")])
    d.add(path("M280,360C300,420 170,440 200,500C230,560 120,600 80,640L420,640C380,600 420,540 380,480C340,420 360,400 330,360Z",
               fill=river, stroke="#2a6e9a", stroke_width=3))
    for _ in range(28):
        y = rng.uniform(380, 630)
        x = 250 + (y - 380) * -0.3 + rng.uniform(-40, 60)
        d.add(path(f"M{f2(x)},{f2(y)}q10,-5 20,0 t20,0", stroke="#ffffff", stroke_width=2.5, fill="none", opacity="0.75"))
    for x, y, r in ((150, 560, 26), (420, 600, 30), (460, 470, 18), (170, 470, 16), (360, 420, 12)):
        d.add(ellipse(x, y, r * 1.4, r, fill="#9a9a8a", stroke=INK, stroke_width=2.5))
        d.add(ellipse(x - r * 0.3, y - r * 0.4, r * 0.6, r * 0.3, fill="#ffffff", opacity="0.35"))
    for _ in range(12):
        x = rng.choice([rng.uniform(10, 140), rng.uniform(470, 630)])
        y = rng.uniform(420, 630)
        d.add(path(f"M{f2(x)},{f2(y)}L{f2(x)},{f2(y - 60)}", stroke="#3f7a2b", stroke_width=4))
        d.add(sc.flower(x, y - 64, 11, "#ffd23c", "#8a5a2b", n=8))
    d.add(sc.grass(520, 630, 2, "#3f7a2b"))
    d.add(sc.grass(60, 640, 2.2, "#3f7a2b"))
    for x, y in ((300, 520), (240, 590)):
        d.add(path(f"M{x},{y}q12,-14 26,0 q-12,8 -26,0z", fill="#f08a24", stroke=INK, stroke_width=2))
        d.add(path(f"M{x + 26},{y}l10,-7 v14z", fill="#f08a24", stroke=INK, stroke_width=2))
    d.add(birds(rng, 5, 380, 600, 140, 240))


def stage_autumn(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#f6c27a"), (1, "#fde8c8")]))
    d.add(sc.sun(d, 500, 120, 40, "#ffb347"))
    d.add(sc.hill(d, S, 330, 24, 1.1, "#d89a4a", "#b0743a", 0.2, S))
    colors = [("#ffb347", "#d9682a"), ("#f06a4a", "#a8322c"), ("#ffd25a", "#d99a1a"), ("#e88a3a", "#a85a1a")]
    for i, x in enumerate((30, 140, 260, 380, 500, 610)):
        d.add(sc.round_tree(d, x, 380 + rng.uniform(-10, 10), rng.uniform(170, 240), colors[i % 4], rng=rng))
    d.add(sc.hill(d, S, 420, 12, 1.3, "#c8a05a", "#9c7a3a", 1.2, S))
    d.add(path("M250,640C280,560 380,520 330,440L360,440C420,520 330,560 400,640Z", fill="#e6c89a", stroke="#9c7a3a",
               stroke_width=3))
    d.add(sc.round_tree(d, 120, 620, 380, ("#ff8a4a", "#c0392b"), rng=rng, fruit=None))
    d.add(sc.round_tree(d, 540, 600, 330, ("#ffd25a", "#e08a1a"), rng=rng))
    for _ in range(16):
        d.add(sc.mushroom(rng.uniform(180, 470), rng.uniform(560, 635), rng.uniform(0.5, 0.8),
                          rng.choice(["#d9534f", "#a8692f"])))
    d.add(sc.leaf_scatter(rng, 90, S, S, ["#f06a4a", "#ffb347", "#ffd25a", "#c0392b", "#e88a3a"], (10, 20)))
    # A squirrel-ish acorn pile.
    for x, y in ((420, 620), (440, 625), (430, 608)):
        d.add(ellipse(x, y, 9, 11, fill="#a8692f", stroke=INK, stroke_width=2))
        d.add(path(f"M{x - 10},{y - 6}q10,-10 20,0z", fill="#6e411c", stroke=INK, stroke_width=2))


def stage_winter(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#8fb8e0"), (1, "#e8f2fa")]))
    d.add(sc.mountain(d, 170, 360, 420, 230, "#c8d8ea", "#9ab4cc"))
    d.add(sc.mountain(d, 480, 360, 460, 280, "#d6e2f0", "#a8bcd4"))
    d.add(sc.hill(d, S, 340, 18, 1.2, "#ffffff", "#dfe9f4", 0.6, S))
    for i in range(10):
        d.add(sc.pine(i * 70 + rng.uniform(-10, 10), 380 + rng.uniform(-10, 20), rng.uniform(110, 170),
                      "#2f6b5a", "#1f4a3a", snow=True))
    d.add(sc.hill(d, S, 460, 14, 1.6, "#ffffff", "#e2ecf6", 2.2, S))
    # A snowman with a leafy scarf.
    for cy, r in ((580, 56), (500, 40), (440, 30)):
        d.add(circle(430, cy, r, fill=d.radial([(0, "#ffffff"), (1, "#d8e4f0")], 0.4, 0.35, 0.7), stroke="#7a8ca6",
                     stroke_width=3))
    d.add(rect(404, 394, 52, 14, rx=3, fill="#4a2e17"))
    d.add(rect(414, 366, 32, 32, rx=4, fill="#4a2e17"))
    d.add(circle(420, 434, 4, fill=INK))
    d.add(circle(440, 434, 4, fill=INK))
    d.add(path("M430,444l22,6l-22,4z", fill="#f08a24", stroke=INK, stroke_width=1.5))
    d.add(path("M400,466Q430,480 462,466L462,478Q430,492 400,478Z", fill="#d9534f", stroke=INK, stroke_width=2))
    d.add(path("M450,476l8,30l-14,2z", fill="#d9534f", stroke=INK, stroke_width=2))
    for cy in (490, 512, 560, 590):
        d.add(circle(430, cy, 4.5, fill=INK))
    d.add(path("M470,500L520,470M400,500L350,474", stroke="#6e411c", stroke_width=5, stroke_linecap="round"))
    d.add(bramble(d, 200, 560, 120, "grin", "wave"))
    for _ in range(110):
        r = rng.uniform(1.5, 5)
        d.add(circle(rng.uniform(0, S), rng.uniform(0, S), r, fill="#ffffff", opacity=f2(rng.uniform(0.6, 1.0))))
    for x, y in ((60, 80), (580, 60), (330, 150)):
        d.add(path("".join(f"M{x},{y}l{f2(18 * math.cos(a))},{f2(18 * math.sin(a))}" for a in
                           [i * math.pi / 3 for i in range(6)]), stroke="#ffffff", stroke_width=3, stroke_linecap="round"))


def stage_fireflies(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#0b1638"), (0.6, "#1f3a5a"), (1, "#2a4a4a")]))
    for _ in range(60):
        d.add(circle(rng.uniform(0, S), rng.uniform(0, 300), rng.uniform(0.8, 2), fill="#ffffff",
                     opacity=f2(rng.uniform(0.4, 1))))
    d.add(circle(500, 110, 48, fill=d.radial([(0, "#fffbe0"), (1, "#f4e4a0")]), stroke="#e8d890", stroke_width=2))
    d.add(circle(480, 96, 9, fill="#e8d890", opacity="0.6"))
    d.add(circle(516, 128, 6, fill="#e8d890", opacity="0.6"))
    d.add(sc.glow(d, 500, 110, 150, "#fff6c8"))
    d.add(sc.hill(d, S, 340, 20, 1.2, "#1f4a3a", "#123026", 0.4, S))
    for i in range(11):
        d.add(sc.pine(i * 62 + rng.uniform(-10, 10), 370 + rng.uniform(-10, 10), rng.uniform(120, 180), "#14382c",
                      "#0a1f18"))
    # A pond that mirrors the moon.
    d.add(ellipse(330, 500, 260, 70, fill=d.linear([(0, "#2a4a6a"), (1, "#12263a")]), stroke="#0a1f18", stroke_width=3))
    d.add(ellipse(420, 490, 30, 8, fill="#fff6c8", opacity="0.6"))
    for _ in range(6):
        x = rng.uniform(150, 500)
        d.add(path(f"M{f2(x)},{f2(rng.uniform(470, 540))}h{f2(rng.uniform(20, 50))}", stroke="#8fb8e0", stroke_width=2,
                   opacity="0.5"))
    d.add(sc.hill(d, S, 560, 10, 1.5, "#1f4a3a", "#0f2a20", 2.4, S))
    for _ in range(40):
        d.add(sc.grass(rng.uniform(0, S), rng.uniform(570, S), rng.uniform(1, 2), "#0f2a20"))
    for x in (40, 90, 590, 610):
        d.add(path(f"M{x},640L{x},{rng.randint(480, 540)}", stroke="#2a4a3a", stroke_width=4))
        d.add(ellipse(x, 500, 7, 22, fill="#6e411c"))
    for _ in range(34):
        d.add(sc.glow(d, rng.uniform(20, 620), rng.uniform(260, 620), rng.uniform(10, 22), "#d8ff6a"))
    d.add(bramble(d, 180, 590, 90, "smile", "hold", shadow=False))


def stage_sunrise(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#3a4a8a"), (0.35, "#c86a8a"), (0.6, "#ffb36b"), (1, "#ffe6a0")]))
    d.add(sc.glow(d, 320, 360, 300, "#fff0a0"))
    d.add(circle(320, 380, 80, fill="#fff0b0"))
    for i in range(14):
        a = math.pi + i * math.pi / 13
        d.add(path(f"M{f2(320 + math.cos(a) * 100)},{f2(380 + math.sin(a) * 100)}"
                   f"L{f2(320 + math.cos(a - 0.05) * 400)},{f2(380 + math.sin(a - 0.05) * 400)}"
                   f"L{f2(320 + math.cos(a + 0.05) * 400)},{f2(380 + math.sin(a + 0.05) * 400)}Z", fill="#fff6c8",
                   opacity="0.25"))
    for y, s in ((120, 0.9), (200, 0.6)):
        d.add(sc.cloud(140 if y == 120 else 500, y, s, fill="#ffd0b0", shade="#e89a8a"))
    layers = [("#a86a8a", "#8a5a7a", 380), ("#7a5a7a", "#5a4a6a", 430), ("#4a5a5a", "#34463e", 490),
              ("#2f4a3a", "#1f3a2a", 560)]
    for i, (a, b, y) in enumerate(layers):
        d.add(sc.hill(d, S, y, 22 - i * 3, 1.2 + i * 0.4, a, b, i * 1.3, S))
        if i >= 2:
            for k in range(9):
                d.add(sc.pine(k * 75 + rng.uniform(-15, 15), y + 30 + rng.uniform(-5, 10), rng.uniform(60, 100) + i * 20,
                              b, "#142a1e", outline=False))
    d.add(birds(rng, 7, 100, 560, 150, 300, "#3a2a4a"))
    d.add(path("M0,640L0,600Q100,580 180,600L180,640Z", fill="#142a1e"))


def stage_rain(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#7a8ea0"), (1, "#c8d8d8")]))
    for x, y, s in ((120, 80, 1.4), (380, 60, 1.6), (600, 110, 1.2)):
        d.add(sc.cloud(x, y, s, fill="#a8b8c8", shade="#8898a8"))
    d.add(sc.hill(d, S, 330, 18, 1.1, "#6a9a6a", "#4a7a4a", 0.6, S))
    for i in range(8):
        d.add(sc.round_tree(d, i * 90 + rng.uniform(-10, 10), 360, rng.uniform(130, 170), ("#7aa86a", "#4a7a4a"), rng=rng))
    d.add(sc.hill(d, S, 420, 10, 1.4, "#7ab85a", "#4f8f2e", 2.0, S))
    # Puddles.
    for x, y, rx in ((150, 600, 90), (470, 560, 70), (330, 630, 60)):
        d.add(ellipse(x, y, rx, rx * 0.22, fill="#a8c8e0", stroke="#5a7a9a", stroke_width=2))
        d.add(ellipse(x, y, rx * 0.5, rx * 0.1, fill="none", stroke="#ffffff", stroke_width=2, opacity="0.7"))
    d.add(sc.mushroom(520, 520, 2.6, "#d9534f"))
    d.add(sc.mushroom(590, 540, 1.6, "#e8893a"))
    d.add(sc.mushroom(90, 520, 2.0, "#b56fd6"))
    d.add(sc.mushroom(40, 545, 1.2, "#d9534f"))
    for _ in range(10):
        d.add(sc.mushroom(rng.uniform(200, 440), rng.uniform(470, 520), rng.uniform(0.4, 0.7), "#e8893a"))
    # Bramble under a big leaf umbrella.
    d.add(bramble(d, 310, 470, 120, "grin", "hold"))
    d.add(path("M310,400L318,330", stroke="#3f7a2b", stroke_width=6))
    d.add(path("M210,350Q250,250 318,250Q400,250 430,350Q400,330 370,345Q345,320 318,340Q290,320 262,345Q235,330 210,350Z",
               fill=d.linear([(0, "#a8dd5a"), (1, "#4f8f2e")]), stroke=INK, stroke_width=3.5))
    d.add(path("M318,252L318,340M318,260L262,345M318,260L370,345", stroke="#2f5e1a", stroke_width=2, opacity="0.6",
               fill="none"))
    for _ in range(160):
        x, y = rng.uniform(-20, S), rng.uniform(-20, S)
        d.add(path(f"M{f2(x)},{f2(y)}l-6,18", stroke="#e8f4ff", stroke_width=2, opacity="0.7", stroke_linecap="round"))
    d.add(path("M560,420q-8,-14 0,-22q8,8 0,22z", fill="#c0e0f8", stroke="#5a7a9a", stroke_width=1.5))


def stage_picnic(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#8fd0ef"), (1, "#e6f6f2")]))
    d.add(sc.sun(d, 560, 80, 36))
    d.add(sc.cloud(140, 80, 0.8))
    d.add(sc.hill(d, S, 300, 26, 1.0, "#a6d46a", "#7fb24e", 0.6, S))
    for x in (30, 90, 560, 620):
        d.add(sc.pine(x, 330, 130))
    d.add(sc.round_tree(d, 130, 460, 360, ("#9ccf4f", "#4f8f2e"), rng=rng, fruit="#d9534f"))
    meadow(d, rng, 360, ("#9ccf5f", "#6aa23e", "#4f8f2e"), 50, 40)
    # A checked blanket in perspective.
    cells = []
    for r in range(5):
        for c in range(6):
            if (r + c) % 2 == 0:
                def pt(u, v):
                    top_w, bot_w = 300, 460
                    y = 420 + v * 40
                    w = top_w + (bot_w - top_w) * v / 5
                    return 370 - w / 2 + u * w / 6, y
                a, b, cc, dd = pt(c, r), pt(c + 1, r), pt(c + 1, r + 1), pt(c, r + 1)
                cells.append(f"M{f2(a[0])},{f2(a[1])}L{f2(b[0])},{f2(b[1])}L{f2(cc[0])},{f2(cc[1])}L{f2(dd[0])},{f2(dd[1])}Z")
    d.add(path("M220,420L520,420L600,620L140,620Z", fill="#fff3e0", stroke=INK, stroke_width=3))
    d.add(path("".join(cells), fill="#e8553e", opacity="0.85"))
    d.add(path("M220,420L520,420L600,620L140,620Z", fill="none", stroke=INK, stroke_width=3))
    # Basket, sandwiches, apples and a teapot.
    d.add(path("M420,470Q470,410 520,470", fill="none", stroke="#6e411c", stroke_width=8))
    d.add(path("M405,470L535,470L520,540L420,540Z", fill="#c8874a", stroke=INK, stroke_width=3))
    for y in (490, 510, 530):
        d.add(path(f"M410,{y}L530,{y}", stroke="#8a5a2b", stroke_width=2))
    for x, y in ((260, 560), (300, 575)):
        d.add(path(f"M{x},{y}l40,-30l40,30z", fill="#ffe6a0", stroke=INK, stroke_width=2.5))
        d.add(path(f"M{x + 4},{y - 3}l36,-25l36,25", fill="none", stroke="#7dbb42", stroke_width=4))
    for x, y in ((470, 580), (495, 590), (445, 595)):
        d.add(circle(x, y, 13, fill="#d9534f", stroke=INK, stroke_width=2))
        d.add(path(f"M{x},{y - 13}l3,-8", stroke="#6e411c", stroke_width=2.5))
        d.add(path(leaf_path(x + 2, y - 16, 10, -30), fill="#7dbb42"))
    d.add(ellipse(240, 480, 30, 10, fill="#ffffff", stroke=INK, stroke_width=2))
    d.add(path("M215,480Q215,445 240,445Q265,445 265,480Z", fill="#f4f0e6", stroke=INK, stroke_width=2))
    d.add(bramble(d, 360, 430, 130, "joy", "hold"))
    d.add(butterfly(560, 300, 1.2, "#fff3a0"))


def stage_fishing(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#8fd0ef"), (1, "#f0f8f0")]))
    d.add(sc.cloud(480, 90, 1.0))
    d.add(sc.cloud(160, 140, 0.6))
    d.add(sc.mountain(d, 150, 300, 360, 160, "#8ab4a0", "#6a9a86", snow=False))
    d.add(sc.hill(d, S, 280, 14, 1.0, "#6aa54e", "#3f7a2b", 0.3, 320))
    for i in range(12):
        d.add(sc.pine(i * 56 + rng.uniform(-8, 8), 300 + rng.uniform(-4, 6), rng.uniform(60, 90)))
    lake = d.linear([(0, "#6ac0e8"), (1, "#2a78b8")])
    d.add(rect(0, 296, S, 344, fill=lake))
    for _ in range(40):
        x, y = rng.uniform(0, S), rng.uniform(310, 630)
        d.add(path(f"M{f2(x)},{f2(y)}h{f2(rng.uniform(14, 40))}", stroke="#ffffff", stroke_width=2, opacity="0.5"))
    # Lily pads.
    for x, y in ((100, 420), (160, 460), (560, 560), (520, 600)):
        d.add(path(f"M{x},{y}m-30,0a30,12 0 1,0 60,0l-30,0z", fill="#5e9f2f", stroke=INK, stroke_width=2))
    d.add(sc.flower(160, 456, 6, "#ffd6e6", "#f7c948"))
    # The wooden jetty.
    d.add(path("M360,640L420,380L600,380L640,640Z", fill="#c8874a", stroke=INK, stroke_width=3))
    for k in range(1, 9):
        y = 380 + k * 30
        t = (y - 380) / 260
        d.add(path(f"M{f2(420 - 60 * t)},{y}L{f2(600 + 40 * t)},{y}", stroke="#8a5a2b", stroke_width=2.5))
    for x in (395, 430, 610):
        d.add(rect(x, 380, 14, 120, fill="#8a5a2b", stroke=INK, stroke_width=2))
    # Rod and line to a bobber, and a fish leaping.
    d.add(bramble(d, 480, 360, 120, "smile", "hold", shadow=False))
    d.add(path("M470,380Q360,220 250,240", fill="none", stroke="#6e411c", stroke_width=6, stroke_linecap="round"))
    d.add(path("M250,240Q240,360 230,430", fill="none", stroke="#ffffff", stroke_width=1.5))
    d.add(circle(230, 432, 8, fill="#e8553e", stroke=INK, stroke_width=2))
    d.add(ellipse(230, 440, 20, 5, fill="none", stroke="#ffffff", stroke_width=2, opacity="0.8"))
    d.add(path("M120,560Q150,520 190,540Q170,570 120,560Z", fill="#f4b942", stroke=INK, stroke_width=2.5))
    d.add(path("M120,560l-16,-12l4,22z", fill="#f4b942", stroke=INK, stroke_width=2.5))
    d.add(circle(178, 540, 3, fill=INK))
    for x, y in ((200, 590), (215, 575)):
        d.add(circle(x, y, 4, fill="none", stroke="#ffffff", stroke_width=1.5))
    d.add(path("M540,610q10,-8 20,0", stroke="#ffffff", fill="none", stroke_width=2))
    d.add(birds(rng, 4, 220, 420, 60, 160))


def stage_sleeping(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#1a2a5a"), (1, "#4a5a8a")]))
    for _ in range(50):
        d.add(sc.twinkle(rng.uniform(0, S), rng.uniform(0, 360), rng.uniform(2, 6)))
    d.add(path("M560,70a48,48 0 1,0 30,80a40,40 0 1,1 -30,-80z", fill="#fff4b0"))
    d.add(sc.hill(d, S, 470, 14, 1.0, "#2f5a4a", "#1f3a2f", 0.4, S))
    for x in (40, 580, 620):
        d.add(sc.pine(x, 500, 200, "#1f4a3a", "#0f2a20"))
    # The great hollow tree.
    trunk = d.linear([(0, "#6e411c"), (0.5, "#9c6232"), (1, "#5a3416")], 0, 0, 1, 0)
    d.add(path("M150,640C170,560 190,470 200,300C160,260 120,230 90,180L140,190C170,220 200,240 220,250"
               "C230,200 220,150 200,100L250,120C270,170 280,210 290,240C320,190 360,170 400,150L410,190"
               "C370,210 350,240 340,300C350,470 380,560 420,640Z", fill=trunk, stroke=INK, stroke_width=4))
    for cx, cy, r, col in ((140, 130, 90, "#2f6b3a"), (300, 90, 110, "#3f7a3a"), (430, 140, 90, "#2f6b3a"),
                           (220, 60, 70, "#4f8a44")):
        d.add(path(sc.blob_path(cx, cy, r, 11, 0.12, rng, 0.4), fill=col, stroke="#14301e", stroke_width=3))
    d.add(sc.bark_lines(rng, 280, 620, 150, 320, 10))
    d.add(ellipse(280, 460, 72, 92, fill="#2a1808", stroke="#4a2e17", stroke_width=6))
    d.add(ellipse(280, 470, 60, 76, fill=d.radial([(0, "#6a4a2a"), (1, "#2a1808")])))
    d.add(ellipse(280, 520, 56, 18, fill="#c8a06a"))
    for _ in range(12):
        x = rng.uniform(235, 325)
        d.add(path(f"M{f2(x)},522l{f2(rng.uniform(-10, 10))},-8", stroke="#e6c89a", stroke_width=2))
    d.add(bramble(d, 280, 470, 100, "sleep", "none", shadow=False))
    for x, y, s in ((350, 390, 36), (385, 350, 28), (410, 318, 22)):
        d.add(path(f"M{x},{y}h{s}l-{s},{s}h{s}", fill="none", stroke="#fff4b0", stroke_width=5, stroke_linejoin="round",
                   stroke_linecap="round"))
    # An owl keeping watch on a branch.
    d.add(ellipse(400, 180, 22, 28, fill="#a8874a", stroke=INK, stroke_width=2.5))
    for x in (392, 408):
        d.add(circle(x, 172, 7, fill="#fff4b0", stroke=INK, stroke_width=2))
        d.add(circle(x, 172, 3, fill=INK))
    d.add(path("M397,180l3,6l3,-6z", fill="#f08a24"))
    for _ in range(12):
        d.add(sc.glow(d, rng.uniform(20, 620), rng.uniform(400, 620), rng.uniform(8, 14), "#d8ff6a"))
    for _ in range(20):
        d.add(sc.mushroom(rng.choice([rng.uniform(20, 140), rng.uniform(420, 620)]), rng.uniform(560, 635),
                          rng.uniform(0.4, 0.7), "#b56fd6"))


def stage_mountain_lake(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#6ab8e8"), (1, "#d8f0f8")]))
    d.add(sc.cloud(120, 70, 0.7))
    d.add(sc.cloud(520, 110, 0.9))
    peaks = [(140, 300, 340, 200, "#8aa0c0", "#6a7ea0"), (330, 300, 420, 260, "#9ab0cc", "#7a8eb0"),
             (520, 300, 360, 210, "#8aa0c0", "#6a7ea0")]
    for x, yb, w, h, a, b in peaks:
        d.add(sc.mountain(d, x, yb, w, h, a, b))
    d.add(rect(0, 300, S, 4, fill="#3f7a2b"))
    for i in range(14):
        d.add(sc.pine(i * 48 + rng.uniform(-6, 6), 312, rng.uniform(50, 80), "#2f6b3a", "#1f4a2a"))
    # The mirror image in the still lake.
    refl = "".join(sc.mountain(d, x, yb, w, h, a, b) for x, yb, w, h, a, b in peaks)
    lake = d.linear([(0, "#5aa8d8"), (1, "#2a6aa0")])
    d.add(rect(0, 310, S, 330, fill=lake))
    d.add(group([refl], transform="translate(0 612) scale(1 -1)", opacity="0.4"))
    for _ in range(30):
        x, y = rng.uniform(0, S), rng.uniform(320, 630)
        d.add(path(f"M{f2(x)},{f2(y)}h{f2(rng.uniform(20, 60))}", stroke="#ffffff", stroke_width=2, opacity="0.45"))
    # Shore with reeds and a little boat.
    d.add(path(wave_path(-10, 650, 580, 10, 1.2, 640, 0.7), fill="#7ab85a", stroke="#3f7a2b", stroke_width=3))
    for _ in range(24):
        x = rng.uniform(0, S)
        d.add(path(f"M{f2(x)},600q4,-40 {f2(rng.uniform(-6, 6))},-70", stroke="#4f7a2b", stroke_width=3, fill="none"))
        if rng.random() < 0.4:
            d.add(ellipse(x + 1, 540, 4, 12, fill="#8a5a2b"))
    d.add(path("M380,440L500,440L480,465L400,465Z", fill="#c8553e", stroke=INK, stroke_width=3))
    d.add(path("M440,440L440,370L490,430Z", fill="#fff3e0", stroke=INK, stroke_width=2.5))
    d.add(path("M440,440L440,370", stroke=INK, stroke_width=3))
    d.add(birds(rng, 5, 200, 460, 80, 160))


def stage_starry(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#060a28"), (0.6, "#1a2a5a"), (1, "#3a3a6a")]))
    # Milky way band.
    d.add(path("M-40,420C120,300 300,200 680,60L680,180C360,260 160,380 -40,520Z",
               fill=d.linear([(0, "#8a7ad8", 0.0), (0.5, "#c8b8f0", 0.35), (1, "#8a7ad8", 0.0)], 0, 1, 1, 0)))
    for _ in range(220):
        x = rng.uniform(0, S)
        y = rng.uniform(0, 460)
        d.add(circle(x, y, rng.uniform(0.6, 1.8), fill="#ffffff", opacity=f2(rng.uniform(0.3, 1))))
    for _ in range(14):
        d.add(sc.twinkle(rng.uniform(0, S), rng.uniform(0, 420), rng.uniform(5, 11)))
    for x, y, r in ((100, 80, 14), (520, 200, 12), (300, 60, 10)):
        d.add(sc.star(x, y, r))
    # A shooting star.
    d.add(path("M470,70L330,150", stroke=d.linear([(0, "#ffffff"), (1, "#ffffff", 0)], 0, 0, 1, 1), stroke_width=5,
               stroke_linecap="round"))
    d.add(sc.star(470, 70, 12, "#fff6c8"))
    d.add(sc.hill(d, S, 500, 30, 0.7, "#1f3a3a", "#0f2020", 0.5, S))
    for x in (60, 110, 560):
        d.add(sc.pine(x, 520, 140, "#143030", "#081818", outline=False))
    d.add(rect(420, 430, 70, 60, fill="#4a3a2a"))
    d.add(path("M410,432L455,395L500,432Z", fill="#6a3a2a"))
    d.add(rect(440, 448, 18, 18, fill="#ffd86b"))
    d.add(sc.glow(d, 449, 457, 40, "#ffd86b"))
    d.add(bramble(d, 250, 540, 110, "smile", "up", shadow=False))
    # A telescope.
    d.add(path("M330,560L350,610M330,560L310,610M330,560L340,612", stroke="#8a5a2b", stroke_width=4))
    d.add(rect(300, 520, 70, 18, rx=6, fill="#c8553e", stroke=INK, stroke_width=2.5,
               transform="rotate(-35 330 560)"))


def stage_harvest(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#f8c87a"), (1, "#fff2c8")]))
    d.add(sc.sun(d, 120, 110, 46, "#ffc247"))
    d.add(sc.hill(d, S, 280, 18, 1.0, "#c8b45a", "#a8943a", 0.3, S))
    # A red barn.
    d.add(rect(430, 180, 150, 120, fill="#c0392b", stroke=INK, stroke_width=3))
    d.add(path("M415,185L505,120L595,185Z", fill="#8a2a20", stroke=INK, stroke_width=3))
    d.add(rect(480, 230, 50, 70, fill="#fff3e0", stroke=INK, stroke_width=2.5))
    d.add(path("M480,230L530,300M530,230L480,300", stroke="#c0392b", stroke_width=4))
    # Golden wheat rows.
    d.add(sc.hill(d, S, 320, 8, 1.0, "#f4c84a", "#d8a030", 1.0, S))
    for row in range(6):
        y = 340 + row * 22
        for k in range(30):
            x = k * 22 + (row % 2) * 11 + rng.uniform(-4, 4)
            d.add(path(f"M{f2(x)},{f2(y + 20)}L{f2(x + 2)},{f2(y - 4)}", stroke="#c8902a", stroke_width=2))
            d.add(ellipse(x + 2, y - 6, 3.5, 8, fill="#f8d86a", stroke="#b8802a", stroke_width=1))
    d.add(sc.hill(d, S, 480, 10, 1.3, "#9ccf5f", "#6aa23e", 2.0, S))
    # Pumpkins, an apple basket and a scarecrow.
    for x, y, r in ((90, 570, 46), (180, 600, 34), (40, 620, 28), (560, 600, 40)):
        for dx in (-0.5, 0, 0.5):
            d.add(ellipse(x + dx * r, y, r * 0.55, r * 0.8, fill="#f08a24", stroke="#a8501a", stroke_width=2.5))
        d.add(path(f"M{x},{y - r * 0.75}l4,-{r * 0.35}", stroke="#5a7a2b", stroke_width=5, stroke_linecap="round"))
    d.add(path("M330,560L460,560L445,630L345,630Z", fill="#c8874a", stroke=INK, stroke_width=3))
    for x, y in ((350, 550), (375, 545), (400, 548), (425, 545), (445, 552), (365, 530), (395, 528), (425, 530)):
        d.add(circle(x, y, 14, fill=rng.choice(["#d9534f", "#e8553e", "#f4b942"]), stroke=INK, stroke_width=2))
    d.add(path("M260,640L260,400M220,450L300,450", stroke="#8a5a2b", stroke_width=8, stroke_linecap="round"))
    d.add(path("M235,450L285,450L292,520L228,520Z", fill="#5a86c8", stroke=INK, stroke_width=2.5))
    d.add(circle(260, 410, 24, fill="#f8e0a0", stroke=INK, stroke_width=2.5))
    d.add(path("M226,402L294,402L276,376L244,376Z", fill="#c8902a", stroke=INK, stroke_width=2.5))
    d.add(circle(252, 410, 3, fill=INK))
    d.add(circle(268, 410, 3, fill=INK))
    d.add(bramble(d, 500, 500, 100, "grin", "up"))
    d.add(birds(rng, 4, 200, 400, 60, 160))


def stage_festival(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#1a1a4a"), (0.7, "#4a2a5a"), (1, "#6a3a4a")]))
    for _ in range(40):
        d.add(circle(rng.uniform(0, S), rng.uniform(0, 250), rng.uniform(0.8, 1.8), fill="#ffffff",
                     opacity=f2(rng.uniform(0.4, 1))))
    # Fireworks.
    for cx, cy, r, col in ((160, 110, 70, "#ff8ab4"), (470, 90, 80, "#a8e8ff"), (320, 170, 50, "#ffe27a")):
        for i in range(18):
            a = i * math.pi * 2 / 18
            d.add(path(f"M{f2(cx + math.cos(a) * r * 0.3)},{f2(cy + math.sin(a) * r * 0.3)}"
                       f"L{f2(cx + math.cos(a) * r)},{f2(cy + math.sin(a) * r)}", stroke=col, stroke_width=3,
                       stroke_linecap="round"))
            d.add(circle(cx + math.cos(a) * r * 1.08, cy + math.sin(a) * r * 1.08, 3, fill=col))
    for x in (20, 90, 560, 620):
        d.add(sc.pine(x, 400, 220, "#1a3a2a", "#0a1f18", outline=False))
    d.add(rect(0, 400, S, 240, fill=d.linear([(0, "#5a3a2a"), (1, "#3a2418")])))
    # Stalls with striped awnings.
    for x, col in ((40, "#d9534f"), (250, "#4ea6d6"), (460, "#7dbb42")):
        d.add(rect(x, 420, 150, 110, fill="#8a5a2b", stroke=INK, stroke_width=3))
        d.add(rect(x + 10, 450, 130, 50, fill="#ffe6a0"))
        d.add(sc.glow(d, x + 75, 475, 70, "#ffd27a"))
        for k in range(5):
            d.add(path(f"M{x - 10 + k * 34},{390}h34v30q-17,14 -34,0z", fill=col if k % 2 == 0 else "#fff3e0",
                       stroke=INK, stroke_width=2))
        for k in range(4):
            d.add(circle(x + 30 + k * 30, 500, 9, fill=rng.choice(["#f4b942", "#d9534f", "#ff8ab4"]), stroke=INK,
                         stroke_width=1.5))
    # Lantern strings.
    for y0, n in ((260, 7), (320, 6)):
        d.add(path(f"M-10,{y0 - 30}Q320,{y0 + 50} 650,{y0 - 30}", fill="none", stroke="#2a1808", stroke_width=2.5))
        for i in range(n):
            t = (i + 0.5) / n
            x = -10 + 660 * t
            y = (1 - t) ** 2 * (y0 - 30) + 2 * (1 - t) * t * (y0 + 50) + t ** 2 * (y0 - 30)
            d.add(sc.lantern(d, x, y + 26, 0.9, rng.choice(["#e8553e", "#f4b942", "#e8553e"])))
    d.add(bramble(d, 330, 580, 110, "joy", "up"))
    d.add(ellipse(330, 640, 400, 30, fill="#000000", opacity="0.2"))
    for x, y in ((160, 600), (500, 610)):
        d.add(path(f"M{x},{y}l0,-60", stroke="#8a5a2b", stroke_width=3))
        d.add(circle(x, y - 66, 16, fill="#ff8ab4", stroke=INK, stroke_width=2))


def stage_treehouse(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#8fd0ef"), (1, "#e0f4f0")]))
    d.add(sc.cloud(520, 70, 0.8))
    d.add(sc.cloud(100, 120, 0.6))
    d.add(sc.hill(d, S, 480, 14, 1.0, "#9ccf5f", "#6aa23e", 0.3, S))
    d.add(sc.house_tree_trunk(d, 320, 640, 120, 180))
    d.add(sc.bark_lines(rng, 320, 620, 120, 400, 8))
    for cx, cy, r, col in ((160, 140, 120, "#5e9f2f"), (480, 130, 120, "#5e9f2f"), (320, 80, 130, "#7dbb42"),
                           (200, 60, 90, "#8cc84b"), (450, 50, 90, "#8cc84b")):
        fill = d.radial([(0, "#b4e06a"), (1, col)], 0.4, 0.3, 0.8)
        d.add(path(sc.blob_path(cx, cy, r, 12, 0.12, rng, 0.4), fill=fill, stroke=INK, stroke_width=3.5))
    for _ in range(14):
        d.add(circle(rng.uniform(80, 560), rng.uniform(20, 220), 8, fill="#d9534f", stroke=INK, stroke_width=1.5))
    # The house.
    d.add(rect(200, 330, 240, 16, fill="#8a5a2b", stroke=INK, stroke_width=3))
    d.add(rect(220, 220, 200, 112, fill="#e0a865", stroke=INK, stroke_width=3))
    for y in range(232, 330, 16):
        d.add(path(f"M220,{y}h200", stroke="#a8692f", stroke_width=2))
    d.add(path("M200,226L320,150L440,226Z", fill="#c8553e", stroke=INK, stroke_width=3.5))
    d.add(rect(250, 246, 60, 56, fill="#ffe6a0", stroke=INK, stroke_width=3))
    d.add(bramble(d, 280, 282, 60, "grin", "wave", shadow=False))
    d.add(rect(250, 246, 60, 56, fill="none", stroke=INK, stroke_width=5))
    d.add(rect(340, 256, 50, 76, fill="#8a5a2b", stroke=INK, stroke_width=3))
    d.add(circle(380, 296, 4, fill=GOLD_C))
    d.add(path("M200,346L210,440M440,346L430,440", stroke="#6e411c", stroke_width=6))
    # Rope ladder and a swing.
    d.add(path("M170,346L150,610M210,346L190,610", stroke="#c8a06a", stroke_width=4))
    for k in range(10):
        y = 370 + k * 24
        d.add(path(f"M{f2(168 - k * 2)},{y}h40", stroke="#8a5a2b", stroke_width=5))
    d.add(path("M470,346L480,540M520,346L530,540", stroke="#c8a06a", stroke_width=3))
    d.add(rect(470, 536, 66, 12, rx=4, fill="#8a5a2b", stroke=INK, stroke_width=2))
    meadow(d, rng, 560, ("#8cc25a", "#5e9f2f", "#3f7a2b"), 30, 25)
    d.add(path("M300,200q12,-40 -4,-70", stroke="#cccccc", stroke_width=0))
    d.add(rect(384, 170, 20, 40, fill="#8a5a2b", stroke=INK, stroke_width=2.5))
    for i, (x, y) in enumerate(((394, 150), (404, 126), (398, 100))):
        d.add(circle(x, y, 9 + i * 3, fill="#ffffff", opacity="0.8"))


GOLD_C = "#f4b942"


def stage_rainbow(d, rng):
    d.add(sc.sky(d, S, S, [(0, "#7ac8f0"), (1, "#e8f8f8")]))
    cols = ["#e8553e", "#f08a24", "#f4d03f", "#7dbb42", "#4ea6d6", "#5a6ac8", "#a86ad8"]
    for i, c in enumerate(cols):
        r = 300 - i * 18
        d.add(path(f"M{320 - r},420A{r},{r} 0 0 1 {320 + r},420", fill="none", stroke=c, stroke_width=18, opacity="0.85"))
    d.add(sc.cloud(40, 400, 1.3))
    d.add(sc.cloud(610, 400, 1.3))
    d.add(sc.cloud(330, 70, 0.6))
    d.add(sc.hill(d, S, 400, 22, 1.2, "#a6d46a", "#7fb24e", 0.8, S))
    # A waterfall from a cliff on the right feeding a pond.
    d.add(path("M470,640L470,320Q520,290 640,300L640,640Z", fill="#8a8a7a", stroke=INK, stroke_width=3))
    d.add(path("M520,310L560,310L570,560L510,560Z", fill=d.linear([(0, "#c8ecf8"), (1, "#6ac0e8")])))
    for _ in range(10):
        x = rng.uniform(520, 560)
        d.add(path(f"M{f2(x)},320L{f2(x + 4)},550", stroke="#ffffff", stroke_width=2, opacity="0.7"))
    d.add(ellipse(460, 580, 170, 40, fill="#4ea6d6", stroke="#2a6e9a", stroke_width=3))
    d.add(ellipse(540, 562, 50, 14, fill="#ffffff", opacity="0.8"))
    for x in (490, 600):
        d.add(sc.pine(x, 320, 90))
    meadow(d, rng, 470, ("#9ccf5f", "#6aa23e", "#4f8f2e"), 40, 40,
           ("#ffffff", "#ffd6e6", "#fff3a0", "#c8b8f0"))
    d.add(bramble(d, 200, 520, 130, "joy", "up"))
    for x, y in ((110, 300), (300, 260), (150, 200)):
        d.add(butterfly(x, y, 1.0, rng.choice(["#fff3a0", "#f7a8c8", "#a8e8ff"])))
    for _ in range(20):
        d.add(sc.twinkle(rng.uniform(100, 540), rng.uniform(120, 400), rng.uniform(3, 7), "#ffffff"))


SCENES = [stage_spring, stage_summer_river, stage_autumn, stage_winter, stage_fireflies, stage_sunrise,
          stage_rain, stage_picnic, stage_fishing, stage_sleeping, stage_mountain_lake, stage_starry,
          stage_harvest, stage_festival, stage_treehouse, stage_rainbow]


def build(emit):
    for i, scene in enumerate(SCENES):
        d = Doc(S, S)
        scene(d, rng_for(f"stage{i}"))
        emit(str(i), d, 560, 560, px=(S, S))
