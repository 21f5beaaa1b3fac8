/*
 * Static helpers: one draws a number across a row of digit renderers, one wraps an image file as a
 * sprite, one fills CmnMng::UUID. Both number entries share disp and differ only in what fills the
 * places left of the number.
 */
#include "screens/Functions.h"
#include "app/CmnMng.h"
#include <fstream>
#include <iterator>

namespace game {

// Place 0 is the units: 42 over three places sets 2, 4, then blank or zero. Higher digits are cut,
// so 123 in two places shows 23.
void Functions::disp(int score, int digit, const Renderers& renderers,
                     const std::vector<eng::Sprite>& sprites, bool zeros) {
    if (digit <= 0) return;
    const int chars = static_cast<int>(std::to_string(score).size());
    long long power = 1;
    for (int i = 0; i < digit; ++i, power *= 10) {
        if (static_cast<std::size_t>(i) >= renderers.size()) break;
        eng::SpriteRenderer* r = renderers[static_cast<std::size_t>(i)].get();
        int d = static_cast<int>((score / power) % 10);
        if (d < 0)
            d = -d; // negative counts never occur; show their digits rather than index out of range
        eng::Sprite pic = static_cast<std::size_t>(d) < sprites.size()
                              ? sprites[static_cast<std::size_t>(d)]
                              : nullptr;
        // The first test keeps the single 0 of a zero score. chars counts a minus sign, so for -5
        // padding starts at place 1; in 105 the inner zero at place 1 stays, since 1 < 2.
        if (i >= 1 && d == 0 && i >= chars - 1)
            pic = zeros && !sprites.empty() ? sprites[0] : nullptr;
        if (r) r->sprite = pic;
    }
}

void Functions::DispNumber(int score, int digit, const Renderers& renderers,
                           const std::vector<eng::Sprite>& sprites) {
    disp(score, digit, renderers, sprites, false);
}

void Functions::DispNumberZero(int score, int digit, const Renderers& renderers,
                               const std::vector<eng::Sprite>& sprites) {
    disp(score, digit, renderers, sprites, true);
}

eng::Sprite Functions::ReadTexture(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes serve only this emptiness check; the size comes from the caller.
    if (bytes.empty()) return nullptr;
    auto data = std::make_shared<eng::SpriteData>();
    std::size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = file.find_last_of('.');
    data->name = dot == std::string::npos ? file : file.substr(0, dot);
    data->path = path;
    data->width = width;
    data->height = height;
    return data;
}

void Functions::makeUUID(eng::Random& random) {
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string id;
    for (int i = 0; i < 16; ++i)
        id.push_back(kChars[random.range(0, 62)]);
    CmnMng::UUID = id;
}

} // namespace game
