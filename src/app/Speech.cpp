/*
 * Turns game objects and match events into Japanese or English text for a screen reader. install()
 * points the world's focus model at describe(), which names one object by the first case that
 * fits: board cell, stage tile, completed-picture button, settings button, then the table of named
 * buttons. The functions for play events build a line and hand it to Platform::announce(). Both
 * sides share kSettings, so a settings button and the line told after choosing it use the same
 * words. The language is read from the device on each call.
 */
#include "app/Speech.h"
#include "match/BoxMng.h"
#include "platform/GameObject.h"
#include "platform/Platform.h"
#include "platform/World.h"
#include "progress/StoreKeys.h"
#include "screens/SlctStgMng.h"
#include <cstdlib>

namespace game {

namespace {

struct Words {
    const char* ja;
    const char* en;
};

bool japanese(const eng::Platform& p) {
    return p.device.japanese();
}

std::string pick(const eng::Platform& p, const Words& w) {
    return japanese(p) ? w.ja : w.en;
}

// Buttons whose picture carries their words, by screen and object name; a name without a
// screen counts on every screen that has no entry of its own.
struct Named {
    const char* screen;
    const char* object;
    Words words;
};
// A name may appear once per screen: "MenuBtn" reads "Menu" in the match but "Stage select" on the
// result screen. An object found in no row gets an empty name from describe(), so a new picture
// button needs a row here.
const Named kNames[] = {
    {"", "StartButton", {"スタート", "Start"}},
    {"", "PrivacyButton", {"プライバシーポリシー", "Privacy policy"}},
    {"", "ContactButton", {"おといあわせ", "Contact us"}},
    {"", "SoundBtn", {"おんがく", "Music"}},
    {"StartScene", "StartBtn", {"ステージをえらぶ", "Choose a stage"}},
    {"", "HowtoBtn", {"あそびかた", "How to play"}},
    {"", "SettingBtn", {"せってい", "Settings"}},
    {"", "VelmoBtn", {"アプリ一覧", "More apps"}},
    {"", "BrambleBtn", {"ブランブルのサイト", "Bramble's website"}},
    {"", "PrevBtn", {"まえのページ", "Previous page"}},
    {"", "NextBtn", {"つぎのページ", "Next page"}},
    {"", "BackBtn", {"もどる", "Back"}},
    {"MatchScene", "MenuBtn", {"メニュー", "Menu"}},
    {"MatchScene", "Yes", {"はい、ステージ選択にもどる", "Yes, back to stage select"}},
    {"MatchScene", "No", {"いいえ、つづける", "No, keep playing"}},
    {"ResultScene", "MenuBtn", {"ステージ選択", "Stage select"}},
    {"ResultScene", "TopBtn", {"トップへ", "Back to the menu"}},
    {"", "ShareBtn", {"シェア", "Share"}},
    {"CompScene", "CompScene", {"画像をとじる", "Close the picture"}},
    {"", "CloseButton", {"とじる", "Close"}},
};

// The settings' value buttons: the group's heading and its values.
struct Setting {
    const char* group; // the button name's group text
    const char* key;
    Words heading;
    // Indexed by the stored value. An empty English word marks a value the group does not have,
    // which settingText() turns into no text at all.
    std::array<Words, 3> values;
};
// The level group must stay first, because stageOpened() takes its words from kSettings[0].
const Setting kSettings[] = {
    {"LvBtn",
     keys::setStageLv,
     {"つよさ", "Level"},
     {{{"よわい", "easy"}, {"ふつう", "normal"}, {"つよい", "hard"}}}},
    {"SetBtn0",
     keys::setSaveMode,
     {"マスをひらく", "Open cells"},
     {{{"いつでも", "after every match"}, {"かったとき", "after a win"}, {"", ""}}}},
    {"SetBtn1",
     keys::setPutMode,
     {"置けるマス", "Legal move hints"},
     {{{"ひょうじする", "on"}, {"ひょうじしない", "off"}, {"", ""}}}},
    {"SetBtn2",
     keys::setOpenMode,
     {"開いたマス", "Opened cells tint"},
     {{{"ひょうじする", "on"}, {"ひょうじしない", "off"}, {"", ""}}}},
};

// Joins heading and value, for example "Level: normal" for value 1 of the first group. The range
// is tested before the array is indexed, so a damaged stored value or an unreadable button name
// gives an empty string.
std::string settingText(const eng::Platform& p, const Setting& s, int value) {
    if (value < 0 || value > 2 || !*s.values[static_cast<std::size_t>(value)].en) return {};
    return pick(p, s.heading) + (japanese(p) ? "：" : ": ") +
           pick(p, s.values[static_cast<std::size_t>(value)]);
}

// Climbs to the topmost parent, whose name is compared with the screen column of kNames. An object
// without a parent is its own screen, which is how the row with "CompScene" in both columns can
// match.
const std::string& screenOf(const eng::GameObject& obj) {
    const eng::GameObject* o = &obj;
    while (o->parent())
        o = o->parent();
    return o->name();
}

std::string count(int n) {
    return std::to_string(n);
}

// Puts the parts in a fixed order: cell, stone, then hints. Cell 19, empty and reachable but not
// opened, reads "D3, empty, legal move". The reachable hint is dropped when a stone lies on the
// cell.
std::string cellState(const eng::Platform& p, const BoxMng& box, bool reachable) {
    const bool ja = japanese(p);
    std::string s = Speech::cellName(box.No);
    s += ja ? "、" : ", ";
    s += box.Stone == 1   ? (ja ? "白" : "white")
         : box.Stone == 2 ? (ja ? "黒" : "black")
                          : (ja ? "空き" : "empty");
    if (reachable && box.Stone == 0) s += ja ? "、置ける" : ", legal move";
    if (box.opened()) s += ja ? "、開いたマス" : ", opened";
    return s;
}

} // namespace

// Cells count row by row from 0, eight to a row: 19 % 8 = 3 gives column D and 19 / 8 + 1 = 3
// gives row 3. A number outside 0 to 63 gives an empty name.
std::string Speech::cellName(int no) {
    if (no < 0 || no > 63) return {};
    std::string s(1, static_cast<char>('A' + no % 8));
    return s + std::to_string(no / 8 + 1);
}

void Speech::install(eng::World& world) {
    world.focus().describe = &Speech::describe;
}

// The component checks come before the name checks, so a cell or stage tile is described by its
// state whatever its object is called.
eng::KeyFocus::Description Speech::describe(const eng::GameObject& obj, bool reachable) {
    const eng::Platform& p = obj.world().platform();
    const bool ja = japanese(p);
    eng::KeyFocus::Description d;
    if (auto* box = obj.get<BoxMng>()) {
        d.role = "gridcell";
        d.name = cellState(p, *box, reachable);
        d.group = ja ? "ばんめん" : "Board";
        return d;
    }
    if (auto* tile = obj.get<SlctStgMng>()) {
        // Stage numbers start at 0 in the store key and at 1 in the spoken text. Without a store
        // the stage reads as having no cells open.
        const int opened = p.store ? p.store->getInt(keys::recOpenCnt(tile->No)) : 0;
        const std::string stage = (ja ? "ステージ" : "Stage ") + count(tile->No + 1);
        if (opened >= 64)
            d.name = stage + (ja ? "、かんせい" : ", complete");
        else
            d.name = stage + (ja ? "、64マス中" + count(opened) + "マス開いた"
                                 : ", " + count(opened) + " of 64 cells open");
        return d;
    }
    const std::string& name = obj.name();
    // Matches only at the start of the name. The digits after the seven letters are the stage
    // number from 0, so "CompBtn4" speaks of stage 5.
    if (name.rfind("CompBtn", 0) == 0) {
        const std::string no = name.substr(7);
        d.name = ja ? "ステージ" + count(std::atoi(no.c_str()) + 1) + "のかんせい画像をみる"
                    : "View the picture of stage " + count(std::atoi(no.c_str()) + 1);
        return d;
    }
    for (const Setting& s : kSettings)
        if (name.find(s.group) != std::string::npos) {
            const auto dash = name.find('-');
            // Level buttons carry the value right after the group text, the others after a dash:
            // "LvBtn2" gives 2 and "SetBtn1-0" gives 0. Without a dash the value is -1, and
            // settingText() then leaves the name empty.
            const int value =
                name.rfind("LvBtn", 0) == 0
                    ? std::atoi(name.c_str() + 5)
                    : (dash == std::string::npos ? -1 : std::atoi(name.c_str() + dash + 1));
            d.name = settingText(p, s, value);
            return d;
        }
    const std::string& screen = screenOf(obj);
    // Holds the best row so far. A row for this very screen ends the search; a row without a
    // screen is only remembered, so the order of the two kinds in the table does not matter.
    const Named* general = nullptr;
    for (const Named& n : kNames) {
        if (name != n.object) continue;
        if (screen == n.screen) {
            general = &n;
            break;
        }
        if (!*n.screen && !general) general = &n;
    }
    if (general) d.name = pick(p, general->words);
    // The stored flag is inverted: 0 means the music is on. Without a store the button keeps its
    // name but is not presented as a switch.
    if (name == "SoundBtn" && p.store) {
        d.role = "switch";
        d.on = p.store->getInt(keys::setBgmFlag) == 0;
    }
    return d;
}

// The stage comes in counted from 0: stage 2 at level 0 reads "Stage 3, easy. Your turn." A level
// outside 0 to 2 leaves its word empty instead of reading past the values.
void Speech::stageOpened(eng::Platform& p, int stage, int level) {
    const Setting& lv = kSettings[0];
    const std::string l =
        level >= 0 && level <= 2 ? pick(p, lv.values[static_cast<std::size_t>(level)]) : "";
    if (japanese(p))
        p.announce("ステージ" + count(stage + 1) + "、つよさ" + l + "。あなたの番");
    else
        p.announce("Stage " + count(stage + 1) + ", " + l + ". Your turn.");
}

void Speech::moved(eng::Platform& p, bool player, int cell, int turned) {
    if (japanese(p))
        p.announce(std::string(player ? "あなた" : "あいて") + "：" + cellName(cell) + "、" +
                   count(turned) + "こ返しました");
    else
        p.announce(std::string(player ? "You" : "Computer") + ": " + cellName(cell) + ", turned " +
                   count(turned) + ".");
}

// The player's count comes first in the score and the computer's second, as in matchOver().
void Speech::playerTurn(eng::Platform& p, const std::array<int, 2>& score) {
    if (japanese(p))
        p.announce("あなたの番。あなた" + count(score[0]) + "、あいて" + count(score[1]));
    else
        p.announce("Your turn. You " + count(score[0]) + ", computer " + count(score[1]) + ".");
}

void Speech::passed(eng::Platform& p, bool player) {
    p.announce(pick(p, player ? Words{"あなたはパス", "You pass."}
                              : Words{"あいてはパス", "The computer passes."}));
}

void Speech::matchOver(eng::Platform& p, const std::array<int, 2>& score) {
    // The result indexes kResult: 40 to 24 gives 0, a win; 24 to 40 gives 1, a loss; 32 to 32
    // gives 2, a draw.
    const int r = score[0] > score[1] ? 0 : score[0] < score[1] ? 1 : 2;
    static const Words kResult[] = {
        {"かち！", "You win!"}, {"まけ…", "You lose."}, {"ひきわけ", "It's a draw."}};
    if (japanese(p))
        p.announce("しゅうりょう。あなた" + count(score[0]) + "、あいて" + count(score[1]) + "。" +
                   kResult[r].ja);
    else
        p.announce("Match over. You " + count(score[0]) + ", computer " + count(score[1]) + ". " +
                   kResult[r].en);
}

void Speech::leaveAsked(eng::Platform& p) {
    p.announce(pick(p, {"ステージ選択にもどりますか？", "Go back to stage select?"}));
}

void Speech::settingsShown(eng::Platform& p) {
    if (!p.store) return;
    std::string line;
    for (const Setting& s : kSettings) {
        // A stored value with no words is skipped before the separator is added, so it leaves no
        // gap in the line.
        std::string t = settingText(p, s, p.store->getInt(s.key));
        if (t.empty()) continue;
        if (!line.empty()) line += japanese(p) ? "、" : ". ";
        line += t;
    }
    if (!line.empty())
        p.announce((japanese(p) ? "せってい。" : "Settings. ") + line + (japanese(p) ? "" : "."));
}

// An unknown key, or a value the group does not have, announces nothing.
void Speech::settingChosen(eng::Platform& p, const std::string& key, int value) {
    for (const Setting& s : kSettings)
        if (key == s.key) {
            std::string t = settingText(p, s, value);
            if (!t.empty()) p.announce(t + (japanese(p) ? "をえらびました" : " chosen."));
        }
}

} // namespace game
