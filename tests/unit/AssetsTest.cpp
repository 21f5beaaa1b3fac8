// Checks the built asset folder against the sizes table the artwork pipeline writes: every
// picture a layout may name exists at the pixel size it was drawn for, every sound exists and
// the music is long enough to loop without sounding repetitive.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder is fixed when the test is compiled, through a macro, so every test here looks in the
// same place whatever directory it is run from.
const fs::path kAssetDir{REVERSI_DEFAULT_ASSET_DIR};

// A file that can't be opened gives a null value and one that doesn't parse gives a discarded
// value, since exceptions are turned off in the call. Neither is an object and contains() is false
// on both, so callers check one of these before they index.
nlohmann::json loadManifest() {
    std::ifstream in(kAssetDir / "manifest.json");
    if (!in) return nlohmann::json{};
    return nlohmann::json::parse(in, nullptr, false);
}

// Returns at most n bytes, cut to the number really read. A missing file gives an empty buffer, so
// callers must check the size before indexing.
std::vector<std::uint8_t> readBytes(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> buf(n);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n));
    buf.resize(static_cast<std::size_t>(in.gcount()));
    return buf;
}

// PNG stores its numbers with the high byte first: 00 00 02 80 reads as 640. The caller must make
// sure that at + 3 is inside the buffer.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// RIFF stores its numbers with the low byte first, the reverse of PNG: 44 AC 00 00 reads as 44100.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Size {
    std::uint32_t w;
    std::uint32_t h;
};

// Width and height from a PNG's IHDR chunk, or nothing if the file is not a PNG.
std::optional<Size> pngSize(const fs::path& p) {
    const auto b = readBytes(p, 24);
    const std::array<std::uint8_t, 8> sig{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type (4), the width (4)
    // and the height (4). The size test comes first because the comparisons after it index the
    // buffer unchecked.
    if (b.size() < 24 || !std::equal(sig.begin(), sig.end(), b.begin())) return std::nullopt;
    if (std::string(b.begin() + 12, b.begin() + 16) != "IHDR") return std::nullopt;
    return Size{be32(b, 16), be32(b, 20)};
}

struct WavInfo {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t dataBytes = 0;
    // A frame is one sample for each channel. For 16-bit mono that is 2 bytes, so 88200 data bytes
    // at 44100 Hz last 1 second. A zero rate or frame size gives 0 instead of a division by zero.
    double seconds() const {
        const double frame = channels * (bits / 8.0);
        return rate == 0 || frame == 0 ? 0.0 : dataBytes / frame / rate;
    }
};

// Walks the RIFF chunks for "fmt " and "data"; nothing if the file is not a PCM WAV.
std::optional<WavInfo> wavInfo(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    // 44 bytes is the smallest complete header: 12 for RIFF/WAVE, 24 for a 16-byte "fmt " chunk
    // and 8 for the "data" header. The error code keeps a missing file from throwing.
    if (ec || size < 44) return std::nullopt;
    // The length comes from the "data" chunk's header, not from the samples, so the start of the
    // file is enough. That header has to begin within these 4096 bytes to be found.
    const auto b = readBytes(p, static_cast<std::size_t>(std::min<std::uintmax_t>(size, 4096)));
    if (std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return std::nullopt;
    WavInfo info;
    bool haveFmt = false;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t len = le32(b, at + 4);
        // The chunk's 8-byte header and 16 bytes of its body must be in the buffer, as the bit
        // depth ends at offset 24.
        if (id == "fmt " && at + 24 <= b.size()) {
            info.channels = le16(b, at + 10);
            info.rate = le32(b, at + 12);
            info.bits = le16(b, at + 22);
            haveFmt = true;
        } else if (id == "data") {
            info.dataBytes = len;
            // Without an earlier "fmt " the byte count can't be turned into seconds, so that order
            // is required.
            return haveFmt ? std::optional<WavInfo>(info) : std::nullopt;
        }
        // RIFF pads odd chunks to an even length, and the pad byte is not counted in len: a 5-byte
        // chunk advances 8 + 5 + 1 = 14.
        at += 8 + len + (len & 1u);
    }
    return std::nullopt;
}

TEST(AssetsTest, ManifestIsPresentAndNamesTheFixedPictures) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.is_object()) << "no readable manifest.json in " << kAssetDir;
    // A sample across every screen: layouts are written against these names.
    for (const char* name :
         {"0",           "15",        "cell_empty",     "stone_white",   "stone_black",
          "board_frame", "match_bg",  "big_0",          "big_9",         "sml_0",
          "sml_9",       "bramble_0", "bramble_1",      "bramble_2",     "panel_confirm",
          "sign_win",    "sign_lose", "sign_draw",      "tile_frame",    "cell_cover",
          "comp_frame",  "howto_0",   "howto_3",        "howto_title_3", "title",
          "btn_start",   "btn_sound", "mark_sound_off", "settings_bg",   "btn_lv_1_on",
          "panel_frame", "btn_close", "icon_16",        "icon_256"}) {
        EXPECT_TRUE(m.contains(name)) << name;
    }
}

