// What the board shows while stones turn, frame by frame, in the real game's own pictures.
//
// Two games play the same moves, one on a stage whose picture differs from the other's, with
// the first cells of both stages opened and the opened cells shown (the tint on). Whatever a
// covered cell shows may not come from the stage picture beneath the board, so in every frame
// of the turns its pixels are the same in both games; an opened cell shows its piece of the
// picture, so there they differ; and a stone on an opened cell is opaque and still reads
// white or black at a glance.
#include "e2e/GameProcess.h"
#include <SDL.h>
#include <SDL_image.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using e2e::GameProcess;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

constexpr int kOpened = 34; // cells 0..33 are opened: 27 (white) and 28 (black) among them

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel, row by row
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                               static_cast<std::size_t>(x)) *
                              3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Image load(const fs::path& p) {
    Image img;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> raw(IMG_Load(p.c_str()), SDL_FreeSurface);
    if (!raw) return img;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> s(
        SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGB24, 0), SDL_FreeSurface);
    if (!s) return img;
    img.w = s->w;
    img.h = s->h;
    img.rgb.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h) * 3);
    for (int y = 0; y < s->h; ++y)
        std::copy_n(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch, s->w * 3,
                    img.rgb.begin() + static_cast<std::ptrdiff_t>(y) * s->w * 3);
    return img;
}

struct Cell {
    int x0, y0, x1, y1; // the cell's pixels, its edges left out
};

// One game on `stage`, with the opened cells and the move hints shown, on its match screen.
struct Game {
    explicit Game(int stage)
        : g({"--stage-select", "--seed", "7", "--screen", "320x568", "--dev-open",
             std::to_string(stage) + ":" + std::to_string(kOpened)}),
          dir(e2e::makeTempDir()) {
        g.advance(0.1);
        for (std::string at : {"SelectScene/BackBtn", "SettingBtn", "SetBtn2-0", "SetBtn1-0",
                               "SettingScene/BackBtn", "StartBtn"}) {
            g.send({{"cmd", "tap"}, {at.find('/') == std::string::npos ? "name" : "path", at}});
            g.advance(0.05);
        }
        g.tap("Stage" + std::to_string(stage));
        g.advance(0.5);
    }
    ~Game() { fs::remove_all(dir); }
    Image shot(int frame) {
        const fs::path p = fs::path(dir) / ("f" + std::to_string(frame) + ".png");
        g.send({{"cmd", "screenshot"}, {"path", p.string()}});
        Image img = load(p);
        fs::remove(p);
        return img;
    }
    GameProcess g;
    std::string dir;
};

bool samePixels(const Image& a, const Image& b, const Cell& c, int* diffs) {
    *diffs = 0;
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x)
            if (a.at(x, y) != b.at(x, y)) ++*diffs;
    return *diffs == 0;
}

// The mean colour of a small square at the cell's centre (on a stone: its face).
std::array<int, 3> centre(const Image& img, const Cell& c) {
    const int cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2, r = (c.x1 - c.x0) / 6;
    std::array<long, 3> sum{};
    int n = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x, ++n)
            for (std::size_t k = 0; k < 3; ++k)
                sum[k] += img.at(x, y)[k];
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
            static_cast<int>(sum[2] / n)};
}

} // namespace

TEST(StoneTurnLook, NoCoveredCellShowsThePictureInAnyFrameAndStonesKeepTheirColours) {
    ASSERT_EQ(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, IMG_INIT_PNG);
    Game a(0), b(1);
    // Where each cell lies, taken before anything turns.
    std::array<Cell, 64> cells{};
    for (int i = 0; i < 64; ++i) {
        json o = a.g.object("Box" + std::to_string(i));
        ASSERT_TRUE(o.is_object()) << i;
        const double x = o["rect"][0], y = o["rect"][1], w = o["rect"][2], h = o["rect"][3];
        cells[static_cast<std::size_t>(i)] = {static_cast<int>(x) + 2, static_cast<int>(y) + 2,
                                              static_cast<int>(x + w) - 2,
                                              static_cast<int>(y + h) - 2};
    }
    // The player takes 43, which turns the black stone on 35 (a covered cell); the computer
    // answers with its own move and turns; the frames run on until both turns have settled.
    ASSERT_EQ(a.g.tap("Box43")["hit"], "Box43");
    ASSERT_EQ(b.g.tap("Box43")["hit"], "Box43");
    int turning = 0, stonesChecked = 0, openShown = 0, openSeen = 0;
    for (int frame = 0; frame < 132; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Image ia = a.shot(frame), ib = b.shot(frame);
        ASSERT_GT(ia.w, 0);
        ASSERT_EQ(ia.w, ib.w);
        ASSERT_EQ(ia.h, ib.h);
        // The cells as they stand in this frame, by number.
        std::array<json, 64> boxes;
        for (json& o : a.g.scene()) {
            const std::string name = o["name"];
            if (name.rfind("Box", 0) != 0 || !o["fields"].is_object()) continue;
            const int no = o["fields"].value("No", -1);
            if (no >= 0 && no < 64) boxes[static_cast<std::size_t>(no)] = std::move(o);
        }
        for (int i = 0; i < 64; ++i) {
            const Cell& c = cells[static_cast<std::size_t>(i)];
            const json& box = boxes[static_cast<std::size_t>(i)];
            ASSERT_TRUE(box.is_object());
            const int stone = box["fields"]["Stone"];
            const double sx = box["sx"];
            if (sx > 0.02 && sx < 0.98) ++turning;
            int diffs = 0;
            if (i >= kOpened) {
                EXPECT_TRUE(samePixels(ia, ib, c, &diffs))
                    << "covered cell " << i << " (stone " << stone << ", scale " << sx
                    << ") shows the stage picture in " << diffs << " pixels";
            } else if (stone != 0 && sx > 0.98) {
                // A stone at full width on an opened cell: opaque, and white or black.
                const auto ca = centre(ia, c), cb = centre(ib, c);
                EXPECT_EQ(ca, cb) << "the picture shows through the stone on opened cell " << i;
                const int lo = *std::min_element(ca.begin(), ca.end());
                const int hi = *std::max_element(ca.begin(), ca.end());
                if (box["sprite"] == "stone_white") {
                    EXPECT_GE(lo, 200) << "white stone on opened cell " << i;
                    EXPECT_LE(hi - lo, 30) << "white stone on opened cell " << i;
                } else {
                    EXPECT_LE(hi, 90) << "black stone on opened cell " << i;
                }
                ++stonesChecked;
            } else if (stone == 0) {
                ++openSeen;
                if (!samePixels(ia, ib, c, &diffs)) ++openShown;
            }
        }
        a.g.advance(1.0 / 60);
        b.g.advance(1.0 / 60);
    }
    // Both turns were seen in flight, over several frames, and the stones were looked at.
    EXPECT_GE(turning, 30);
    EXPECT_GT(stonesChecked, 132);
    // The opened cells show their piece of each stage's picture.
    EXPECT_GE(openShown * 10, openSeen * 9) << openShown << " of " << openSeen;
    IMG_Quit();
}
