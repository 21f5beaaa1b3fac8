"""ブランブル (Bramble), the game's mascot: a small round mossy bramble-bush creature with big eyes
and a leaf sprout on its head. One drawing function serves every picture it appears in, so the
character looks the same on the title, the match screen, the stage pictures and the icon.
"""

import math

from svglib import INK, LEAF, LEAF_DARK, blob_path, circle, ellipse, f2, group, leaf_path, path

FUR_LIGHT = "#b5d65e"
FUR = "#86b13c"
FUR_DARK = "#557f26"
FACE = "#f3f1c8"
EYE = "#3a2412"
CHEEK = "#f49a8c"
TWIG = "#8a5a2b"


def _sprout(doc, s):
    lw = 4.5 * s
    parts = [
        path(f"M0,{-92 * s} C{-4 * s},{-110 * s} {4 * s},{-122 * s} 0,{-134 * s}", fill="none",
             stroke=INK, stroke_width=f2(lw + 5 * s), stroke_linecap="round"),
        path(f"M0,{-92 * s} C{-4 * s},{-110 * s} {4 * s},{-122 * s} 0,{-134 * s}", fill="none",
             stroke="#6b8e23", stroke_width=f2(lw), stroke_linecap="round"),
    ]
    leaf_fill = doc.linear([(0, "#a8dd5a"), (1, LEAF_DARK)], 0, 0, 1, 1)
    for ang, ln in ((-150, 58), (-25, 64)):
        d = leaf_path(0, -132 * s, ln * s, ang, 0.45)
        parts.append(path(d, fill=leaf_fill, stroke=INK, stroke_width=f2(4 * s), stroke_linejoin="round"))
        a = math.radians(ang)
        parts.append(path(
            f"M0,{f2(-132 * s)}L{f2(math.cos(a) * ln * 0.8 * s)},{f2(-132 * s + math.sin(a) * ln * 0.8 * s)}",
            stroke="#e8f7c0", stroke_width=f2(2.5 * s), stroke_linecap="round", opacity="0.8"))
    return parts


def _arm(x, y, ang, s, fill):
    a = math.radians(ang)
    ex, ey = x + math.cos(a) * 34 * s, y + math.sin(a) * 34 * s
    return [
        path(f"M{f2(x)},{f2(y)}L{f2(ex)},{f2(ey)}", stroke=INK, stroke_width=f2(30 * s),
             stroke_linecap="round"),
        path(f"M{f2(x)},{f2(y)}L{f2(ex)},{f2(ey)}", stroke=fill, stroke_width=f2(21 * s),
             stroke_linecap="round"),
    ]


def _eyes(s, mood):
    p = []
    for side in (-1, 1):
        ex, ey = side * 33 * s, 2 * s
        if mood == "sleep":
            p.append(path(f"M{f2(ex - 14 * s)},{f2(ey)}Q{f2(ex)},{f2(ey + 12 * s)} {f2(ex + 14 * s)},{f2(ey)}",
                          fill="none", stroke=EYE, stroke_width=f2(5 * s), stroke_linecap="round"))
            continue
        if mood == "wink" and side == 1:
            p.append(path(f"M{f2(ex - 14 * s)},{f2(ey + 2 * s)}Q{f2(ex)},{f2(ey - 12 * s)} {f2(ex + 14 * s)},{f2(ey + 2 * s)}",
                          fill="none", stroke=EYE, stroke_width=f2(5 * s), stroke_linecap="round"))
            continue
        if mood == "joy":
            p.append(path(f"M{f2(ex - 15 * s)},{f2(ey + 4 * s)}Q{f2(ex)},{f2(ey - 16 * s)} {f2(ex + 15 * s)},{f2(ey + 4 * s)}",
                          fill="none", stroke=EYE, stroke_width=f2(6 * s), stroke_linecap="round"))
            continue
        ry = 22 if mood == "surprise" else 19
        p.append(ellipse(ex, ey, 15 * s, ry * s, fill=EYE))
        p.append(circle(ex + 5 * s, ey - 8 * s, 6.5 * s, fill="#ffffff"))
        p.append(circle(ex - 5 * s, ey + 8 * s, 3 * s, fill="#ffffff", opacity="0.85"))
        if mood == "worry":
            p.append(path(f"M{f2(ex - side * 16 * s)},{f2(ey - 30 * s)}L{f2(ex + side * 12 * s)},{f2(ey - 25 * s)}",
                          stroke=EYE, stroke_width=f2(4.5 * s), stroke_linecap="round"))
    return p


