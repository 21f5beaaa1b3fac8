"""Full-screen backgrounds (640 x 1136, 1x), the title picture and the four how-to pages."""

import math

import scenery as sc
from mascot import bramble
from svglib import (CREAM, GOLD, INK, LEAF, LEAF_DARK, Doc, board_cell, circle, ellipse, f2, group, hint_dot,
                    label, leaf_path, path, plain_text, rect, rng_for, star_path, stone_art)

W, H = 640, 1136


def forest_backdrop(d, name, sky_stops, hill_cols, tree_col, ground, canopy=True, flowers=True):
    rng = rng_for(name)
    d.add(sc.sky(d, W, H, sky_stops))
    d.add(sc.hill(d, W, 760, 26, 1.3, hill_cols[0], hill_cols[1], 0.5, H))
    for i in range(9):
        x = -30 + i * 85 + rng.uniform(-20, 20)
        d.add(sc.pine(x, 800 + rng.uniform(-10, 20), rng.uniform(180, 260), tree_col[0], tree_col[1]))
    d.add(sc.hill(d, W, 900, 20, 1.8, ground[0], ground[1], 1.7, H))
    for _ in range(40):
        d.add(sc.grass(rng.uniform(0, W), rng.uniform(930, H), rng.uniform(0.8, 1.5), ground[2]))
    if flowers:
        for _ in range(18):
            d.add(sc.flower(rng.uniform(10, W - 10), rng.uniform(960, H - 10), rng.uniform(4, 7),
                            rng.choice(["#ffffff", "#ffd6e6", "#fff3a0"])))
    if canopy:
        # Leaves along the top edge frame every screen the same way.
        for i in range(16):
            x = i * 44 + rng.uniform(-10, 10)
            d.add(path(leaf_path(x, -10, rng.uniform(60, 90), rng.uniform(60, 120), 0.45),
                       fill=rng.choice([LEAF, LEAF_DARK, "#5c9e2e"]), stroke=INK, stroke_width=2))
    return rng


def vignette(d, opacity=0.35):
    d.add(rect(0, 0, W, H, fill=d.radial([(0.6, "#000000", 0), (1, "#1a1008", opacity)], 0.5, 0.5, 0.75)))


def soft_panel(d, x, y, w, h, opacity=0.55):
    d.add(rect(x, y, w, h, rx=28, fill="#fffaf0", opacity=f2(opacity)))


def match_bg(emit):
    d = Doc(W, H)
    rng = forest_backdrop(d, "match_bg", [(0, "#bfe6c0"), (0.55, "#e8f4d0"), (1, "#f5eccc")],
                          ("#a9d27a", "#7fb24e"), ("#5d9a4a", "#3f7a2b"), ("#8cc25a", "#6aa23e", "#4f8f2e"))
    # Sun rays in the clearing behind the board.
    for i in range(7):
        a = -1.2 + i * 0.4
        d.add(path(f"M320,220L{f2(320 + math.sin(a) * 900)},{f2(220 + math.cos(a) * 900)}"
                   f"L{f2(320 + math.sin(a + 0.15) * 900)},{f2(220 + math.cos(a + 0.15) * 900)}Z",
                   fill="#ffffff", opacity="0.12"))
    for _ in range(14):
        d.add(sc.glow(d, rng.uniform(20, 620), rng.uniform(120, 900), rng.uniform(8, 14), "#fff6b0"))
    vignette(d, 0.25)
    emit("match_bg", d, W, H, px=(W, H))


def result_bg(emit):
    # The backdrop of every result; what cheers (the confetti, the mascot's joy) is laid over
    # it by the result screen only for a win.
    d = Doc(W, H)
    rng = forest_backdrop(d, "result_bg", [(0, "#ffd98a"), (0.5, "#fff1c8"), (1, "#f8f0d8")],
                          ("#b9dc84", "#8cc25a"), ("#6aa54e", "#3f7a2b"), ("#9ccf5f", "#74ac42", "#4f8f2e"))
    d.add(sc.sun(d, 320, 300, 70))
    vignette(d, 0.2)
    emit("result_bg", d, W, H, px=(W, H))
    c = Doc(W, H)
    for _ in range(70):
        x, y = rng.uniform(0, W), rng.uniform(60, 1000)
        col = rng.choice(["#f4b942", "#d9534f", "#7dbb42", "#ffffff", "#f29ab9"])
        if rng.random() < 0.5:
            c.add(path(leaf_path(x, y, rng.uniform(10, 18), rng.uniform(0, 360), 0.5), fill=col,
                       stroke=INK, stroke_width=1, opacity="0.9"))
        else:
            c.add(path(star_path(x, y, rng.uniform(5, 10), 2.5, 4), fill=col, opacity="0.9"))
    emit("result_confetti", c, W, H, px=(W, H))
    for name, mood, arms in (("win", "joy", "up"), ("lose", "worry", "hold"), ("draw", "smile", "down")):
        m = Doc(400, 400)
        m.add(bramble(m, 200, 220, 300, mood, arms))
        if mood == "worry":
            m.add(path("M322,150Q304,180 322,192Q340,180 322,150Z", fill="#9ed8f0", stroke=INK, stroke_width=3))
        emit(f"result_mascot_{name}", m, 200, 200)


