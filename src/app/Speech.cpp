/*
 * Turns game objects and match events into words for a screen reader. There are two paths:
 * install() hooks describe() and screenTexts() into the world's focus model, while the lines about
 * moves, turns and settings go straight to the platform through announce(). Both ask the device
 * for the language at each use and share the settings table, so a value is called the same on its
 * button and when chosen. Screens are recognised by the name of their root object and most buttons
 * by their own name, so renaming an object means changing the names here too.
 */
#include "app/Speech.h"
#include "engine/GameObject.h"
#include "engine/Platform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include "engine/WorldView.h"
#include "match/BoxMng.h"
#include "match/GmMng.h"
#include "progress/StoreKeys.h"
#include "screens/CompMng.h"
#include "screens/HowtoMng.h"
#include "screens/SlctMng.h"
#include "screens/SlctStgMng.h"
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace game {

namespace {

// One text in both languages. The pointers are not owned; the tables fill them with literals.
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
// screen counts on every screen that has no entry of its own. `seen` is the text the picture
// shows: the Japanese name contains it, and an English name carries it after its own words,
// so a name always holds what the player sees (and what a voice command would say).
struct Named {
    // Empty means the entry serves as the fallback for screens without their own; describe() looks
    // for the exact screen first.
    const char* screen;
    const char* object;
    Words words;
    const char* seen;
};
// MenuBtn, Yes and No are listed by screen alone, so a button with one of these names on another
// screen gets no name from this table.
const Named kNames[] = {
    {"", "StartButton", {"スタート", "Start"}, "スタート"},
    {"", "PrivacyButton", {"プライバシーポリシー", "Privacy policy"}, "プライバシー"},
    {"", "ContactButton", {"おといあわせ", "Contact us"}, "おといあわせ"},
    {"", "SoundBtn", {"おんがく", "Music"}, ""},
    {"StartScene", "StartBtn", {"ステージをえらぶ", "Choose a stage"}, "ステージをえらぶ"},
    {"", "HowtoBtn", {"あそびかた", "How to play"}, "あそびかた"},
    {"", "SettingBtn", {"せってい", "Settings"}, "せってい"},
    {"", "VelmoBtn", {"アプリ一覧", "More apps"}, "アプリ一覧"},
    {"", "BrambleBtn", {"ブランブルのサイト", "Bramble's website"}, "ブランブル"},
    {"", "PrevBtn", {"まえのページ", "Previous page"}, "まえ"},
    {"", "NextBtn", {"つぎのページ", "Next page"}, "つぎ"},
    {"", "BackBtn", {"もどる", "Back"}, "もどる"},
    {"MatchScene", "MenuBtn", {"メニュー", "Menu"}, "メニュー"},
    {"MatchScene", "Yes", {"はい、ステージ選択にもどる", "Yes, back to stage select"}, "はい"},
    {"MatchScene", "No", {"いいえ、つづける", "No, keep playing"}, "いいえ"},
    {"ResultScene", "MenuBtn", {"ステージ選択", "Stage select"}, "ステージ選択"},
    {"ResultScene", "TopBtn", {"トップへ", "Back to the menu"}, "トップへ"},
    {"", "ShareBtn", {"シェア", "Share"}, "シェア"},
    {"CompScene", "CompScene", {"画像をとじる", "Close the picture"}, ""},
    {"", "CloseButton", {"とじる", "Close"}, ""},
};

// A name in the player's language that holds the words the player sees.
std::string named(const eng::Platform& p, const Words& w, const char* seen) {
    // Japanese needs no addition, since the name already holds the visible words. In English,
    // "Back" with the seen text "もどる" becomes "Back (もどる)"; a null or empty seen text adds no
    // brackets.
    if (japanese(p)) return w.ja;
    if (!seen || !*seen) return w.en;
    return std::string(w.en) + " (" + seen + ")";
}

// The settings' value buttons: the group's heading and its values. The Japanese words are
// those the settings screen shows (the heading on its background, each value on its button).
struct Setting {
    // Matched as a part of the object's name, so "SetBtn0" also finds "SetBtn0-1".
    const char* group; // the button name's group text
    const char* key;
    Words heading;
    // Three slots for every group; a slot whose English word is empty counts as absent, and both
    // users of the table test for that.
    std::array<Words, 3> values;
};
// The level group must stay first, because stageOpened() takes its words from entry 0. The place
// of a word within a group is the stored value it stands for.
const Setting kSettings[] = {
    {"LvBtn",
     keys::setStageLv,
     {"つよさ", "Level"},
     {{{"よわい", "easy"}, {"ふつう", "normal"}, {"つよい", "hard"}}}},
    {"SetBtn0",
     keys::setSaveMode,
     {"セーブ", "Save"},
     {{{"いつでも", "after every match"}, {"かったとき", "after a win"}, {"", ""}}}},
    {"SetBtn1",
     keys::setPutMode,
     {"おける場所", "Legal move hints"},
     {{{"ひょうじする", "on"}, {"ひょうじしない", "off"}, {"", ""}}}},
    {"SetBtn2",
     keys::setOpenMode,
     {"ひらいた場所", "Opened cells tint"},
     {{{"ひょうじする", "on"}, {"ひょうじしない", "off"}, {"", ""}}}},
};

// For example, level 1 gives "Level: normal". A value outside 0-2 or an absent slot gives an empty
// string, which callers take as nothing to say; the range is tested before the value is used as an
// index.
std::string settingText(const eng::Platform& p, const Setting& s, int value) {
    if (value < 0 || value > 2 || !*s.values[static_cast<std::size_t>(value)].en) return {};
    return pick(p, s.heading) + (japanese(p) ? "：" : ": ") +
           pick(p, s.values[static_cast<std::size_t>(value)]);
}

// The how-to pages as their pictures show them: the title, then the lines under the board.
struct HowtoPage {
    Words title;
    Words text;
};
// Indexed by the page number from 0. The clamp and the "of 4" in screenTexts() are written out as
// numbers, so adding a page means changing them as well.
const HowtoPage kHowto[] = {
    {{"おきかた", "Placing a stone"},
     {"あなたは白、さきにうちます。黒をはさめるマスにおけます。ひかるマスがおける場所です。",
      "You play white and move first. You may place a stone where it traps black stones. The "
      "glowing cells are where you can place."}},
    {{"ひっくりかえす", "Turning stones"},
     {"はさんだ黒は白にかわります。たて・よこ・ななめの8ほうこう ぜんぶです。",
      "Trapped black stones turn white, in all eight directions: up and down, left and right "
      "and diagonally."}},
    {{"パスとおわり", "Passing and the end"},
     {"おける場所がないときはパス。どちらもおけないか、ばんめんがうまったら しゅうりょうです。",
      "When you have nowhere to place, you pass. The match ends when neither side can place "
      "or the board is full."}},
    {{"えをあつめよう", "Collect the pictures"},
     {"かったとき、白がのこったマスがひらいて えが見えます。64マス ぜんぶで かんせい！",
      "When you win, the cells left white open and show the picture. All 64 cells complete "
      "it!"}},
};

// Climbs to the topmost parent, whose name is the screen's. An object without a parent is its own
// screen, which is how the CompScene entry in kNames, with the same name in both fields, can
// match. The reference belongs to that root object, so don't keep it beyond the object's life.
const std::string& screenOf(const eng::GameObject& obj) {
    const eng::GameObject* o = &obj;
    while (o->parent())
        o = o->parent();
    return o->name();
}

std::string count(int n) {
    return std::to_string(n);
}

// Builds the parts in a fixed order: cell, stone, legal move, opened. Cell 19, empty and
// reachable, reads "D3, empty, legal move" in English.
std::string cellState(const eng::Platform& p, const BoxMng& box, bool reachable) {
    const bool ja = japanese(p);
    std::string s = Speech::cellName(box.No);
    s += ja ? "、" : ", ";
    s += box.Stone == 1   ? (ja ? "白" : "white")
         : box.Stone == 2 ? (ja ? "黒" : "black")
                          : (ja ? "空き" : "empty");
    // A reachable cell that holds a stone is not called a legal move, whatever the caller passes.
    if (reachable && box.Stone == 0) s += ja ? "、置ける" : ", legal move";
    if (box.opened()) s += ja ? "、開いたマス" : ", opened";
    return s;
}

} // namespace

// Cells are numbered row by row, eight to a row: 0 is A1, 19 is D3 (19 % 8 = 3, 19 / 8 + 1 = 3)
// and 63 is H8. Numbers outside the board give an empty string.
std::string Speech::cellName(int no) {
    if (no < 0 || no > 63) return {};
    std::string s(1, static_cast<char>('A' + no % 8));
    return s + std::to_string(no / 8 + 1);
}

// The hooks belong to this world's focus model, so a newly made world needs its own call. They are
// static functions and keep no state of their own.
void Speech::install(eng::World& world) {
    world.focus().describe = &Speech::describe;
    world.focus().screenTexts = &Speech::screenTexts;
}

namespace {

// Depth first, starting with the object itself; the first match wins. Inactive objects are found
// too, so callers that care must test for that, as place() does.
const eng::GameObject* findIn(const eng::GameObject& o, const std::string& name) {
    if (o.name() == name) return &o;
    for (const auto& c : o.children())
        if (const eng::GameObject* f = findIn(*c, name)) return f;
    return nullptr;
}

// Takes null so that a findIn() result can be passed straight in. A missing object, renderer or
// sprite all give an empty name.
std::string spriteOf(const eng::GameObject* o) {
    const auto* sr = o ? o->get<eng::SpriteRenderer>() : nullptr;
    return sr && sr->sprite ? sr->sprite->name : std::string();
}

} // namespace

// Chooses the texts by the screen object's own name and returns them in reading order, heading
// first. A screen not named here gives an empty list.
std::vector<eng::KeyFocus::Text> Speech::screenTexts(const eng::GameObject& screen) {
    const eng::Platform& p = screen.world().platform();
    const bool ja = japanese(p);
    std::vector<eng::KeyFocus::Text> out;
    // Where a named object lies on the view. When it is absent or hidden there is no rectangle,
    // and the text is still told, just without a place.
    auto place = [&](const char* object) -> std::optional<eng::Rect> {
        const eng::GameObject* o = findIn(screen, object);
        if (!o || !o->activeInHierarchy()) return std::nullopt;
        return screen.world().view().screenRect(*o);
    };
    auto heading = [&](std::string text, std::optional<eng::Rect> at = std::nullopt) {
        out.push_back({"heading", std::move(text), at});
    };
    auto line = [&](std::string text, std::optional<eng::Rect> at = std::nullopt) {
        out.push_back({"text", std::move(text), at});
    };
    // The player's stones are score[0], the computer's score[1]. It ends without a full stop
    // because the match screen may go on with the turn.
    auto scoreLine = [&] {
        return ja ? "あなた" + count(GmMng::score[0]) + "、あいて" + count(GmMng::score[1])
                  : "You " + count(GmMng::score[0]) + ", computer " + count(GmMng::score[1]);
    };
    const std::string& name = screen.name();
    if (name == "TitleCanvas") {
        heading(named(p, {"ミニブランブルのリバーシ", "Mini Bramble's Reversi"},
                      "ミニブランブルのリバーシ"));
    } else if (name == "StartScene") {
        heading(pick(p, {"メニュー", "Menu"}));
    } else if (name == "SettingScene") {
        heading(named(p, {"せってい", "Settings"}, "せってい"));
    } else if (name == "HowtoScene") {
        // Keeps the index inside kHowto even if the static holds a page outside 0-3.
        const int page = std::clamp(HowtoMng::pageNo, 0, 3);
        const HowtoPage& h = kHowto[page];
        // The Japanese title doubles as the seen text, so an English listener hears "Placing a
        // stone (おきかた)".
        heading(named(p, h.title, h.title.ja), place("HowtoTitle"));
        line(ja ? count(page + 1) + "/4ページ" : "Page " + count(page + 1) + " of 4");
        line(pick(p, h.text), place("HowtoPage"));
    } else if (name == "SelectScene") {
        heading(named(p, {"ステージをえらぶ", "Choose a stage"}, "ステージをえらぶ"));
        line(ja ? count(SlctMng::pageNo + 1) + "/2ページ"
                : "Page " + count(SlctMng::pageNo + 1) + " of 2");
    } else if (name == "MatchScene") {
        heading(ja ? "ステージ" + count(GmMng::stgNo + 1) : "Stage " + count(GmMng::stgNo + 1));
        // The score and whose turn it is, as the signs above the board show them.
        const std::string turn = spriteOf(findIn(screen, "TurnObj"));
        std::string status = scoreLine();
        // The turn is read from the sign's picture, so the words agree with what is on show. With
        // any other picture, or none, the score alone is told: "You 30, computer 34."
        if (turn == "turn_player")
            status += ja ? "。あなたの番" : ". Your turn (あなたの番).";
        else if (turn == "turn_cpu")
            status += ja ? "。あいての番" : ". The computer's turn (あいての番).";
        else if (!ja)
            status += ".";
        line(status, place("TurnObj"));
    } else if (name == "ResultScene") {
        // Index into kSign: 0 win, 1 loss, 2 draw. A score of 40 to 24 gives 0.
        const int r = GmMng::score[0] > GmMng::score[1]   ? 0
                      : GmMng::score[0] < GmMng::score[1] ? 1
                                                          : 2;
        static const Words kSign[] = {
            {"かち！", "You win!"}, {"まけ…", "You lose."}, {"ひきわけ", "It's a draw."}};
        heading(named(p, kSign[r], kSign[r].ja), place("Index"));
        line(scoreLine() + (ja ? "" : "."));
    } else if (name == "VelmoObject") {
        // A notice of the maker's module: its title and its words, as the panel shows them.
        std::function<void(const eng::GameObject&)> walk = [&](const eng::GameObject& o) {
            // Leaving here skips the whole branch, so texts inside a hidden panel are not told
            // even if they are active themselves.
            if (!o.activeSelf()) return;
            const auto* t = o.get<eng::UIText>();
            const std::string& n = o.name();
            // The length test comes first, since the subtraction would wrap round for a name
            // shorter than the tail.
            auto endsWith = [&n](const std::string& tail) {
                return n.size() >= tail.size() &&
                       n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
            };
            // The end of the object's name decides the kind of text; a text object with neither
            // ending, such as a button label, is left out.
            if (t && t->enabled() && !t->text.empty()) {
                auto at = screen.world().view().screenRect(o);
                if (endsWith("Index")) heading(t->text, at);
                if (endsWith("Discript")) line(t->text, at);
            }
            for (const auto& c : o.children())
                walk(*c);
        };
        walk(screen);
    } else if (name == "CompScene") {
        heading(ja ? "ステージ" + count(CompMng::No + 1) + "のかんせい画像"
                   : "The picture of stage " + count(CompMng::No + 1));
    }
    return out;
}

// Tries the most specific kind first: board cell, stage tile, completed-picture button, settings
// value, then the name table. The first kind that fits returns, so the order matters if a new name
// could fit two of them. An object that fits none comes back with an empty name.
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
        // The count comes from the store, not from the tile; without a store the stage is told as
        // having 0 cells open.
        const int opened = p.store ? p.store->getInt(keys::recOpenCnt(tile->No)) : 0;
        const std::string stage = (ja ? "ステージ" : "Stage ") + count(tile->No + 1);
        // Stage number 2 with 10 cells open reads "Stage 3, 10 of 64 cells open（10 / 64 マス）"; from
        // 64 on it is told as complete.
        if (opened >= 64)
            d.name = stage + (ja ? "、かんせい" : ", complete");
        else // and what the tile's count shows
            d.name = stage +
                     (ja ? "、64マス中" + count(opened) + "マス開いた"
                         : ", " + count(opened) + " of 64 cells open") +
                     "（" + count(opened) + " / 64 マス）";
        return d;
    }
    const std::string& name = obj.name();
    if (name.rfind("CompBtn", 0) == 0) {
        // 7 is the length of "CompBtn"; what follows is the stage number from 0, so "CompBtn4" is
        // told as stage 5.
        const std::string no = name.substr(7);
        d.name =
            ja ? "ステージ" + count(std::atoi(no.c_str()) + 1) + "のかんせい画像をみる"
               : "View the picture of stage " + count(std::atoi(no.c_str()) + 1) + " (かんせい)";
        return d;
    }
    for (const Setting& s : kSettings)
        if (name.find(s.group) != std::string::npos) {
            // Level buttons carry the value right after "LvBtn" ("LvBtn2" is 2), the others after
            // a dash ("SetBtn0-1" is 1). Without a dash the value is -1, and the description is
            // returned unfilled.
            const auto dash = name.find('-');
            const int value =
                name.rfind("LvBtn", 0) == 0
                    ? std::atoi(name.c_str() + 5)
                    : (dash == std::string::npos ? -1 : std::atoi(name.c_str() + dash + 1));
            // One radio per value, the chosen one checked, in a group named by its heading.
            if (value >= 0 && value <= 2 && *s.values[static_cast<std::size_t>(value)].en) {
                const Words& v = s.values[static_cast<std::size_t>(value)];
                d.role = "radio";
                d.name = named(p, v, v.ja);
                d.group = named(p, s.heading, s.heading.ja);
                // Compared with the stored value at the time of asking, so the check mark follows
                // the store; without a store no value is marked.
                d.on = p.store && p.store->getInt(s.key) == value;
            }
            return d;
        }
    const std::string& screen = screenOf(obj);
    // Holds the best entry so far. A screenless match is kept while the search goes on, because an
    // entry for this very screen may come later in the table and must win.
    const Named* general = nullptr;
    for (const Named& n : kNames) {
        if (name != n.object) continue;
        if (screen == n.screen) {
            general = &n;
            break;
        }
        if (!*n.screen && !general) general = &n;
    }
    if (general) d.name = named(p, general->words, general->seen);
    if (name == "SoundBtn" && p.store) {
        d.role = "switch";
        // The stored flag is reversed: 0 is told as music on, any other value as off.
        d.on = p.store->getInt(keys::setBgmFlag) == 0;
    }
    return d;
}

