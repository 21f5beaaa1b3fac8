#pragma once
#include <string>

// The driver's calls into the page (the webPlatform object of web/platform/): the texts the
// page knows, its screen, its failure and start-up signs, its point mapping, its accessible
// layer and live region.
namespace eng::page {

// One of the page's texts ("device", "origin", "storeKey", "index", "share").
std::string text(const char* what);
// The game's frame for the page's viewport, or the forced one where both sides are positive.
void chooseScreen(int forcedWidth, int forcedHeight, int& width, int& height);
// The start failed: the page shows the line instead of the game.
void fail(const std::string& line);
// A point of the game's frame (device pixels) as a CSS pixel of the page, and back.
void toCss(float& x, float& y);
void fromCss(float& x, float& y);
void started(bool automation);
void setTitle(const std::string& title);
void layerUpdate(const std::string& stops);
void say(const std::string& line);

} // namespace eng::page