def select_bg(emit, page):
    d = Doc(W, H)
    sky = [(0, "#c8ecb0"), (1, "#f2f8dc")] if page == 0 else [(0, "#ffd8a8"), (1, "#fff2dc")]
    pat = ["#7dbb42", "#5c9e2e", "#a8dd5a"] if page == 0 else ["#e8893a", "#d9534f", "#f4b942"]
    d.add(sc.sky(d, W, H, sky))
    rng = rng_for(f"select{page}")
    for _ in range(60):
        d.add(path(leaf_path(rng.uniform(-20, W + 20), rng.uniform(-20, H + 20), rng.uniform(18, 34),
                             rng.uniform(0, 360), 0.45), fill=rng.choice(pat), opacity="0.35"))
    d.add(rect(0, 0, W, 110, fill=d.linear([(0, "#7e4c22"), (1, "#a8692f")])))
    d.add(rect(0, 104, W, 8, fill=INK))
    d.add(label(320, 56, "ステージをえらぶ", 44, fill=CREAM, stroke=INK, sw=8))
    d.add(label(590, 56, f"{page + 1}/2", 26, fill="#fff3c0", stroke=INK, sw=5, shadow=False))
    vignette(d, 0.15)
    emit(f"select_bg_{page}", d, W, H, px=(W, H), bottom=sky[-1][1])
    if page == 0:
        # The wooden foot with the back button: it rests on the bottom edge of any screen.
        f = Doc(W, 124)
        f.add(rect(0, 4, W, 120, fill=f.linear([(0, "#a8692f"), (1, "#6e411c")])))
        f.add(rect(0, 0, W, 6, fill=INK))
        emit("select_foot", f, W, 124, px=(W, 124))


def start_bg(emit):
    d = Doc(W, H)
    rng = forest_backdrop(d, "start_bg", [(0, "#9ed8f0"), (0.6, "#dff3f0"), (1, "#f5eccc")],
                          ("#a9d27a", "#7fb24e"), ("#4f8f44", "#2f6b2a"), ("#8cc25a", "#6aa23e", "#4f8f2e"))
    d.add(sc.cloud(120, 150, 1.0))
    d.add(sc.cloud(500, 230, 0.8))
    for _ in range(8):
        d.add(sc.mushroom(rng.uniform(20, 620), rng.uniform(1000, 1120), rng.uniform(0.5, 0.8),
                          rng.choice(["#d9534f", "#e8893a"])))
    d.add(bramble(d, 110, 1000, 130, "wink", "wave"))
    emit("start_bg", d, W, H, px=(W, H))


SETTING_HEADINGS = [("つよさ", 190), ("セーブ", 420), ("おける場所", 640), ("ひらいた場所", 860)]


def settings_bg(emit):
    d = Doc(W, H)
    d.add(sc.sky(d, W, H, [(0, "#e6f2d0"), (1, "#f6eed8")]))
    rng = rng_for("settings")
    for _ in range(50):
        d.add(path(leaf_path(rng.uniform(-20, W + 20), rng.uniform(-20, H + 20), rng.uniform(18, 34),
                             rng.uniform(0, 360), 0.45), fill=rng.choice(["#7dbb42", "#a8dd5a"]), opacity="0.25"))
    d.add(rect(0, 0, W, 110, fill=d.linear([(0, "#7e4c22"), (1, "#a8692f")])))
    d.add(rect(0, 104, W, 8, fill=INK))
    d.add(label(320, 56, "せってい", 46, fill=CREAM, stroke=INK, sw=8))
    for text, y in SETTING_HEADINGS:
        d.add(rect(30, y - 36, 580, 200, rx=30, fill="#fffaf0", opacity="0.7", stroke="#c8a06a", stroke_width=3))
        # The label starts clear of the leaf; a long label widens its tab to keep a margin.
        start = max(178 - 15 * len(text), 108)
        end = start + 30 * len(text)
        tab = max(240, end + 20 - 50)
        d.add(rect(50, y - 26, tab, 52, rx=26, fill=d.linear([(0, "#8cc84b"), (1, "#4f8f2e")]), stroke=INK,
                   stroke_width=3))
        d.add(path(leaf_path(72, y, 24, -30, 0.5), fill="#d8f0a0", stroke=INK, stroke_width=2))
        d.add(label((start + end) / 2, y, text, 30, fill=CREAM, stroke=INK, sw=6, shadow=False))
    emit("settings_bg", d, W, H, px=(W, H), headings_y={t: y for t, y in SETTING_HEADINGS},
         option_rows_y={t: y + 80 for t, y in SETTING_HEADINGS})


