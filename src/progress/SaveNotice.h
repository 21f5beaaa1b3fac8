#pragma once
#include "platform/Canvas.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/UIText.h"
#include <string>

namespace game {

// Tells the player that their progress cannot be saved yet (a full or read-only disk, a
// browser's storage over its quota): a small notice over every screen, once for each run of
// failed saves. The store keeps trying meanwhile; a save that gets through ends the run, and
// only a failure after that tells again. The texts follow the device's language, as the
// maker's notices do.
class SaveNotice : public eng::Component {
  public:
    eng::CompRef<eng::Canvas> canvas;
    eng::ObjRef SaveAlert;
    eng::CompRef<eng::UIText> SaveIndex, SaveDiscript, SaveLink;

    // The notice's button ("Close" hides it; nothing else does anything).
    void ButtonControl(const std::string& type);
    // The English texts, on a device whose language is not Japanese.
    void TextLocarize();

    void dumpFields(nlohmann::json& out) const override;
    const char* typeName() const override { return "SaveNotice"; }

  protected:
    void onCreated() override;
    bool wantsUpdate() const override { return true; }
    void onUpdate() override;

  private:
    void Show(bool shown);
    int toldSpells_ = 0; // the runs of failed saves the player has been told of
};

} // namespace game
