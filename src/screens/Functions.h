#pragma once
#include "engine/Random.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"
#include "engine/SpriteRenderer.h"
#include <string>
#include <vector>

namespace game {

// Small helpers shared by the screens: numbers as digit sprites, a picture file as a sprite,
// and the player identifier.
class Functions {
  public:
    using Renderers = std::vector<eng::CompRef<eng::SpriteRenderer>>;

    // Shows `score` with `digit` positions, units first; leading positions stay blank.
    static void DispNumber(int score, int digit, const Renderers& renderers,
                           const std::vector<eng::Sprite>& sprites);
    // As DispNumber, but leading positions show the zero picture.
    static void DispNumberZero(int score, int digit, const Renderers& renderers,
                               const std::vector<eng::Sprite>& sprites);
    // A picture file as a sprite of the given size. Our renderer decodes and filters the file
    // itself when it first draws it (bilinear), so this only checks that the file can be read
    // and describes it; nullptr if it cannot be read.
    static eng::Sprite ReadTexture(const std::string& path, int width, int height);
    // Sets CmnMng::UUID to a new 16-character identifier.
    static void makeUUID(eng::Random& random);

  private:
    static void disp(int score, int digit, const Renderers& renderers,
                     const std::vector<eng::Sprite>& sprites, bool zeros);
};

} // namespace game