def mini_board(d, x, y, cell, grid, marks=None, arrows=None):
    """A small Reversi board for the how-to pages. grid: rows of '.', 'w', 'b'."""
    n = len(grid)
    size = cell * n
    d.add(rect(x - 14, y - 14, size + 28, size + 28, rx=16, fill=d.linear([(0, "#c98b4b"), (1, "#8a5428")]),
               stroke=INK, stroke_width=4))
    # The same cells, stones and hint marks as the match board.
    for r in range(n):
        for c in range(n):
            d.add(board_cell(d, x + c * cell, y + r * cell, cell))
    for r, row in enumerate(grid):
        for c, ch in enumerate(row):
            cx, cy = x + c * cell + cell / 2, y + r * cell + cell / 2
            if ch in "wb":
                d.add(stone_art(d, cx, cy - cell * 0.01, cell * 0.4, ch == "w"))
            if marks and (r, c) in marks:
                kind = marks[(r, c)]
                if kind == "hint":
                    d.add(hint_dot(cx, cy, cell))
                elif kind == "new":
                    d.add(circle(cx, cy, cell * 0.46, fill="none", stroke="#ff5a3c", stroke_width=6))
                elif kind == "flip":
                    d.add(circle(cx, cy, cell * 0.46, fill="none", stroke=GOLD, stroke_width=6))
                elif kind == "open":
                    d.add(rect(cx - cell / 2 + 2, cy - cell / 2 + 2, cell - 4, cell - 4, fill="#ffe27a", opacity="0.55"))
    for (r0, c0, r1, c1) in arrows or []:
        x0, y0 = x + c0 * cell + cell / 2, y + r0 * cell + cell / 2
        x1, y1 = x + c1 * cell + cell / 2, y + r1 * cell + cell / 2
        a = math.atan2(y1 - y0, x1 - x0)
        hx, hy = x1 - math.cos(a) * cell * 0.3, y1 - math.sin(a) * cell * 0.3
        head = (f"M{f2(hx + math.cos(a) * 18)},{f2(hy + math.sin(a) * 18)}"
                f"L{f2(hx + math.cos(a + 2.4) * 18)},{f2(hy + math.sin(a + 2.4) * 18)}"
                f"L{f2(hx + math.cos(a - 2.4) * 18)},{f2(hy + math.sin(a - 2.4) * 18)}Z")
        d.add(path(f"M{f2(x0)},{f2(y0)}L{f2(hx)},{f2(hy)}", stroke="#ff7a3c", stroke_width=9, stroke_linecap="round",
                   opacity="0.9"))
        d.add(path(head, fill="#ff7a3c"))


def howto_page(emit, idx, lines, draw):
    d = Doc(1120, 1400)
    d.add(rect(0, 0, 1120, 1400, rx=60, fill=d.linear([(0, "#c98b4b"), (1, "#8a5428")])))
    d.add(rect(24, 24, 1072, 1352, rx=44, fill=d.linear([(0, "#fffdf4"), (1, "#f6ead0")]), stroke="#8a5a2b",
               stroke_width=4))
    d.add(rect(4, 4, 1112, 1392, rx=58, fill="none", stroke=INK, stroke_width=6))
    # Page dots.
    for i in range(4):
        d.add(circle(470 + i * 60, 1340, 14, fill=GOLD if i == idx else "#d8c8a8", stroke=INK, stroke_width=3))
    draw(d)
    y = 1000
    for line in lines:
        d.add(plain_text(110, y, line, 48, fill="#4a2e17", weight="bold"))
        y += 74
    emit(f"howto_{idx}", d, 560, 700)


