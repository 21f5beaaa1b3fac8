// Limits at their exact values: what lies exactly on a limit is inside it, one more is not.
// A slip of `>` for `>=` (or a float division that lands just under a whole number) passes
// every test that stays well inside or well outside a limit.
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/TextLayout.h"
#include "unit/PlatformTestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using eng::KeyValueStore;

// A well-formed store document of exactly `bytes` bytes holding recOpenCnt3 = 7.
std::string documentOfSize(std::size_t bytes) {
    const std::string head = R"({"ints":{"recOpenCnt3":7},"texts":{"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

// The main file and, when the main file is damaged, the backup: each read under the same
// cap, each loaded at exactly the cap and refused one byte above it.
TEST(KeyValueStoreLimits, AFileOfExactlyTheSizeCapLoadsAndOneByteMoreDoesNot) {
    const std::size_t cap = KeyValueStore::kMaxFileBytes;
    struct Case {
        const char* label;
        bool asBackup;
        std::size_t bytes;
        bool loads;
    };
    for (const Case& c : {Case{"main file at the cap", false, cap, true},
                          Case{"main file one byte over", false, cap + 1, false},
                          Case{"backup at the cap", true, cap, true},
                          Case{"backup one byte over", true, cap + 1, false}}) {
        SCOPED_TRACE(c.label);
        testfiles::TempDir dir;
        const std::string file = dir.file("store.json");
        const std::string doc = documentOfSize(c.bytes);
        ASSERT_EQ(doc.size(), c.bytes);
        if (c.asBackup) {
            writeText(file, "{damaged");
            writeText(file + ".bak", doc);
        } else {
            writeText(file, doc);
        }
        eng::Log log(false);
        KeyValueStore s(file, &log);
        s.load();
        EXPECT_EQ(s.getInt("recOpenCnt3", -1), c.loads ? 7 : -1);
    }
}

// A box exactly n lines tall holds n lines, at every line height a font gives (tenths of a
// pixel: most are no binary fraction, so n x height / height lands just under n as often as
// on it), also where the box was laid out in canvas units and scaled to the screen (n x line
// height, then x scale, as the renderers get it); a pixel less holds one line fewer.
TEST(TextLayoutLimits, ABoxExactlyNLinesTallHoldsNLinesAtEveryLineHeight) {
    int checked = 0;
    for (float scale : {1.0f, 0.609375f, 1.6875f, 3.0f}) {
        for (int q = 1; q <= 400; ++q) {
            const float canvasLine = static_cast<float>(q) / 10.0f; // 0.1 .. 40 px
            const float line = canvasLine * scale;
            for (int n = 1; static_cast<float>(n) * line <= eng::kTallestText; ++n) {
                const float box = static_cast<float>(n) * canvasLine * scale;
                ASSERT_EQ(eng::linesInHeight(box, line), static_cast<std::size_t>(n))
                    << n << " lines of " << line << " px (" << canvasLine << " x " << scale
                    << ") in a box of " << box << " px";
                if (n > 1 && line >= 2.0f) {
                    ASSERT_EQ(eng::linesInHeight(box - 1.0f, line), static_cast<std::size_t>(n - 1))
                        << "a pixel less than " << n << " lines of " << line << " px";
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000000);
}