def _mouth(s, mood):
    y = 34 * s
    if mood in ("grin", "joy"):
        return [path(f"M{f2(-16 * s)},{f2(y - 4 * s)}Q0,{f2(y + 24 * s)} {f2(16 * s)},{f2(y - 4 * s)}Z",
                     fill="#a8322c", stroke=EYE, stroke_width=f2(4 * s), stroke_linejoin="round"),
                ellipse(0, y + 9 * s, 7 * s, 4 * s, fill="#f47a7a")]
    if mood == "surprise":
        return [ellipse(0, y + 4 * s, 8 * s, 10 * s, fill="#a8322c", stroke=EYE, stroke_width=f2(4 * s))]
    if mood == "worry":
        return [path(f"M{f2(-12 * s)},{f2(y + 6 * s)}Q0,{f2(y - 4 * s)} {f2(12 * s)},{f2(y + 6 * s)}",
                     fill="none", stroke=EYE, stroke_width=f2(4.5 * s), stroke_linecap="round")]
    if mood == "sleep":
        return [ellipse(0, y + 2 * s, 5 * s, 4 * s, fill="#a8322c", stroke=EYE, stroke_width=f2(3 * s))]
    return [path(f"M{f2(-13 * s)},{f2(y - 2 * s)}Q0,{f2(y + 13 * s)} {f2(13 * s)},{f2(y - 2 * s)}",
                 fill="none", stroke=EYE, stroke_width=f2(4.5 * s), stroke_linecap="round")]