def howto_pages(emit):
    e = "........"

    def page0(d):
        grid = [e, e, e, "...wb...", "...bw...", e, e, e]
        mini_board(d, 160, 90, 100, grid, marks={(2, 4): "hint", (3, 5): "hint", (4, 2): "hint", (5, 3): "hint"})
        d.add(bramble(d, 985, 1170, 150, "grin", "wave"))  # beside the text, clear of the board
    howto_page(emit, 0, ["あなたは白、さきにうちます。", "黒をはさめるマスにおけます。",
                         "ひかるマスがおける場所です。"], page0)

    def page1(d):
        grid = ["........", ".w..w..w", "..b.b.b.", "...bbb..", ".wbbwbbw", "...bbb..", "..b.b.b.", ".w..w..w"]
        mini_board(d, 160, 90, 100, grid, marks={(4, 4): "new"},
                   arrows=[(4, 4, 1, 1), (4, 4, 1, 4), (4, 4, 1, 7), (4, 4, 4, 1), (4, 4, 4, 7), (4, 4, 7, 1),
                           (4, 4, 7, 4), (4, 4, 7, 7)])
        d.add(bramble(d, 985, 1170, 150, "surprise", "up"))
    howto_page(emit, 1, ["はさんだ黒は白にかわります。", "たて・よこ・ななめの", "8ほうこう ぜんぶです。"], page1)

    def page2(d):
        grid = ["bbbbbbbb", "bbbbbbbb", "bbbbbbw.", "bbbbbbbb", "bbbbbbbb", "bbbbbwbb", "bbbbbbbb", "bbbbbbbb"]
        mini_board(d, 120, 90, 80, grid)
        # A pass sign and a finish flag beside the board.
        d.add(rect(810, 150, 260, 120, rx=30, fill="#4ea6d6", stroke=INK, stroke_width=5))
        d.add(label(940, 210, "パス", 64, fill=CREAM, stroke=INK, sw=10))
        d.add(path("M860,420V700", stroke=INK, stroke_width=10, stroke_linecap="round"))
        for r in range(3):
            for c in range(4):
                d.add(rect(866 + c * 40, 420 + r * 40, 40, 40, fill="#ffffff" if (r + c) % 2 == 0 else "#333333"))
        d.add(rect(866, 420, 160, 120, fill="none", stroke=INK, stroke_width=4))
        d.add(bramble(d, 940, 860, 160, "worry", "hold"))
    howto_page(emit, 2, ["おける場所がないときはパス。", "どちらもおけないか、ばんめんが",
                         "うまったら しゅうりょうです。"], page2)

    def page3(d):
        # A stage picture half open: the won cells (gold) show the picture.
        x0, y0, cell = 160, 90, 100
        d.add(rect(x0 - 14, y0 - 14, 828, 828, rx=16, fill=d.linear([(0, "#c98b4b"), (1, "#8a5428")]), stroke=INK,
                   stroke_width=4))
        clip = d.clip(rect(x0, y0, 800, 800))
        scene = [sc.sky(d, 2000, 2000, [(0, "#9ed8f0"), (1, "#e8f6f0")]),
                 sc.sun(d, x0 + 620, y0 + 170, 70),
                 sc.hill(d, x0 + 800, y0 + 520, 30, 1.2, "#9ccf5f", "#5e9f2f", 0.3, y0 + 800),
                 sc.round_tree(d, x0 + 220, y0 + 600, 360, rng=rng_for("howto3"))]
        d.add(group(scene, clip_path=clip))
        rng = rng_for("howto3cells")
        opened = {(r, c) for r in range(8) for c in range(8) if rng.random() < 0.55}
        for r in range(8):
            for c in range(8):
                if (r, c) not in opened:
                    d.add(rect(x0 + c * cell, y0 + r * cell, cell, cell, fill="#3f7a2b", stroke="#2f5e1a",
                               stroke_width=3))
                    d.add(path(leaf_path(x0 + c * cell + 20, y0 + r * cell + 80, 60, -50, 0.45), fill="#7dbb42",
                               opacity="0.8"))
        d.add(rect(x0 + 20, y0 + 690, 300, 90, rx=30, fill=GOLD, stroke=INK, stroke_width=5))
        d.add(label(x0 + 170, y0 + 735, "64 = かんせい", 42, fill=CREAM, stroke=INK, sw=8))
        d.add(bramble(d, 985, 1170, 150, "joy", "up"))
    howto_page(emit, 3, ["かったとき、白がのこったマスが", "ひらいて えが見えます。",
                         "64マス ぜんぶで かんせい！"], page3)

    for i, t in enumerate(("おきかた", "ひっくりかえす", "パスとおわり", "えをあつめよう")):
        d = Doc(800, 140)
        d.add(rect(10, 16, 780, 116, rx=58, fill="#2a1808", opacity="0.25"))
        d.add(rect(10, 8, 780, 116, rx=58, fill=d.linear([(0, "#b4e06a"), (1, "#5e9f2f")]), stroke="#2f5e1a",
                   stroke_width=5))
        d.add(rect(50, 16, 700, 36, rx=18, fill="#ffffff", opacity="0.3"))
        d.add(path(leaf_path(60, 66, 50, -160, 0.45), fill="#d8f0a0", stroke=INK, stroke_width=3))
        d.add(path(leaf_path(740, 66, 50, -20, 0.45), fill="#d8f0a0", stroke=INK, stroke_width=3))
        d.add(label(400, 66, t, 64, fill=CREAM, stroke="#2f5e1a", sw=11))
        emit(f"howto_title_{i}", d, 400, 70)


