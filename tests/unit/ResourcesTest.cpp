/*
 * Tests the lookup of pictures and clips by bare name: a picture's size, a clip's file and its
 * length in seconds. Each folder-based test writes small files into a temporary folder, builds a
 * Resources over it with its own Log, and then checks both the answers and the log lines. Failures
 * come back as null, an empty path or a length of 0, so the log is what shows that a repeated
 * request is not reported twice. The last test hands over a table with useIndex and expects the
 * same answers without any files.
 */
#include "engine/Resources.h"
#include "PlatformTestFiles.h"
#include "engine/Log.h"
#include <gtest/gtest.h>

using namespace eng;
using testfiles::TempDir;

namespace {

// Counts matching lines, not matches: a line that holds the text twice still adds one.
int countLines(const Log& log, const std::string& part) {
    int n = 0;
    for (const auto& l : log.lines())
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// An Ogg stream of two pages: a Vorbis or Opus identification header and a last page whose
// granule position counts the samples of the whole stream.
void writeOgg(const std::string& path, bool opus, std::uint32_t rate, std::uint64_t lastGranule,
              std::uint16_t preSkip = 0) {
    std::vector<std::uint8_t> packet;
    if (opus) {
        // Version 1 and two channels follow the tag, so after the pre-skip the rate lands at byte
        // 12, the same offset as in the Vorbis header.
        packet = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2};
        testfiles::put16(packet, preSkip);
        testfiles::put32(packet, rate);
        // Fills the gain and channel mapping with zeros up to the 19 bytes of a plain Opus header.
        packet.resize(19, 0);
    } else {
        packet = {1, 'v', 'o', 'r', 'b', 'i', 's'};
        testfiles::put32(packet, 0);
        packet.push_back(2);
        testfiles::put32(packet, rate);
        // Pads the remaining fields to the fixed 30 bytes of a Vorbis identification header.
        packet.resize(30, 0);
    }
    auto page = [](std::vector<std::uint8_t>& b, std::uint64_t granule, std::uint8_t type,
                   const std::vector<std::uint8_t>& body) {
        testfiles::putTag(b, "OggS");
        b.push_back(0);
        b.push_back(type);
        // Ogg stores the 64-bit granule with its low half first.
        testfiles::put32(b, static_cast<std::uint32_t>(granule));
        testfiles::put32(b, static_cast<std::uint32_t>(granule >> 32));
        testfiles::put32(b, 1234); // serial
        testfiles::put32(b, 0);    // sequence
        testfiles::put32(b, 0);    // checksum, not checked by a length reader
        // One segment holds the whole body, so a body must stay under 255 bytes: a segment size of
        // 255 would mean that the packet goes on in another segment.
        b.push_back(1);
        b.push_back(static_cast<std::uint8_t>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> b;
    // Page type 2 marks the start of the stream and 4 its end. The page between them carries half
    // the final granule, so a reader that stopped at the first granule above zero would report
    // half the length.
    page(b, 0, 2, packet);
    page(b, lastGranule / 2, 0, std::vector<std::uint8_t>(200, 7));
    page(b, lastGranule, 4, std::vector<std::uint8_t>(100, 9));
    testfiles::writeBytes(path, b);
}

} // namespace

TEST(Resources, SpriteSizeComesFromThePngHeader) {
    TempDir dir;
    // Width and height differ, so swapping them would fail the test.
    ASSERT_TRUE(testfiles::writePng(dir.file("board.png"), 37, 21, SDL_Color{10, 20, 30, 255}));
    Log log(false);
    Resources res(dir.str(), &log);
    Sprite s = res.sprite("board");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, "board");
    EXPECT_EQ(s->path, dir.file("board.png"));
    EXPECT_EQ(s->width, 37);
    EXPECT_EQ(s->height, 21);
    // Asked again, the same picture comes from the cache.
    EXPECT_EQ(res.sprite("board"), s);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Resources, MissingPictureLogsOnceAndGivesNull) {
    TempDir dir;
    Log log(false);
    Resources res(dir.str(), &log);
    EXPECT_EQ(res.sprite("stone_white"), nullptr);
    EXPECT_EQ(res.sprite("stone_white"), nullptr);
    // This must be an ASSERT, because the next check indexes the first line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Missing picture: stone_white");
}

TEST(Resources, BrokenOrUnsafePicturesGiveNullAndOneLineEach) {
    TempDir dir;
    testfiles::writeBytes(dir.file("text.png"),
                          {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // The signature is whole, but the file ends two bytes into the length of the first chunk.
    testfiles::writeBytes(dir.file("short.png"),
                          {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    // A valid signature and IHDR with a zero width.
    std::vector<std::uint8_t> zero = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                      'I',  'H', 'D', 'R', 0,    0,    0,    0,    0, 0, 0, 5};
    testfiles::writeBytes(dir.file("zero.png"), zero);
    // A valid picture one level above the folder: the null for "../outside" then comes from
    // refusing the name, not from a missing file.
    ASSERT_TRUE(testfiles::writePng(dir.file("../outside.png"), 4, 4, SDL_Color{1, 2, 3, 255}));
    Log log(false);
    Resources res(dir.str(), &log);
    const char* names[] = {"text", "short", "zero", "../outside", "/etc/passwd", "a/../b", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(res.sprite(name), nullptr);
        EXPECT_EQ(res.sprite(name), nullptr);
    }
    // Seven names asked twice each make fourteen requests but seven lines, the empty name
    // included.
    EXPECT_EQ(log.lines().size(), std::size(names));
    // This picture lies outside the test's own folder, so it is removed by hand.
    std::filesystem::remove(dir.file("../outside.png"));
}

TEST(Resources, ClipPathPrefersOggAndReportsMissingOnce) {
    TempDir dir;
    testfiles::writeWav(dir.file("both.wav"), 8000, 1, 0.1);
    writeOgg(dir.file("both.ogg"), false, 8000, 800);
    testfiles::writeWav(dir.file("only.wav"), 8000, 1, 0.1);
    Log log(false);
    Resources res(dir.str(), &log);
    EXPECT_EQ(res.clipPath("both"), dir.file("both.ogg"));
    EXPECT_EQ(res.clipPath("only"), dir.file("only.wav"));
    EXPECT_EQ(res.clipPath("none"), "");
    EXPECT_EQ(res.clipPath("none"), "");
    EXPECT_EQ(res.clipPath("../only"), "");
    EXPECT_EQ(countLines(log, "none"), 1);
    // One line for "none" and one for the refused "../only"; the two clips that were found log
    // nothing.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(Resources, ClipSecondsFromWavHeaders) {
    struct Case {
        int rate, channels;
        double seconds;
        bool list;
    };
    const Case cases[] = {{8000, 1, 0.5, false}, {44100, 2, 1.25, false}, {22050, 1, 2.0, true}};
    TempDir dir;
    Log log(false);
    Resources res(dir.str(), &log);
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "clip" + std::to_string(i++);
        // The file is written after Resources was built, so clips have to be looked up when asked
        // for, not listed at construction. Each case gets a new name and so cannot meet an earlier
        // answer.
        testfiles::writeWav(dir.file(name + ".wav"), c.rate, c.channels, c.seconds, c.list);
        EXPECT_NEAR(res.clipSeconds(name), c.seconds, 1e-3) << name;
    }
}

TEST(Resources, ClipSecondsFromOggGranules) {
    TempDir dir;
    // 66150 samples at 22050 per second give 3 seconds.
    writeOgg(dir.file("vorbis.ogg"), false, 22050, 22050 * 3);
    // Opus granules count at 48000 per second whatever rate the header names, and include the
    // pre-skip: (96312 - 312) / 48000 = 2. Dividing by the header's 44100 would give about 2.18,
    // and leaving the pre-skip in would give 2.0065, both far outside the tolerance.
    writeOgg(dir.file("opus.ogg"), true, 44100, 48000 * 2 + 312, 312);
    Log log(false);
    Resources res(dir.str(), &log);
    EXPECT_NEAR(res.clipSeconds("vorbis"), 3.0, 1e-6);
    EXPECT_NEAR(res.clipSeconds("opus"), 2.0, 1e-6);
}

TEST(Resources, UnreadableClipsHaveNoLength) {
    TempDir dir;
    // Cut off inside the RIFF size field, before any chunk.
    testfiles::writeBytes(dir.file("junk.wav"), {'R', 'I', 'F', 'F', 1, 2, 3});
    testfiles::writeBytes(dir.file("junk2.ogg"), {'O', 'g', 'g', 'S', 0, 0});
    // A format chunk with a zero byte rate must not divide by zero.
    std::vector<std::uint8_t> b;
    testfiles::putTag(b, "RIFF");
    testfiles::put32(b, 36);
    testfiles::putTag(b, "WAVE");
    testfiles::putTag(b, "fmt ");
    testfiles::put32(b, 16);
    // The whole format body is zero, byte rate included, while the data chunk below claims 100
    // bytes, so a plain division would be 100 / 0.
    b.resize(b.size() + 16, 0);
    testfiles::putTag(b, "data");
    testfiles::put32(b, 100);
    b.resize(b.size() + 100, 0);
    testfiles::writeBytes(dir.file("zerorate.wav"), b);
    Log log(false);
    Resources res(dir.str(), &log);
    EXPECT_EQ(res.clipSeconds("junk"), 0);
    EXPECT_EQ(res.clipSeconds("junk2"), 0);
    EXPECT_EQ(res.clipSeconds("zerorate"), 0);
    EXPECT_EQ(res.clipSeconds("missing"), 0);
}

// Where the resources are not files (the browser), the table stands for the folder: sizes,
// clip files and lengths come from it, and nothing outside it exists.
TEST(Resources, IndexStandsForTheFolder) {
    Log log(false);
    Resources res("assets", &log);
    Resources::Index index;
    index.pictures["title"] = {640, 1136};
    index.clips["bgm_main"] = {"bgm_main.wav", 32.0};
    index.clips["se_turn"] = {"se_turn.mp3", 0.15};
    // The clip's name is harmless but its file leads out of the folder, so the table's entries are
    // checked as well as the names asked for.
    index.clips["sneaky"] = {"../outside.mp3", 1.0};
    res.useIndex(index);

    Sprite title = res.sprite("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->width, 640);
    EXPECT_EQ(title->height, 1136);
    EXPECT_EQ(title->path, "assets/title.png");

    // An empty path with 0 seconds stands for a clip that must not be found.
    struct Case {
        const char* clip;
        const char* path;
        double seconds;
    };
    // "../se_turn" is refused even though the table holds "se_turn": the name is not trimmed to
    // its last part.
    for (const Case& c : {Case{"bgm_main", "assets/bgm_main.wav", 32.0},
                          Case{"se_turn", "assets/se_turn.mp3", 0.15}, Case{"sneaky", "", 0},
                          Case{"none", "", 0}, Case{"../se_turn", "", 0}}) {
        SCOPED_TRACE(c.clip);
        EXPECT_EQ(res.clipPath(c.clip), c.path);
        EXPECT_DOUBLE_EQ(res.clipSeconds(c.clip), c.seconds);
    }
    EXPECT_FALSE(res.sprite("missing"));
    EXPECT_FALSE(res.sprite("../title"));
    // An unknown name and a malformed one are logged in different words, one line each.
    EXPECT_EQ(countLines(log, "Missing picture: missing"), 1);
    EXPECT_EQ(countLines(log, "Bad picture name"), 1);
}
