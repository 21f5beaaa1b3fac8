"""Forest scenery pieces shared by the stage pictures and the screen backgrounds."""

import math

from svglib import (INK, blob_path, circle, ellipse, f2, group, leaf_path, path, rect, star_path,
                    wave_path)


def sky(doc, w, h, stops):
    return rect(0, 0, w, h, fill=doc.linear(stops))


def sun(doc, x, y, r, color="#ffd86b", glow="#fff3b0"):
    g = doc.radial([(0, glow, 0.9), (1, glow, 0)])
    return group([circle(x, y, r * 2.6, fill=g), circle(x, y, r, fill=color, stroke="#f0a830",
                                                      stroke_width=f2(r * 0.08))])


def cloud(x, y, s, fill="#ffffff", shade="#dbeef7", opacity=1.0):
    bumps = [(-40, 8, 30), (-10, -10, 38), (28, -2, 32), (52, 12, 22), (-62, 16, 20)]
    under = "".join(circle(x + bx * s, y + (by + 8) * s, r * s, fill=shade) for bx, by, r in bumps)
    over = "".join(circle(x + bx * s, y + by * s, r * s, fill=fill) for bx, by, r in bumps)
    base = rect(x - 62 * s, y + 6 * s, 114 * s, 28 * s, rx=14 * s, fill=fill)
    return group([under, over, base], opacity=f2(opacity))


def hill(doc, w, base, amp, waves, top, bottom, phase=0.0, h=None, outline=None):
    h = h if h is not None else base + 400
    fill = doc.linear([(0, top), (1, bottom)])
    kw = {"stroke": outline, "stroke_width": 3} if outline else {}
    return path(wave_path(-10, w + 10, base, amp, waves, h, phase), fill=fill, **kw)


def pine(x, yb, hgt, color="#2f6b3a", dark="#1f4a2a", snow=False, outline=True):
    w = hgt * 0.55
    parts = [rect(x - hgt * 0.04, yb - hgt * 0.14, hgt * 0.08, hgt * 0.16, fill="#6e411c")]
    for i in range(3):
        t = i / 3
        ty = yb - hgt * (0.12 + t * 0.3)
        tw = w * (1 - t * 0.28)
        top = ty - hgt * 0.45
        d = (f"M{f2(x - tw / 2)},{f2(ty)}Q{f2(x)},{f2(ty + hgt * 0.06)} {f2(x + tw / 2)},{f2(ty)}"
             f"L{f2(x + tw * 0.08)},{f2(top)}Q{f2(x)},{f2(top - hgt * 0.03)} {f2(x - tw * 0.08)},{f2(top)}Z")
        kw = {"stroke": dark, "stroke_width": f2(max(1.5, hgt * 0.015)), "stroke_linejoin": "round"} \
            if outline else {}
        parts.append(path(d, fill=color, **kw))
        if snow:
            sd = (f"M{f2(x - tw * 0.16)},{f2(top + hgt * 0.14)}L{f2(x - tw * 0.06)},{f2(top)}"
                  f"Q{f2(x)},{f2(top - hgt * 0.03)} {f2(x + tw * 0.06)},{f2(top)}L{f2(x + tw * 0.2)},{f2(top + hgt * 0.16)}"
                  f"Q{f2(x)},{f2(top + hgt * 0.1)} {f2(x - tw * 0.16)},{f2(top + hgt * 0.14)}Z")
            parts.append(path(sd, fill="#ffffff"))
    return group(parts)


