#include "engine/ChangedAreas.h"
#include <algorithm>
#include <limits>

namespace eng {

namespace {

float areaOf(Rect r) {
    return r.w * r.h;
}

Rect unite(Rect a, Rect b) {
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

float overlapOf(Rect a, Rect b) {
    float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The pixels the joint box of a and b covers that neither of them does.
float waste(Rect a, Rect b) {
    return areaOf(unite(a, b)) - (areaOf(a) + areaOf(b) - overlapOf(a, b));
}

// Joined where the joint box is nearly all theirs: a little more drawn in one rectangle
// costs less than a second pass over the pictures beneath.
bool worthJoining(Rect a, Rect b) {
    return overlapOf(a, b) > 0 && waste(a, b) <= areaOf(unite(a, b)) / 8;
}

} // namespace

void ChangedAreas::add(Rect r) {
    if (!(r.w > 0) || !(r.h > 0)) return;
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        if (!worthJoining(rects_[i], r)) continue;
        r = unite(rects_[i], r);
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
        i = static_cast<std::size_t>(-1); // the wider one may now join others
    }
    rects_.push_back(r);
    while (rects_.size() > most_) {
        std::size_t bi = 0, bj = 1;
        float best = std::numeric_limits<float>::max();
        for (std::size_t i = 0; i < rects_.size(); ++i)
            for (std::size_t j = i + 1; j < rects_.size(); ++j)
                if (float w = waste(rects_[i], rects_[j]); w < best) {
                    best = w;
                    bi = i;
                    bj = j;
                }
        Rect joint = unite(rects_[bi], rects_[bj]);
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bj));
        rects_[bi] = joint;
    }
}

float ChangedAreas::area() const {
    float sum = 0;
    for (const Rect& r : rects_)
        sum += areaOf(r);
    return sum;
}

// Myers' difference: for each number of edits d, the furthest point reached on each
// diagonal k = x - y, kept per d to walk back along the path found.
bool listEdits(std::size_t oldCount, std::size_t newCount,
               const std::function<bool(std::size_t, std::size_t)>& same, std::size_t mostEdits,
               std::vector<std::size_t>& takenOut, std::vector<std::size_t>& putIn) {
    takenOut.clear();
    putIn.clear();
    const auto n = static_cast<std::ptrdiff_t>(oldCount), m = static_cast<std::ptrdiff_t>(newCount);
    const std::ptrdiff_t most =
        std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(mostEdits), n + m);
    const std::ptrdiff_t offset = most + 1;
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * offset + 1), 0);
    std::vector<std::vector<std::ptrdiff_t>> trace;
    auto at = [&](std::vector<std::ptrdiff_t>& row, std::ptrdiff_t k) -> std::ptrdiff_t& {
        return row[static_cast<std::size_t>(k + offset)];
    };
    for (std::ptrdiff_t d = 0; d <= most; ++d) {
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1)))
                                   ? at(v, k + 1)
                                   : at(v, k - 1) + 1;
            std::ptrdiff_t y = x - k;
            while (x < n && y < m &&
                   same(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x == n && y == m) {
                trace.push_back(v);
                // Back from the end: each step of d came from diagonal k - 1 (an item of the
                // old list taken out) or k + 1 (one of the new put in).
                std::ptrdiff_t px = n, py = m;
                for (std::ptrdiff_t e = d; e > 0; --e) {
                    std::vector<std::ptrdiff_t>& before = trace[static_cast<std::size_t>(e - 1)];
                    std::ptrdiff_t kk = px - py;
                    bool down = kk == -e || (kk != e && at(before, kk - 1) < at(before, kk + 1));
                    std::ptrdiff_t pk = down ? kk + 1 : kk - 1;
                    std::ptrdiff_t sx = at(before, pk), sy = sx - pk;
                    if (sx < 0 || sy < 0 || sx > n || sy > m || (down ? sy >= m : sx >= n))
                        return false; // not a path inside the lists: never seen, but safe
                    if (down)
                        putIn.push_back(static_cast<std::size_t>(sy));
                    else
                        takenOut.push_back(static_cast<std::size_t>(sx));
                    px = sx;
                    py = sy;
                }
                std::reverse(takenOut.begin(), takenOut.end());
                std::reverse(putIn.begin(), putIn.end());
                return true;
            }
        }
        trace.push_back(v);
    }
    return false;
}

} // namespace eng