TEST(AssetsTest, EveryPictureExistsAtItsDrawnPixelSize) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.is_object());
    int pictures = 0;
    for (const auto& [name, entry] : m.items()) {
        // These two entries hold the match colours and the sound names, so they have no size and
        // no PNG.
        if (name == "colors" || name == "sounds") continue;
        ASSERT_TRUE(entry.contains("w") && entry.contains("h")) << name;
        // Pictures are drawn at twice their on-screen size unless the table says otherwise.
        std::uint32_t w = 2 * entry["w"].get<std::uint32_t>();
        std::uint32_t h = 2 * entry["h"].get<std::uint32_t>();
        // "px" is already in pixels and replaces the doubled size. Without it, a 70 by 70 entry
        // needs a 140 by 140 file.
        if (entry.contains("px")) {
            w = entry["px"][0].get<std::uint32_t>();
            h = entry["px"][1].get<std::uint32_t>();
        }
        const auto size = pngSize(kAssetDir / (name + ".png"));
        ASSERT_TRUE(size.has_value()) << name << ".png missing or not a PNG";
        EXPECT_EQ(size->w, w) << name;
        EXPECT_EQ(size->h, h) << name;
        ++pictures;
    }
    // Guards against a nearly empty table, with which the loop would pass having checked next to
    // nothing.
    EXPECT_GE(pictures, 100);
}

TEST(AssetsTest, SizeExceptionsFollowTheirRules) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.is_object());
    struct Case {
        const char* name;
        Size px;
    };
    // These sizes are written out instead of read from the table, so a table and a picture that
    // are wrong in the same way still fail.
    const Case cases[] = {
        {"0", {640, 640}},      {"7", {640, 640}},          {"match_bg", {640, 1136}},
        {"title", {640, 1136}}, {"panel_bg", {640, 1136}},  {"select_bg_1", {640, 1136}},
        {"icon_48", {48, 48}},  {"cell_empty", {140, 140}}, {"board_frame", {1160, 1160}}};
    for (const auto& c : cases) {
        const auto size = pngSize(kAssetDir / (std::string(c.name) + ".png"));
        ASSERT_TRUE(size.has_value()) << c.name;
        EXPECT_EQ(size->w, c.px.w) << c.name;
        EXPECT_EQ(size->h, c.px.h) << c.name;
    }
}

// WebKit refuses to decode a picture without a single visible pixel, and the page waits for
// every picture: one wholly clear picture keeps the game from starting there.
TEST(AssetsTest, EveryPictureHasAVisiblePixel) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.is_object());
    ASSERT_NE(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, 0);
    for (const auto& [name, entry] : m.items()) {
        if (name == "colors" || name == "sounds") continue;
        SDL_Surface* raw = IMG_Load((kAssetDir / (name + ".png")).c_str());
        ASSERT_NE(raw, nullptr) << name;
        SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(raw);
        ASSERT_NE(s, nullptr) << name;
        bool visible = false;
        for (int y = 0; y < s->h && !visible; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
            for (int x = 0; x < s->w && !visible; ++x)
                visible = row[x * 4 + 3] != 0;
        }
        SDL_FreeSurface(s);
        EXPECT_TRUE(visible) << name << " has no visible pixel";
    }
    IMG_Quit();
}