def round_tree(doc, x, yb, hgt, crown=("#9ccf4f", "#4f8f2e"), trunk="#7a4a22", rng=None, fruit=None):
    r = hgt * 0.3
    cy = yb - hgt * 0.62
    fill = doc.radial([(0, crown[0]), (1, crown[1])], 0.4, 0.3, 0.8)
    parts = [path(f"M{f2(x - hgt * 0.05)},{f2(yb)}L{f2(x - hgt * 0.03)},{f2(cy)}L{f2(x + hgt * 0.03)},{f2(cy)}"
                  f"L{f2(x + hgt * 0.05)},{f2(yb)}Z", fill=trunk, stroke=INK, stroke_width=f2(hgt * 0.012)),
             path(blob_path(x, cy, r, 11, 0.12, rng, 0.4), fill=fill, stroke=INK,
                  stroke_width=f2(max(1.5, hgt * 0.012)), stroke_linejoin="round"),
             ellipse(x - r * 0.3, cy - r * 0.35, r * 0.35, r * 0.2, fill="#ffffff", opacity="0.18")]
    if fruit and rng:
        for _ in range(7):
            a = rng.uniform(0, 2 * math.pi)
            d = rng.uniform(0.2, 0.8) * r
            parts.append(circle(x + d * math.cos(a), cy + d * math.sin(a), r * 0.09, fill=fruit,
                                stroke=INK, stroke_width=f2(hgt * 0.006)))
    return group(parts)


def blossom_tree(doc, x, yb, hgt, rng):
    parts = [path(f"M{f2(x - hgt * 0.06)},{f2(yb)}C{f2(x - hgt * 0.02)},{f2(yb - hgt * 0.3)} {f2(x - hgt * 0.1)},{f2(yb - hgt * 0.5)} {f2(x - hgt * 0.2)},{f2(yb - hgt * 0.65)}"
                  f"L{f2(x - hgt * 0.15)},{f2(yb - hgt * 0.67)}C{f2(x - hgt * 0.02)},{f2(yb - hgt * 0.55)} {f2(x + hgt * 0.02)},{f2(yb - hgt * 0.5)} {f2(x + hgt * 0.18)},{f2(yb - hgt * 0.68)}"
                  f"L{f2(x + hgt * 0.21)},{f2(yb - hgt * 0.64)}C{f2(x + hgt * 0.06)},{f2(yb - hgt * 0.45)} {f2(x + hgt * 0.04)},{f2(yb - hgt * 0.3)} {f2(x + hgt * 0.06)},{f2(yb)}Z",
                  fill="#7a4a32", stroke=INK, stroke_width=2.5)]
    for cx, cy, rr in ((-0.2, -0.72, 0.2), (0.18, -0.74, 0.21), (0, -0.86, 0.22), (-0.3, -0.6, 0.14),
                       (0.32, -0.62, 0.15)):
        fill = doc.radial([(0, "#ffe3ee"), (1, "#f29ab9")], 0.4, 0.3, 0.8)
        parts.append(path(blob_path(x + cx * hgt, yb + cy * hgt, rr * hgt, 10, 0.12, rng, 0.4),
                          fill=fill, stroke="#b8587a", stroke_width=2))
    for _ in range(26):
        px = x + rng.uniform(-0.42, 0.42) * hgt
        py = yb + rng.uniform(-1.0, -0.5) * hgt
        parts.append(flower(px, py, hgt * 0.018, "#ffffff", "#f7c948"))
    return group(parts)


def flower(x, y, r, petal="#ffffff", center="#f7c948", n=5):
    parts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        parts.append(circle(x + r * math.cos(a), y + r * math.sin(a), r * 0.75, fill=petal))
    parts.append(circle(x, y, r * 0.6, fill=center))
    return group(parts)


def tulip(x, y, s, color):
    return group([
        path(f"M{f2(x)},{f2(y)}L{f2(x)},{f2(y - 30 * s)}", stroke="#3f7a2b", stroke_width=f2(3 * s)),
        path(leaf_path(x, y - 4 * s, 18 * s, -60, 0.35), fill="#5c9e2e"),
        path(f"M{f2(x - 8 * s)},{f2(y - 40 * s)}L{f2(x - 8 * s)},{f2(y - 30 * s)}Q{f2(x)},{f2(y - 24 * s)} {f2(x + 8 * s)},{f2(y - 30 * s)}"
             f"L{f2(x + 8 * s)},{f2(y - 40 * s)}L{f2(x + 4 * s)},{f2(y - 35 * s)}L{f2(x)},{f2(y - 42 * s)}L{f2(x - 4 * s)},{f2(y - 35 * s)}Z",
             fill=color, stroke=INK, stroke_width=f2(1.5 * s)),
    ])


