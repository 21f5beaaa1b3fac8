"""Small helpers for writing the game's SVG sources: documents, gradients, text, shapes.

Everything here is plain string building so the generated SVG stays readable and diffable.
"""

import math
import random

FONT = "Noto Sans CJK JP"

# The warm forest palette every picture draws from.
INK = "#4a2e17"  # outlines: dark bark brown, never pure black
CREAM = "#fff7e3"
WOOD_LIGHT = "#dba766"
WOOD = "#a8692f"
WOOD_DARK = "#6e411c"
LEAF = "#7dbb42"
LEAF_DARK = "#3f7a2b"
MOSS = "#8aa83c"
GOLD = "#f4b942"
BERRY = "#d9534f"
SKY = "#9ed8f0"


class Doc:
    """One SVG document with its own <defs>; ids are made unique per document."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.body = []
        self._n = 0

    def uid(self, stem):
        self._n += 1
        return f"{stem}{self._n}"

    def add(self, *parts):
        self.body.extend(parts)

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1, units=None):
        gid = self.uid("lg")
        u = f' gradientUnits="{units}"' if units else ""
        self.defs.append(
            f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}"{u}>'
            + "".join(_stop(s) for s in stops)
            + "</linearGradient>"
        )
        return f"url(#{gid})"

    def radial(self, stops, cx=0.5, cy=0.5, r=0.5, fx=None, fy=None, units=None):
        gid = self.uid("rg")
        f = f' fx="{fx}" fy="{fy}"' if fx is not None else ""
        u = f' gradientUnits="{units}"' if units else ""
        self.defs.append(
            f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}"{f}{u}>'
            + "".join(_stop(s) for s in stops)
            + "</radialGradient>"
        )
        return f"url(#{gid})"

    def blur(self, sd):
        fid = self.uid("bl")
        self.defs.append(
            f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
            f'<feGaussianBlur stdDeviation="{sd}"/></filter>'
        )
        return f"url(#{fid})"

    def shadow(self, dx, dy, sd, opacity=0.35, color="#2a1808"):
        fid = self.uid("sh")
        self.defs.append(
            f'<filter id="{fid}" x="-30%" y="-30%" width="160%" height="160%">'
            f'<feGaussianBlur in="SourceAlpha" stdDeviation="{sd}"/>'
            f'<feOffset dx="{dx}" dy="{dy}" result="o"/>'
            f'<feFlood flood-color="{color}" flood-opacity="{opacity}"/>'
            f'<feComposite in2="o" operator="in"/>'
            f'<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>'
        )
        return f"url(#{fid})"

    def clip(self, inner):
        cid = self.uid("cp")
        self.defs.append(f'<clipPath id="{cid}">{inner}</clipPath>')
        return f"url(#{cid})"

    def render(self):
        return (
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w}" height="{self.h}" '
            f'viewBox="0 0 {self.w} {self.h}">\n'
            f"<defs>{''.join(self.defs)}</defs>\n" + "\n".join(self.body) + "\n</svg>\n"
        )


def _stop(s):
    off, col = s[0], s[1]
    op = f' stop-opacity="{s[2]}"' if len(s) > 2 else ""
    return f'<stop offset="{off}" stop-color="{col}"{op}/>'


def f2(v):
    return f"{v:.1f}".rstrip("0").rstrip(".")


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        out.append(f'{k}="{f2(v) if isinstance(v, float) else v}"')
    return " ".join(out)


def rect(x, y, w, h, rx=0, **kw):
    return f'<rect x="{f2(x)}" y="{f2(y)}" width="{f2(w)}" height="{f2(h)}" rx="{f2(rx)}" {attrs(**kw)}/>'


def circle(cx, cy, r, **kw):
    return f'<circle cx="{f2(cx)}" cy="{f2(cy)}" r="{f2(r)}" {attrs(**kw)}/>'


def ellipse(cx, cy, rx, ry, **kw):
    return f'<ellipse cx="{f2(cx)}" cy="{f2(cy)}" rx="{f2(rx)}" ry="{f2(ry)}" {attrs(**kw)}/>'


def path(d, **kw):
    return f'<path d="{d}" {attrs(**kw)}/>'


def group(parts, **kw):
    return f"<g {attrs(**kw)}>" + "".join(parts) + "</g>"


def text_width(text, size):
    """Rough advance of a Japanese label: full-width glyphs are one em, ASCII about 0.6."""
    return sum(size * (1.0 if ord(c) > 0x2000 else 0.6) for c in text)


def fit_size(text, size, max_w):
    return min(size, max_w / max(1e-6, text_width(text, 1.0)))


def label(cx, cy, text, size, fill=CREAM, stroke=INK, sw=None, weight="bold", anchor="middle",
          shadow=True, spacing=0):
    """Outlined lettering centred on (cx, cy): a soft drop shadow, a thick outline, the fill."""
    sw = size * 0.16 if sw is None else sw
    base = cy + size * 0.36
    common = (f'font-family="{FONT}" font-weight="{weight}" font-size="{f2(size)}" '
              f'text-anchor="{anchor}" letter-spacing="{f2(spacing)}"')
    parts = []
    if shadow:
        parts.append(f'<text x="{f2(cx)}" y="{f2(base + size * 0.07)}" {common} fill="{stroke}" '
                     f'stroke="{stroke}" stroke-width="{f2(sw)}" stroke-linejoin="round" '
                     f'opacity="0.35">{text}</text>')
    if sw > 0:
        parts.append(f'<text x="{f2(cx)}" y="{f2(base)}" {common} fill="{stroke}" '
                     f'stroke="{stroke}" stroke-width="{f2(sw)}" stroke-linejoin="round">{text}</text>')
    parts.append(f'<text x="{f2(cx)}" y="{f2(base)}" {common} fill="{fill}">{text}</text>')
    return "".join(parts)


def plain_text(x, y, text, size, fill=INK, weight="normal", anchor="start"):
    return (f'<text x="{f2(x)}" y="{f2(y)}" font-family="{FONT}" font-weight="{weight}" '
            f'font-size="{f2(size)}" text-anchor="{anchor}" fill="{fill}">{text}</text>')


def blob_path(cx, cy, r, bumps, depth, rng=None, jitter=0.0, start=0.0):
    """A round shape with a scalloped edge (fur, bushes, clouds, tree crowns)."""
    pts = []
    for i in range(bumps):
        a0 = start + 2 * math.pi * i / bumps
        a1 = start + 2 * math.pi * (i + 1) / bumps
        am = (a0 + a1) / 2
        j = 1.0 + (rng.uniform(-jitter, jitter) if rng else 0.0)
        pts.append((a0, am, a1, j))
    d = []
    for k, (a0, am, a1, j) in enumerate(pts):
        x0, y0 = cx + r * math.cos(a0), cy + r * math.sin(a0)
        x1, y1 = cx + r * math.cos(a1), cy + r * math.sin(a1)
        rr = r * (1 + depth * j)
        qx, qy = cx + rr * 1.08 * math.cos(am), cy + rr * 1.08 * math.sin(am)
        if k == 0:
            d.append(f"M{f2(x0)},{f2(y0)}")
        d.append(f"Q{f2(qx)},{f2(qy)} {f2(x1)},{f2(y1)}")
    return "".join(d) + "Z"


def wave_path(x0, x1, base, amp, waves, bottom, phase=0.0, steps=48):
    """A hill or water band: a smooth wavy top edge closed down to `bottom`."""
    d = [f"M{f2(x0)},{f2(bottom)}"]
    for i in range(steps + 1):
        t = i / steps
        x = x0 + (x1 - x0) * t
        y = base + amp * math.sin(phase + t * waves * 2 * math.pi) \
            + amp * 0.35 * math.sin(phase * 1.7 + t * waves * 5.1)
        d.append(f"L{f2(x)},{f2(y)}")
    d.append(f"L{f2(x1)},{f2(bottom)}Z")
    return "".join(d)


def star_path(cx, cy, r_out, r_in, n=5, rot=-90):
    d = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + 180 * i / n)
        d.append(("M" if i == 0 else "L") + f"{f2(cx + r * math.cos(a))},{f2(cy + r * math.sin(a))}")
    return "".join(d) + "Z"


def leaf_path(x, y, length, angle, width=0.42):
    """A pointed leaf from (x, y) along `angle` degrees."""
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    px, py = -uy, ux
    tx, ty = x + ux * length, y + uy * length
    w = length * width
    c1 = (x + ux * length * 0.3 + px * w, y + uy * length * 0.3 + py * w)
    c2 = (x + ux * length * 0.3 - px * w, y + uy * length * 0.3 - py * w)
    return (f"M{f2(x)},{f2(y)}Q{f2(c1[0])},{f2(c1[1])} {f2(tx)},{f2(ty)}"
            f"Q{f2(c2[0])},{f2(c2[1])} {f2(x)},{f2(y)}Z")


def rng_for(name):
    return random.Random(sum(ord(c) * (i + 1) for i, c in enumerate(name)))


# ---------------------------------------------------------------- the board's own look
# The match board and the how-to pages' small boards draw their cells, stones and move hints
# with these, so a hint on the board looks like the hint the how-to page explains.
BOARD_GREEN = ("#3a9a58", "#2b8047")  # a cell's face, top to bottom
BOARD_LINE = "#0f3a1f"  # the grid
HINT_FILL = "#d8ff6a"
HINT_RIM = "#24541c"


def board_cell(d, x, y, s, face=True):
    """One cell of s x s at x, y: an opaque face with its grid line, or (face=False) only the
    grid line and a cream rim round a clear window, for a cell whose picture has been won."""
    lw = max(2.0, s * 0.03)
    parts = []
    if face:
        parts.append(rect(x, y, s, s, fill=d.linear([(0, BOARD_GREEN[0]), (1, BOARD_GREEN[1])])))
        # A soft light edge on the upper left and a darker one on the lower right: each cell
        # reads as a square of its own, not as one dark sheet.
        parts.append(path(f"M{f2(x + lw)},{f2(y + s - lw * 1.5)}V{f2(y + lw)}H{f2(x + s - lw * 1.5)}",
                          fill="none", stroke="#ffffff", stroke_width=f2(lw * 0.9), opacity="0.22"))
        parts.append(path(f"M{f2(x + lw * 1.5)},{f2(y + s - lw)}H{f2(x + s - lw)}V{f2(y + lw * 1.5)}",
                          fill="none", stroke="#000000", stroke_width=f2(lw * 0.9), opacity="0.18"))
    else:
        parts.append(rect(x + lw * 1.6, y + lw * 1.6, s - lw * 3.2, s - lw * 3.2, fill="none",
                          stroke=CREAM, stroke_width=f2(lw * 1.1), opacity="0.9"))
    parts.append(rect(x + lw / 2, y + lw / 2, s - lw, s - lw, fill="none", stroke=BOARD_LINE,
                      stroke_width=f2(lw)))
    return "".join(parts)


def hint_dot(cx, cy, s):
    """The mark of a cell where the player may place a stone (s: the cell's size)."""
    r = s * 0.2
    return (circle(cx, cy + r * 0.12, r * 1.08, fill="#000000", opacity="0.28")
            + circle(cx, cy, r, fill=HINT_FILL, stroke=HINT_RIM, stroke_width=f2(max(2.0, s * 0.035))))


def stone_art(d, cx, cy, r, white):
    """A stone of radius r: a white one with a dark rim and a black one with a pale edge, so
    either stands out on a light picture, a dark one and the green board alike."""
    parts = [ellipse(cx + r * 0.05, cy + r * 0.12, r * 1.02, r, fill="#000000", opacity="0.4")]
    if white:
        parts.append(circle(cx, cy, r, fill=d.linear([(0, "#e6e3da"), (1, "#b3aea2")]), stroke="#262626",
                            stroke_width=f2(r * 0.075)))
        parts.append(circle(cx, cy - r * 0.05, r * 0.84,
                            fill=d.radial([(0, "#ffffff"), (0.75, "#f7f5ef"), (1, "#e2ded3")], 0.42, 0.38, 0.7)))
        parts.append(ellipse(cx - r * 0.3, cy - r * 0.4, r * 0.34, r * 0.17, fill="#ffffff", opacity="0.95",
                             transform=f"rotate(-30 {f2(cx - r * 0.3)} {f2(cy - r * 0.4)})"))
    else:
        parts.append(circle(cx, cy, r, fill=d.linear([(0, "#3c3c3c"), (1, "#050505")]), stroke="#000000",
                            stroke_width=f2(r * 0.075)))
        # A pale ring just inside the outline keeps the stone's round edge on dark pictures.
        parts.append(circle(cx, cy, r * 0.93, fill="none", stroke="#b8b8b8", stroke_width=f2(r * 0.06),
                            opacity="0.85"))
        parts.append(circle(cx, cy - r * 0.05, r * 0.8,
                            fill=d.radial([(0, "#5a5a5a"), (0.55, "#262626"), (1, "#111111")], 0.38, 0.32, 0.75)))
        parts.append(ellipse(cx - r * 0.3, cy - r * 0.4, r * 0.32, r * 0.15, fill="#ffffff", opacity="0.35",
                             transform=f"rotate(-30 {f2(cx - r * 0.3)} {f2(cy - r * 0.4)})"))
    return "".join(parts)
