#pragma once
#include "engine/KeyFocus.h"
#include <array>
#include <string>
#include <vector>

namespace eng {
class GameObject;
class Platform;
class World;
} // namespace eng

namespace game {

// What the game says to a screen reader, in the player's language (Japanese on a Japanese
// device, English elsewhere, as the maker's panels choose): the names of the things a touch
// can press (most buttons are pictures, so their words live here) and the short lines told
// as play goes on.
class Speech {
  public:
    // Gives the world's focus model the names of its stops.
    static void install(eng::World& world);
    // The name (with its state) of one focus stop.
    static eng::KeyFocus::Description describe(const eng::GameObject& obj, bool reachable);
    // What the screen in front shows besides its buttons: a heading, then its text.
    static std::vector<eng::KeyFocus::Text> screenTexts(const eng::GameObject& screen);

    // A board cell by its number, as the player reads it: column letter, row number ("D3").
    static std::string cellName(int no);

    // Lines told as play goes on.
    static void stageOpened(eng::Platform& p, int stage, int level);
    static void moved(eng::Platform& p, bool player, int cell, int turned);
    static void playerTurn(eng::Platform& p, const std::array<int, 2>& score);
    static void passed(eng::Platform& p, bool player);
    static void matchOver(eng::Platform& p, const std::array<int, 2>& score);
    static void leaveAsked(eng::Platform& p);
    // A settings value chosen: the group's key and the value.
    static void settingChosen(eng::Platform& p, const std::string& key, int value);
};

} // namespace game
