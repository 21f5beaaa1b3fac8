#pragma once
#include "engine/Math.h"
#include <cstddef>
#include <functional>
#include <vector>

namespace eng {

// The rectangles a frame drawn only where it changed is drawn again inside, gathered from
// the places its changed commands drew and now draw. Rectangles that touch are joined only
// where their joint box adds little (two halves of a stone's cell, a row of cells side by
// side); others stay apart even where they overlap, as the renderer draws each on its own.
// The bounding box of a few scattered cells (the legal-move marks across a board) would
// otherwise be most of the board, and redrawing a picture is paid for each of its pixels.
class ChangedAreas {
  public:
    // At most `most` rectangles: past that the two whose joint box adds least are joined.
    explicit ChangedAreas(std::size_t most = 24) : most_(most < 1 ? 1 : most) {}
    void add(Rect r);
    const std::vector<Rect>& rects() const { return rects_; }
    // The pixels drawn again, counting the overlaps once for each rectangle.
    float area() const;

  private:
    std::size_t most_;
    std::vector<Rect> rects_;
};

// The shortest way from one list to another by taking items out and putting items in (the
// lists' items compared by `same(i, j)`, item i of the old list with item j of the new one):
// the old items taken out and the new items put in, each in order. Most frames of a screen
// differ from the last in a few commands put in or taken out (the marks of the legal moves
// coming and going), while everything between them stays. False when it takes more than
// `mostEdits` (then the lists differ too much for it to be worth knowing how).
bool listEdits(std::size_t oldCount, std::size_t newCount,
               const std::function<bool(std::size_t, std::size_t)>& same, std::size_t mostEdits,
               std::vector<std::size_t>& takenOut, std::vector<std::size_t>& putIn);

} // namespace eng