def grass(x, y, s, color="#5c9e2e"):
    d = (f"M{f2(x - 10 * s)},{f2(y)}Q{f2(x - 8 * s)},{f2(y - 12 * s)} {f2(x - 14 * s)},{f2(y - 20 * s)}"
         f"Q{f2(x - 3 * s)},{f2(y - 12 * s)} {f2(x - 2 * s)},{f2(y - 6 * s)}Q{f2(x)},{f2(y - 18 * s)} {f2(x + 2 * s)},{f2(y - 26 * s)}"
         f"Q{f2(x + 5 * s)},{f2(y - 14 * s)} {f2(x + 4 * s)},{f2(y - 6 * s)}Q{f2(x + 8 * s)},{f2(y - 14 * s)} {f2(x + 14 * s)},{f2(y - 18 * s)}"
         f"Q{f2(x + 9 * s)},{f2(y - 8 * s)} {f2(x + 10 * s)},{f2(y)}Z")
    return path(d, fill=color)


def mushroom(x, y, s, cap="#d9534f", spots=True):
    parts = [path(f"M{f2(x - 9 * s)},{f2(y)}Q{f2(x - 11 * s)},{f2(y - 20 * s)} {f2(x - 7 * s)},{f2(y - 26 * s)}"
                  f"L{f2(x + 7 * s)},{f2(y - 26 * s)}Q{f2(x + 11 * s)},{f2(y - 20 * s)} {f2(x + 9 * s)},{f2(y)}Z",
                  fill="#fff3d6", stroke=INK, stroke_width=f2(2 * s)),
             path(f"M{f2(x - 28 * s)},{f2(y - 22 * s)}Q{f2(x - 26 * s)},{f2(y - 52 * s)} {f2(x)},{f2(y - 54 * s)}"
                  f"Q{f2(x + 26 * s)},{f2(y - 52 * s)} {f2(x + 28 * s)},{f2(y - 22 * s)}Q{f2(x)},{f2(y - 16 * s)} {f2(x - 28 * s)},{f2(y - 22 * s)}Z",
                  fill=cap, stroke=INK, stroke_width=f2(2.2 * s))]
    if spots:
        for dx, dy, r in ((-14, -34, 5), (4, -44, 6), (16, -30, 4.5), (-2, -28, 3.5)):
            parts.append(circle(x + dx * s, y + dy * s, r * s, fill="#fff8ec"))
    return group(parts)


def mountain(doc, x, yb, w, h, color, shade, snow=True):
    fill = doc.linear([(0, color), (1, shade)])
    d = (f"M{f2(x - w / 2)},{f2(yb)}L{f2(x - w * 0.08)},{f2(yb - h * 0.95)}Q{f2(x)},{f2(yb - h * 1.03)} "
         f"{f2(x + w * 0.08)},{f2(yb - h * 0.95)}L{f2(x + w / 2)},{f2(yb)}Z")
    parts = [path(d, fill=fill)]
    parts.append(path(f"M{f2(x + w * 0.02)},{f2(yb - h)}L{f2(x + w / 2)},{f2(yb)}L{f2(x + w * 0.1)},{f2(yb)}Z",
                      fill="#000000", opacity="0.12"))
    if snow:
        sd = (f"M{f2(x - w * 0.175)},{f2(yb - h * 0.65)}L{f2(x - w * 0.08)},{f2(yb - h * 0.95)}"
              f"Q{f2(x)},{f2(yb - h * 1.03)} {f2(x + w * 0.08)},{f2(yb - h * 0.95)}L{f2(x + w * 0.175)},{f2(yb - h * 0.65)}"
              f"L{f2(x + w * 0.09)},{f2(yb - h * 0.72)}L{f2(x + w * 0.02)},{f2(yb - h * 0.62)}L{f2(x - w * 0.06)},{f2(yb - h * 0.72)}Z")
        parts.append(path(sd, fill="#ffffff"))
    return group(parts)