// A chosen setting's look ("…_on") lies beneath the value's own button, which hides it until
// the value is chosen: nothing of it may reach past the button's own outline.
TEST(AssetsTest, ChosenSettingLooksStayWithinTheirButtons) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.is_object());
    ASSERT_NE(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, 0);
    auto load = [](const std::string& name) {
        SDL_Surface* raw = IMG_Load((kAssetDir / (name + ".png")).c_str());
        SDL_Surface* s = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
        if (raw) SDL_FreeSurface(raw);
        return s;
    };
    int pairs = 0;
    for (const auto& [name, entry] : m.items()) {
        if (name.size() < 4 || name.compare(name.size() - 3, 3, "_on") != 0) continue;
        const std::string base = name.substr(0, name.size() - 3);
        SDL_Surface* on = load(name);
        SDL_Surface* off = load(base);
        ASSERT_TRUE(on && off) << name;
        ASSERT_EQ(on->w, off->w) << name;
        ASSERT_EQ(on->h, off->h) << name;
        int outside = 0;
        for (int y = 0; y < on->h; ++y) {
            const auto* a = static_cast<const std::uint8_t*>(on->pixels) + y * on->pitch;
            const auto* b = static_cast<const std::uint8_t*>(off->pixels) + y * off->pitch;
            for (int x = 0; x < on->w; ++x)
                if (a[x * 4 + 3] > b[x * 4 + 3] + 16) ++outside;
        }
        EXPECT_EQ(outside, 0) << name << " reaches past " << base;
        SDL_FreeSurface(on);
        SDL_FreeSurface(off);
        ++pairs;
    }
    EXPECT_EQ(pairs, 9); // three levels and two values of each of three options
    IMG_Quit();
}

TEST(AssetsTest, MatchColoursAreThreeRgbaBytes) {
    const auto m = loadManifest();
    ASSERT_TRUE(m.contains("colors"));
    const auto& colors = m["colors"];
    ASSERT_EQ(colors.size(), 3u);
    for (const auto& c : colors) {
        ASSERT_EQ(c.size(), 4u);
        for (const auto& v : c) {
            EXPECT_GE(v.get<int>(), 0);
            EXPECT_LE(v.get<int>(), 255);
        }
    }
    // The colours multiply the cell's own picture, a stone included: a stone on a tinted or
    // hinted cell has to stay opaque and white or black, so every colour is opaque and close
    // to white. The tile beneath tells an opened or hinted cell by its colour, so the three
    // differ from one another and from white.
    std::vector<std::array<int, 4>> seen{{255, 255, 255, 255}};
    for (const auto& c : colors) {
        EXPECT_EQ(c[3].get<int>(), 255) << c;
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(c[k].get<int>(), 235) << c;
        std::array<int, 4> v{c[0].get<int>(), c[1].get<int>(), c[2].get<int>(), c[3].get<int>()};
        EXPECT_EQ(std::find(seen.begin(), seen.end(), v), seen.end()) << c;
        seen.push_back(v);
    }
}

TEST(AssetsTest, EverySoundExistsAsPcmWav) {
    const auto m = loadManifest();
    // These three are checked even if the table has no sound list. A name that is also listed
    // there is just checked twice.
    std::vector<std::string> sounds{"se_turn", "se_result", "bgm_main"};
    if (m.contains("sounds"))
        for (const auto& s : m["sounds"])
            sounds.push_back(s.get<std::string>());
    for (const auto& s : sounds) {
        const auto info = wavInfo(kAssetDir / (s + ".wav"));
        ASSERT_TRUE(info.has_value()) << s << ".wav missing or not a WAV";
        EXPECT_EQ(info->rate, 44100u) << s;
        EXPECT_EQ(info->bits, 16u) << s;
        // Catches a valid header with little or no sound behind it: for 16-bit mono at 44100 Hz
        // the limit is 4410 bytes.
        EXPECT_GT(info->seconds(), 0.05) << s;
    }
    const auto turn = wavInfo(kAssetDir / "se_turn.wav");
    ASSERT_TRUE(turn.has_value());
    EXPECT_LT(turn->seconds(), 0.5) << "a stone turn has to be a short click";
}

TEST(AssetsTest, MusicLoopIsLongAndMono) {
    const auto info = wavInfo(kAssetDir / "bgm_main.wav");
    ASSERT_TRUE(info.has_value());
    // The length is computed from the header's rate, bit depth and channel count, so a wrong
    // header field shifts it too.
    EXPECT_GE(info->seconds(), 30.0);
    EXPECT_LE(info->seconds(), 40.5);
    EXPECT_EQ(info->channels, 1u);
}

} // namespace
