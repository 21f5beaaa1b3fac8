#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include <string>

namespace game {

// The title screen: a full-screen UI element whose own image is the title picture. It
// waits for the start hand-over, then offers start; privacy and support mail work always.
class LoadMng : public eng::Component {
  public:
    // Layout fields.
    eng::Template StartScene;
    eng::ObjRef LoadingTextObj;
    eng::ObjRef StartButton;
    eng::ObjRef PrivacyButton;
    eng::ObjRef ContactButton;
    eng::CompRef<eng::UIText> VersionText;

    static eng::CompRef<LoadMng> mng;
    // The title is what the player sees: alive, shown, its start button not yet pressed.
    static bool Showing();

    // Hides the loading text and shows the start button (called once by the start hand-over).
    void Init();
    // The title's buttons: "start", "privacy", "contact".
    void MenuCtr(const std::string& type);
    // Update and completion of the fade.
    void ChangeColor(float trans);
    void DisableEnd();

    // The faded colour: channels rounded to bytes (halves to even), alpha truncated.
    static eng::Color FadeColor(eng::Color current, float trans);
    static std::string MailSubject(const std::string& version);
    static std::string MailBody();
    static std::string MailUrl(const std::string& address, const std::string& version);

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "LoadMng"; }

  protected:
    void onEnabled() override;

  private:
    bool started_ = false; // the start button was pressed
};

} // namespace game