def title(emit, stage_scene):
    d = Doc(W, H)
    rng = forest_backdrop(d, "title", [(0, "#8fd0ef"), (0.5, "#d8f1f2"), (1, "#f5eccc")],
                          ("#a9d27a", "#7fb24e"), ("#4f8f44", "#2f6b2a"), ("#8cc25a", "#6aa23e", "#4f8f2e"),
                          canopy=False)
    d.add(sc.cloud(110, 110, 0.9))
    d.add(sc.cloud(540, 170, 0.7))
    d.add(sc.cloud(330, 60, 0.5, opacity=0.8))
    # Title lettering on a wooden sign.
    d.add(rect(40, 170, 560, 250, rx=50, fill="#2a1808", opacity="0.25"))
    d.add(rect(40, 160, 560, 250, rx=50, fill=d.linear([(0, "#e0a865"), (1, "#9c6232")]), stroke=INK, stroke_width=6))
    d.add(rect(60, 176, 520, 50, rx=25, fill="#ffffff", opacity="0.25"))
    for x, y, a in ((60, 170, -150), (60, 170, -95), (580, 170, -30), (580, 170, -85), (580, 400, 40)):
        d.add(path(leaf_path(x, y, 70, a, 0.45), fill=rng.choice([LEAF, "#a8dd5a"]), stroke=INK, stroke_width=3))
    d.add(circle(75, 185, 12, fill="#d9534f", stroke=INK, stroke_width=3))
    d.add(label(320, 232, "ミニ", 50, fill="#fff3a0", stroke=INK, sw=9))
    d.add(label(320, 305, "ブランブルの", 70, fill=CREAM, stroke=INK, sw=12))
    d.add(label(320, 375, "リバーシ", 62, fill="#d8f0a0", stroke=INK, sw=11))
    # A tilted board with stones, and the mascot sitting beside it.
    board = []
    bx, by, cs = 0, 0, 44
    board.append(rect(-14, -14, cs * 8 + 28, cs * 8 + 28, rx=14, fill="#a8692f", stroke=INK, stroke_width=5))
    board.append(rect(0, 0, cs * 8, cs * 8, fill="#2a6e3d"))
    for i in range(9):
        board.append(path(f"M0,{i * cs}H{cs * 8}M{i * cs},0V{cs * 8}", stroke="#173d22", stroke_width=2.5))
    layout = {(3, 3): "w", (4, 4): "w", (3, 4): "b", (4, 3): "b", (2, 3): "w", (5, 4): "b", (2, 5): "w", (5, 2): "b"}
    for (r, c), ch in layout.items():
        cx, cy = c * cs + cs / 2, r * cs + cs / 2
        board.append(circle(cx + 2, cy + 3, cs * 0.4, fill="#000000", opacity="0.35"))
        board.append(circle(cx, cy, cs * 0.4, fill="#f8f6ee" if ch == "w" else "#1d1d1d",
                            stroke="#555555" if ch == "w" else "#000000", stroke_width=2))
        board.append(ellipse(cx - 5, cy - 6, 6, 3.5, fill="#ffffff", opacity="0.8" if ch == "w" else "0.3"))
    d.add(ellipse(320, 930, 260, 40, fill="#2a1808", opacity="0.25"))
    d.add(group(board, transform="translate(320 720) scale(1 0.62) rotate(45) translate(-176 -176)"))
    # Up on the board's right corner, so the start button below leaves the face clear.
    d.add(bramble(d, 505, 690, 210, "grin", "up"))
    d.add(group([sc.glow(d, rng.uniform(40, 600), rng.uniform(450, 650), 12, "#fff6b0") for _ in range(8)]))
    emit("title", d, W, H, px=(W, H))


def build(emit):
    match_bg(emit)
    result_bg(emit)
    select_bg(emit, 0)
    select_bg(emit, 1)
    start_bg(emit)
    settings_bg(emit)
    howto_pages(emit)
    title(emit, None)
