#pragma once
#include "engine/Component.h"
#include <string>

namespace eng {

// Plays one clip from the app's resources. The audio backend does the sound; in headless
// runs it is silent and only keeps time, so isPlaying() still follows the clip's length.
class AudioSource : public Component {
  public:
    std::string clip;
    bool loop = false;
    bool playOnCreate = false;

    ~AudioSource() override;
    const char* typeName() const override { return "AudioSource"; }
    void play();
    void stop();
    bool isPlaying() const;
    float volume() const { return volume_; }
    void setVolume(float v);
    void dumpFields(nlohmann::json& out) const override;

  protected:
    void onCreated() override;
    void onDestroyed() override;

  private:
    float volume_ = 1;
    int voice_ = -1; // backend voice while playing
};

} // namespace eng
