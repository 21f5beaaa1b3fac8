#pragma once
#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/Sprite.h"
#include <string>
#include <vector>

namespace game {

// Screen fitting: camera, screen metrics, canvas reference resolution, digit sprites; then
// starts the maker's start-up checks.
class UiMng : public eng::Component {
  public:
    // Layout fields.
    eng::ObjRef VelmoObject;
    std::vector<eng::Sprite> BigNums;
    std::vector<eng::Sprite> SmlNums;
    std::vector<eng::ObjRef> StartScene;
    std::vector<eng::ObjRef> HowtoScene;
    std::vector<eng::CompRef<eng::Canvas>> Cnvs;
    float pixelsToUnits = 100;

    static eng::CompRef<UiMng> mng;
    static std::vector<eng::Sprite> bigNums;
    static std::vector<eng::Sprite> smlNums;
    // The width the screens are laid out for (the art's, in logical pixels), and the height
    // of the UI canvases' reference resolution.
    static constexpr int kTargetWidth = 640;
    static constexpr float kCanvasHeight = 960;
    static int targetWidth;
    static float DispS;
    static float screenH;
    static float scrnWidth;
    static float scrnHeight;
    static int addTop;
    static int addBot;
    static bool safeArea;

    // The screen metrics for a screen of W x H pixels, worked out exactly as the fitting does.
    struct Metrics {
        double logicalHeight = 0; // whole number
        float orthographicSize = 0;
        float DispS = 0;
        float screenH = 0;
        float scrnWidth = 0;
        float scrnHeight = 0;
        bool tall = false; // taller than 1:2: margins apply
        int margin = 0;    // addTop = addBot when tall
    };
    static Metrics Fit(int W, int H, int targetWidth = kTargetWidth, float pixelsToUnits = 100);

    void UIControl();

    static void resetStatics();
    static void registerState(eng::World& world);
    const char* typeName() const override { return "UiMng"; }

  protected:
    void onCreated() override;
    // The screen took another shape: the fitting above runs again, and the tall-screen
    // layout too once it has run.
    void onScreenChanged() override;

  private:
    void fitScreen();
    bool controlled_ = false;
    bool startBaseKept_ = false;
    float startBaseY_ = 0;
};

} // namespace game