// Stage and level count from 0: stage 4 at level 2 is told as "Stage 5, hard. Your turn." A level
// outside 0-2 leaves its word empty instead of reading past the table.
void Speech::stageOpened(eng::Platform& p, int stage, int level) {
    const Setting& lv = kSettings[0];
    const std::string l =
        level >= 0 && level <= 2 ? pick(p, lv.values[static_cast<std::size_t>(level)]) : "";
    if (japanese(p))
        p.announce("ステージ" + count(stage + 1) + "、つよさ" + l + "。あなたの番");
    else
        p.announce("Stage " + count(stage + 1) + ", " + l + ". Your turn.");
}

// For the player, cell 19 and 2 turned stones, English says "You: D3, turned 2."
void Speech::moved(eng::Platform& p, bool player, int cell, int turned) {
    if (japanese(p))
        p.announce(std::string(player ? "あなた" : "あいて") + "：" + cellName(cell) + "、" +
                   count(turned) + "こ返しました");
    else
        p.announce(std::string(player ? "You" : "Computer") + ": " + cellName(cell) + ", turned " +
                   count(turned) + ".");
}

// Takes the score from the caller, unlike scoreLine(), which reads the GmMng statics; the order is
// the same, player first.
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
    // The same order as on the result screen: 0 win, 1 loss, 2 draw. The two word lists are
    // separate, so change both together.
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

// Level 1 is announced as "Level: normal chosen." A key that is not in kSettings, or a value
// without words, is passed over in silence.
void Speech::settingChosen(eng::Platform& p, const std::string& key, int value) {
    for (const Setting& s : kSettings)
        if (key == s.key) {
            std::string t = settingText(p, s, value);
            if (!t.empty()) p.announce(t + (japanese(p) ? "をえらびました" : " chosen."));
        }
}

} // namespace game
