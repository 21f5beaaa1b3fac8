// Numbers as digit sprites, and the player identifier.
#include "screens/Functions.h"
#include "app/CmnMng.h"
#include "unit/TestWorld.h"
#include <fstream>
#include <gtest/gtest.h>
#include <set>

using game::Functions;

namespace {

// Builds ten sprites named d0 to d9 and the given number of renderers. Each renderer starts out
// showing d9, so a position that a call leaves alone can be told from one it blanks.
struct Digits {
    explicit Digits(testing_world::TestWorld& tw, int positions) {
        for (int d = 0; d < 10; ++d) {
            auto s = std::make_shared<eng::SpriteData>();
            s->name = "d" + std::to_string(d);
            sprites.push_back(s);
        }
        // The same object names are made again for each case in one world, so nothing here may
        // look an object up by name.
        auto& holder = tw.world->createObject("Digits");
        for (int i = 0; i < positions; ++i) {
            auto& o = tw.world->createObject("Pos" + std::to_string(i), &holder);
            auto& sr = o.add<eng::SpriteRenderer>();
            sr.sprite = sprites[9]; // something to be overwritten or cleared
            // The list keeps pointers to components made in the test world, so the TestWorld has
            // to outlive this struct.
            renderers.push_back(&sr);
        }
    }
    // Names shown, units first; "-" for a blank position.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (auto& r : renderers)
            out.push_back(r->sprite ? r->sprite->name : "-");
        return out;
    }
    std::vector<eng::Sprite> sprites;
    Functions::Renderers renderers;
};

} // namespace

TEST(Functions, DispNumberBlanksLeadingPositions) {
    testing_world::TestWorld tw;
    struct Case {
        int score, digit, positions;
        std::vector<std::string> expected;
    };
    // 105 in three positions gives 5, 0, 1 from the units up: the inner zero is drawn, while zeros
    // above the leading digit are blanked. 0 itself still draws one d0. 100 in two digits loses
    // its hundreds and shows d0, d0. With digit 1 and two positions the second keeps its starting
    // d9.
    const Case cases[] = {
        {5, 2, 2, {"d5", "-"}},          {0, 2, 2, {"d0", "-"}},    {64, 2, 2, {"d4", "d6"}},
        {10, 2, 2, {"d0", "d1"}},        {100, 2, 2, {"d0", "d0"}}, {7, 3, 3, {"d7", "-", "-"}},
        {105, 3, 3, {"d5", "d0", "d1"}}, {9, 1, 2, {"d9", "d9"}},   {9, 0, 2, {"d9", "d9"}},
    };
    for (const auto& c : cases) {
        Digits d(tw, c.positions);
        Functions::DispNumber(c.score, c.digit, d.renderers, d.sprites);
        EXPECT_EQ(d.shown(), c.expected) << c.score << " with " << c.digit;
    }
}

TEST(Functions, DispNumberZeroFillsLeadingPositions) {
    testing_world::TestWorld tw;
    // One set of renderers serves all three calls, so each call must overwrite what the last one
    // left.
    Digits d(tw, 2);
    Functions::DispNumberZero(7, 2, d.renderers, d.sprites);
    EXPECT_EQ(d.shown(), (std::vector<std::string>{"d7", "d0"}));
    Functions::DispNumberZero(0, 2, d.renderers, d.sprites);
    EXPECT_EQ(d.shown(), (std::vector<std::string>{"d0", "d0"}));
    Functions::DispNumberZero(42, 2, d.renderers, d.sprites);
    EXPECT_EQ(d.shown(), (std::vector<std::string>{"d2", "d4"}));
}

TEST(Functions, MissingDigitPicturesLeavePositionsBlank) {
    testing_world::TestWorld tw;
    Digits d(tw, 2);
    // With no pictures to index, both positions must be cleared: had the call merely returned,
    // they would still show d9.
    Functions::DispNumber(42, 2, d.renderers, {});
    EXPECT_EQ(d.shown(), (std::vector<std::string>{"-", "-"}));
}

TEST(Functions, MakeUUIDUses16CharactersOfTheAlphabet) {
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 50 seeds of 16 characters give 800 draws from 62 characters, and fixed seeds make the result
    // repeatable.
    std::set<char> seen;
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        eng::Random r(seed);
        Functions::makeUUID(r);
        ASSERT_EQ(game::CmnMng::UUID.size(), 16u);
        for (char ch : game::CmnMng::UUID) {
            EXPECT_NE(alphabet.find(ch), std::string::npos);
            seen.insert(ch);
        }
    }
    EXPECT_GT(seen.size(), 55u); // the whole alphabet is in use, the capitals included
    eng::Random a(7), b(7);
    Functions::makeUUID(a);
    // makeUUID leaves its result in a static, so the first value has to be copied before the
    // second call overwrites it.
    std::string first = game::CmnMng::UUID;
    Functions::makeUUID(b);
    EXPECT_EQ(game::CmnMng::UUID, first);
}

TEST(Functions, ReadTextureDescribesAReadableFile) {
    testing_world::TestWorld tw;
    std::string path = tw.dir + "/pic.png";
    {
        // The inner scope closes the stream, so the bytes are on disk before ReadTexture looks.
        // They are no real picture, so the size can come only from the arguments.
        std::ofstream out(path, std::ios::binary);
        out << "\x89PNG not really";
    }
    auto s = Functions::ReadTexture(path, 64, 32);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->path, path);
    EXPECT_EQ(s->name, "pic");
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 32);
    EXPECT_FALSE(Functions::ReadTexture(tw.dir + "/missing.png", 64, 32));
}