def glow(doc, x, y, r, color):
    g = doc.radial([(0, color, 0.95), (0.3, color, 0.5), (1, color, 0)])
    return group([circle(x, y, r, fill=g), circle(x, y, r * 0.16, fill="#ffffee")])


def twinkle(x, y, r, color="#fff6c8"):
    return path(star_path(x, y, r, r * 0.28, 4, -90), fill=color)


def star(x, y, r, color="#ffe27a"):
    return path(star_path(x, y, r, r * 0.45, 5), fill=color, stroke=INK, stroke_width=f2(r * 0.1),
                stroke_linejoin="round")


def lantern(doc, x, y, s, color="#e8553e"):
    g = doc.radial([(0, "#fff2a8"), (0.5, color), (1, "#9c2a1e")], 0.5, 0.5, 0.6)
    halo = doc.radial([(0, "#ffd27a", 0.55), (1, "#ffd27a", 0)])
    return group([
        circle(x, y, 48 * s, fill=halo),
        rect(x - 10 * s, y - 30 * s, 20 * s, 6 * s, fill="#3a2412"),
        ellipse(x, y, 20 * s, 25 * s, fill=g, stroke=INK, stroke_width=f2(2 * s)),
        path(f"M{f2(x - 20 * s)},{f2(y)}L{f2(x + 20 * s)},{f2(y)}M{f2(x - 17 * s)},{f2(y - 12 * s)}L{f2(x + 17 * s)},{f2(y - 12 * s)}"
             f"M{f2(x - 17 * s)},{f2(y + 12 * s)}L{f2(x + 17 * s)},{f2(y + 12 * s)}",
             stroke="#9c2a1e", stroke_width=f2(1.2 * s), opacity="0.7"),
        rect(x - 10 * s, y + 24 * s, 20 * s, 6 * s, fill="#3a2412"),
        path(f"M{f2(x)},{f2(y + 30 * s)}L{f2(x)},{f2(y + 40 * s)}", stroke="#f4b942", stroke_width=f2(2 * s)),
    ])


def leaf_scatter(rng, n, w, h, colors, size=(10, 22), y0=0):
    parts = []
    for _ in range(n):
        x, y = rng.uniform(0, w), rng.uniform(y0, h)
        ln = rng.uniform(*size)
        parts.append(path(leaf_path(x, y, ln, rng.uniform(0, 360), 0.45), fill=rng.choice(colors),
                          stroke=INK, stroke_width=1.2, opacity="0.95"))
    return "".join(parts)


def house_tree_trunk(doc, x, yb, w, top):
    fill = doc.linear([(0, "#8a5a2b"), (0.5, "#a8703a"), (1, "#6e411c")], 0, 0, 1, 0)
    d = (f"M{f2(x - w * 0.8)},{f2(yb)}Q{f2(x - w * 0.45)},{f2(yb - 30)} {f2(x - w / 2)},{f2(yb - 80)}"
         f"L{f2(x - w * 0.42)},{f2(top)}L{f2(x + w * 0.42)},{f2(top)}L{f2(x + w / 2)},{f2(yb - 80)}"
         f"Q{f2(x + w * 0.45)},{f2(yb - 30)} {f2(x + w * 0.8)},{f2(yb)}Z")
    return path(d, fill=fill, stroke=INK, stroke_width=3)


def bark_lines(rng, x, yb, w, top, n=8):
    parts = []
    for _ in range(n):
        lx = x + rng.uniform(-0.35, 0.35) * w
        ly = rng.uniform(top + 20, yb - 20)
        parts.append(path(f"M{f2(lx)},{f2(ly)}q{f2(rng.uniform(-4, 4))},{f2(-20)} 0,{f2(-40)}",
                          stroke="#4a2e17", stroke_width=2, fill="none", opacity="0.45"))
    return "".join(parts)
