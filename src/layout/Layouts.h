#pragma once
#include "engine/Options.h"
#include "engine/World.h"

// The authored content of every screen template: objects, names, positions, pictures,
// colours, sounds, texts, button bindings and the field values that no code sets.
namespace layout {

// Resets every named static of the game's classes; called before a new world is built.
void resetGameStatics();
// Registers the named statics shown by the automation protocol's "state" command.
void registerGameState(eng::World& world);
// Builds the first scene of a run.
void buildFirstScene(eng::World& world, const eng::Options& options);
// Gives the keyboard focus the game's ring.
void focusRing(eng::World& world);

// Screen templates.
void TitleScene(eng::GameObject& root);       // LoadMng (title)
void StartScene(eng::GameObject& root);       // StartMng (start menu)
void SelectScene(eng::GameObject& root);      // SlctMng (stage select)
void MatchScene(eng::GameObject& root);       // GmMng (the match)
void ResultScene(eng::GameObject& root);      // ResultMng
void CompScene(eng::GameObject& root);        // CompMng (completion view)
void SettingScene(eng::GameObject& root);     // SettingMng
void HowtoScene(eng::GameObject& root);       // HowtoMng
void VelmoObject(eng::GameObject& root);      // Velmo with its canvas, panels and page viewer
void SaveNoticeObject(eng::GameObject& root); // the notice that progress cannot be saved

// Tells the renderer the sizes the result screen will draw its pictures at, ahead of it.
void PrepareResultPictures(eng::World& world);

} // namespace layout
