// The protocol's limits at their exact values: a line of exactly 65536 bytes, nested exactly
// 16 deep, is an ordinary command; one byte or one level more is refused, naming the limit,
// and the game goes on. The line arrives through a pipe in reads of their own size, so the
// cut of an overlong line is what is checked here too.
#include "e2e/GameProcess.h"
#include <gtest/gtest.h>
#include <string>

using e2e::GameProcess;

namespace {

constexpr std::size_t kLineLimit = 65536;
constexpr int kDepthLimit = 16;

// {"cmd":"state"} padded with spaces (JSON's own whitespace) to `bytes` bytes.
std::string stateLineOf(std::size_t bytes) {
    std::string line = R"({"cmd":"state"})";
    return line + std::string(bytes - line.size(), ' ');
}

// An advance command whose extra field nests `depth` levels in all (the object counts one).
std::string advanceNested(int depth) {
    std::string open(static_cast<std::size_t>(depth - 1), '['), close(open.size(), ']');
    return R"({"cmd":"advance","seconds":0.1,"x":)" + open + close + "}";
}

} // namespace

TEST(ProtocolLimits, ALineExactlyAtTheLimitIsACommandAndOneByteMoreIsRefused) {
    GameProcess g;
    struct Case {
        std::string line;
        bool accepted;
        const char* names; // the limit a refusal names
    };
    const Case cases[] = {
        {stateLineOf(kLineLimit), true, ""},     {stateLineOf(kLineLimit + 1), false, "65536"},
        {stateLineOf(kLineLimit - 1), true, ""}, {stateLineOf(2 * kLineLimit), false, "65536"},
        {advanceNested(kDepthLimit), true, ""},  {advanceNested(kDepthLimit + 1), false, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line.size()) + " bytes: " + c.line.substr(0, 60));
        auto a = g.sendLine(c.line);
        EXPECT_EQ(a["ok"], c.accepted) << a.dump().substr(0, 200);
        if (c.accepted) continue;
        ASSERT_TRUE(a["error"].is_string());
        EXPECT_NE(a["error"].get<std::string>().find(c.names), std::string::npos) << a["error"];
        // The refused line left nothing behind: the next one is a command of its own.
        EXPECT_EQ(g.sendLine(R"({"cmd":"store"})")["ok"], true);
    }
    EXPECT_EQ(g.quit(), 0);
}