def bramble(doc, cx, cy, size, mood="smile", arms="down", tilt=0, shadow=True, berries=True):
    """Bramble centred on (cx, cy); `size` is the body diameter in pixels.

    mood: smile, grin, joy, wink, worry, surprise, sleep.  arms: down, up, wave, hold, none.
    """
    s = size / 200.0
    fur = doc.radial([(0, FUR_LIGHT), (0.65, FUR), (1, FUR_DARK)], 0.42, 0.32, 0.75)
    arm_fill = FUR
    p = []
    if shadow:
        p.append(ellipse(0, 104 * s, 82 * s, 14 * s, fill="#2a1808", opacity="0.22"))
    # Feet peek out under the body.
    for side in (-1, 1):
        p.append(ellipse(side * 36 * s, 92 * s, 24 * s, 15 * s, fill="#8a5a2b", stroke=INK,
                         stroke_width=f2(4.5 * s)))
    # Arms behind the body when lowered, in front when raised.
    arm_angles = {"down": (150, 30), "up": (-140, -40), "wave": (150, -45), "hold": (60, 120)}
    back_arms, front_arms = [], []
    if arms in arm_angles:
        la, ra = arm_angles[arms]
        back_arms += _arm(-84 * s, 20 * s, la, s, arm_fill)
        back_arms += _arm(84 * s, 20 * s, ra, s, arm_fill)
    if arms == "hold":
        front_arms, back_arms = back_arms, []
    p += back_arms
    # Little twigs poking out of the fur make it a bramble bush.
    for ang in (-62, 58, -118):
        a = math.radians(ang - 90)
        x0, y0 = math.cos(a) * 90 * s, math.sin(a) * 90 * s
        x1, y1 = math.cos(a) * 118 * s, math.sin(a) * 118 * s
        p.append(path(f"M{f2(x0)},{f2(y0)}L{f2(x1)},{f2(y1)}", stroke=INK, stroke_width=f2(10 * s),
                      stroke_linecap="round"))
        p.append(path(f"M{f2(x0)},{f2(y0)}L{f2(x1)},{f2(y1)}", stroke=TWIG, stroke_width=f2(5 * s),
                      stroke_linecap="round"))
    body = blob_path(0, 0, 92 * s, 20, 0.06, start=0.1)
    p.append(path(body, fill=fur, stroke=INK, stroke_width=f2(5.5 * s), stroke_linejoin="round"))
    # Fur tufts.
    for ang, rr in ((-120, 70), (-60, 72), (-95, 50), (160, 66), (20, 66), (-150, 48), (-30, 50)):
        a = math.radians(ang)
        x, y = math.cos(a) * rr * s, math.sin(a) * rr * s
        p.append(path(f"M{f2(x - 8 * s)},{f2(y + 3 * s)}Q{f2(x)},{f2(y - 8 * s)} {f2(x + 8 * s)},{f2(y + 3 * s)}",
                      fill="none", stroke=FUR_DARK, stroke_width=f2(3.5 * s), stroke_linecap="round",
                      opacity="0.7"))
    p.append(ellipse(-30 * s, -52 * s, 26 * s, 13 * s, fill="#ffffff", opacity="0.25",
                     transform=f"rotate(-25 {f2(-30 * s)} {f2(-52 * s)})"))
    if berries:
        for bx, by in ((70 * s, -30 * s), (58 * s, -48 * s), (80 * s, -50 * s)):
            p.append(circle(bx, by, 9 * s, fill="#b0336a", stroke=INK, stroke_width=f2(3 * s)))
            p.append(circle(bx - 3 * s, by - 3 * s, 3 * s, fill="#ffffff", opacity="0.7"))
    p.append(ellipse(0, 18 * s, 62 * s, 50 * s, fill=FACE, opacity="0.95"))
    p += _eyes(s, mood)
    for side in (-1, 1):
        p.append(ellipse(side * 52 * s, 28 * s, 12 * s, 7.5 * s, fill=CHEEK, opacity="0.7"))
    p += _mouth(s, mood)
    p += front_arms
    p = _sprout(doc, s) + p
    tr = f"translate({f2(cx)} {f2(cy)})" + (f" rotate({tilt})" if tilt else "")
    return group(p, transform=tr)


def bramble_face(doc, cx, cy, size, simple=False):
    """The mascot's head for icons: body circle, eyes, sprout; simpler at tiny sizes."""
    if not simple:
        return bramble(doc, cx, cy + size * 0.09, size * 0.78, mood="smile", arms="none",
                       shadow=False, berries=True)
    s = size / 200.0
    fur = doc.radial([(0, FUR_LIGHT), (1, FUR)], 0.4, 0.3, 0.8)
    p = [
        path(leaf_path(0, -60 * s, 52 * s, -140, 0.5), fill=LEAF, stroke=INK, stroke_width=f2(8 * s)),
        path(leaf_path(0, -60 * s, 52 * s, -40, 0.5), fill=LEAF, stroke=INK, stroke_width=f2(8 * s)),
        circle(0, 18 * s, 78 * s, fill=fur, stroke=INK, stroke_width=f2(10 * s)),
        ellipse(0, 36 * s, 52 * s, 40 * s, fill=FACE),
        ellipse(-26 * s, 22 * s, 14 * s, 19 * s, fill=EYE),
        ellipse(26 * s, 22 * s, 14 * s, 19 * s, fill=EYE),
        circle(-21 * s, 14 * s, 6 * s, fill="#ffffff"),
        circle(31 * s, 14 * s, 6 * s, fill="#ffffff"),
    ]
    return group(p, transform=f"translate({f2(cx)} {f2(cy)})")
