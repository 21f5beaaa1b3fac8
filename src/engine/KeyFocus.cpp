#include "engine/KeyFocus.h"
#include "engine/BoxCollider2D.h"
#include "engine/Canvas.h"
#include "engine/FocusHint.h"
#include "engine/JsonText.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/UIButton.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include <algorithm>
#include <cmath>

namespace eng {

namespace {

Vec2 screenSize(const World& w) {
    const Platform& p = w.platform();
    if (p.renderer)
        return {static_cast<float>(p.renderer->width()), static_cast<float>(p.renderer->height())};
    return {static_cast<float>(p.device.screenWidth), static_cast<float>(p.device.screenHeight)};
}

float distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The gap between two intervals, 0 where they overlap.
float gap(float a0, float a1, float b0, float b1) {
    return std::max(0.0f, std::max(a0, b0) - std::min(a1, b1));
}

const FocusHint* hintOf(const GameObject& o) {
    return o.get<FocusHint>();
}

bool isGridMember(const FocusHint* h) {
    return h && !h->grid.empty();
}

bool isRadio(const FocusHint* h) {
    return h && !h->radio.empty();
}

// A grid's cell or a choice's value stays a stop while it takes no touch.
bool staysStop(const FocusHint* h) {
    return isGridMember(h) || isRadio(h);
}

// The screen an object belongs to: the root of its tree.
GameObject* rootOf(GameObject* o) {
    while (o && o->parent())
        o = o->parent();
    return o;
}

// The text a button shows: its own or that of the first of its children with one.
std::string shownText(const GameObject& o) {
    if (auto* t = o.get<UIText>(); t && t->enabled() && !t->text.empty()) return t->text;
    for (const auto& c : o.children()) {
        if (!c->activeSelf()) continue;
        std::string s = shownText(*c);
        if (!s.empty()) return s;
    }
    return {};
}

void appendRect(std::string& out, const Rect& r) {
    const float sides[] = {r.x, r.y, r.w, r.h};
    char sep = '[';
    for (float v : sides) {
        out += sep;
        out += std::to_string(std::lround(v));
        sep = ',';
    }
    out += ']';
}

// Line breaks of a label read as spaces.
std::string oneLine(std::string s) {
    for (char& ch : s)
        if (ch == '\n') ch = ' ';
    return s;
}

// A touch target that may be a focus stop, before the hit test says whether anything lies in
// front of it.
struct Candidate {
    GameObject* object;
    Rect rect;
    bool on, ui;
    const FocusHint* hint;
};

// Something as large as the screen is a blocker that swallows touches, not a button. Within a
// pixel: scaled to a screen of another shape, a blocker's edges land a fraction inside the
// screen's.
bool coversScreen(const Rect& r, Vec2 sz) {
    constexpr float kEdge = 1.0f;
    return r.x <= kEdge && r.y <= kEdge && r.x + r.w >= sz.x - kEdge && r.y + r.h >= sz.y - kEdge;
}

// How an object takes touches, if it can: through a UI button on a shown canvas, or a 2D
// collider; `on` while it takes them now.
struct Touchable {
    bool on, ui;
};

std::optional<Touchable> touchableOf(const GameObject& o) {
    if (auto* b = o.get<UIButton>(); b && o.get<RectTransform>()) {
        Canvas* cv = o.get<RectTransform>()->canvas();
        if (!cv || !cv->enabled() || !cv->gameObject().activeInHierarchy()) return std::nullopt;
        return Touchable{b->enabled(), true};
    }
    if (auto* c = o.get<BoxCollider2D>()) return Touchable{c->enabled(), false};
    return std::nullopt;
}

// An object is a candidate when it takes touches (or, a grid's cell or a choice's value,
// stays a stop without) and its touch area has its centre on the screen without covering
// all of it.
std::optional<Candidate> candidateOf(const World& world, GameObject& o, Vec2 sz) {
    if (o.pendingDestroy()) return std::nullopt;
    const FocusHint* hint = hintOf(o);
    std::optional<Touchable> t = touchableOf(o);
    if (!t || (!t->on && !staysStop(hint))) return std::nullopt;
    std::optional<Rect> r = world.view().screenRect(o);
    if (!r || r->w <= 0 || r->h <= 0) return std::nullopt;
    Vec2 c = r->center();
    if (c.x < 0 || c.y < 0 || c.x >= sz.x || c.y >= sz.y) return std::nullopt;
    if (coversScreen(*r, sz)) return std::nullopt;
    return Candidate{&o, *r, t->on, t->ui, hint};
}

std::vector<Candidate> gatherCandidates(const World& world) {
    const Vec2 sz = screenSize(world);
    std::vector<Candidate> candidates;
    world.forEachActive([&](GameObject& o) {
        if (auto k = candidateOf(world, o, sz)) candidates.push_back(*k);
    });
    return candidates;
}

// A candidate that does not get the touch at its centre: a resting grid cell or a chosen
// value stays a stop unless something in front of it takes that touch; anything else has
// something lying in front of it.
bool staysUncovered(const Candidate& k, const GameObject* hit) {
    if (k.on || k.ui) return false;
    if (!hit) return true;
    auto* hrt = hit->get<RectTransform>();
    bool hitUi = hrt && hrt->canvas();
    return !(hitUi || hit->worldPosition().z < k.object->worldPosition().z);
}

// The stops among the candidates, in the order they were gathered; one hit test for all.
std::vector<KeyFocus::Stop> stopsAmong(const World& world,
                                       const std::vector<Candidate>& candidates) {
    std::vector<Vec2> centres;
    centres.reserve(candidates.size());
    for (const Candidate& k : candidates)
        centres.push_back(k.rect.center());
    const std::vector<GameObject*> hits = world.view().hitTestMany(centres);
    std::vector<KeyFocus::Stop> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& k = candidates[i];
        const bool reachable = k.on && hits[i] == k.object;
        if (reachable || staysUncovered(k, hits[i]))
            out.push_back({k.object, k.rect, reachable, k.hint});
    }
    return out;
}

// Where a stop stands in Tab order: a grid's cell at the place of the grid's first cell,
// then by its cell; anything else at its centre.
struct OrderKey {
    Vec2 at;
    int row = 0, column = 0;
    std::string grid;
};

// Each grid's place in reading order: the centre of its first cell (lowest row, then column).
std::map<std::string, Vec2> gridAnchors(const std::vector<KeyFocus::Stop>& stops) {
    std::map<std::string, Vec2> anchor;
    std::map<std::string, std::pair<int, int>> first;
    for (const KeyFocus::Stop& s : stops) {
        if (!isGridMember(s.hint)) continue;
        auto cell = std::make_pair(s.hint->row, s.hint->column);
        auto it = first.find(s.hint->grid);
        if (it == first.end() || cell < it->second) {
            first[s.hint->grid] = cell;
            anchor[s.hint->grid] = s.rect.center();
        }
    }
    return anchor;
}

std::vector<OrderKey> orderKeys(const std::vector<KeyFocus::Stop>& stops) {
    std::map<std::string, Vec2> anchor = gridAnchors(stops);
    std::vector<OrderKey> keys;
    keys.reserve(stops.size());
    for (const KeyFocus::Stop& s : stops) {
        OrderKey k;
        if (isGridMember(s.hint)) {
            k.at = anchor[s.hint->grid];
            k.row = s.hint->row;
            k.column = s.hint->column;
            k.grid = s.hint->grid;
        } else {
            k.at = s.rect.center();
        }
        keys.push_back(std::move(k));
    }
    return keys;
}

// The reading row of each stop, taken from the top (`byHeight` lists the stops from the top):
// a stop starts a new row when its place lies below the first stop of the row by more than
// half that stop's height.
std::vector<int> readingRows(const std::vector<KeyFocus::Stop>& stops,
                             const std::vector<OrderKey>& keys,
                             const std::vector<std::size_t>& byHeight) {
    std::vector<int> rowOf(stops.size());
    int row = 0;
    float rowTop = 0, rowTolerance = 0;
    for (std::size_t n = 0; n < byHeight.size(); ++n) {
        const std::size_t i = byHeight[n];
        const KeyFocus::Stop& s = stops[i];
        if (n == 0 || keys[i].at.y > rowTop + rowTolerance) {
            if (n > 0) ++row;
            rowTop = keys[i].at.y;
            rowTolerance = s.rect.h * 0.5f;
        }
        rowOf[i] = row;
    }
    return rowOf;
}

// Tab order: reading order, rows from the top, left to right; a grid is one block at the
// place of its first cell, cell by cell. Stops level with each other keep the order they
// came in.
std::vector<KeyFocus::Stop> inTabOrder(const std::vector<KeyFocus::Stop>& stops) {
    const std::vector<OrderKey> keys = orderKeys(stops);
    std::vector<std::size_t> byHeight(stops.size());
    for (std::size_t i = 0; i < byHeight.size(); ++i)
        byHeight[i] = i;
    std::stable_sort(byHeight.begin(), byHeight.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].at.y < keys[b].at.y; });
    const std::vector<int> rowOf = readingRows(stops, keys, byHeight);
    std::vector<std::size_t> order = byHeight;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const OrderKey& ka = keys[a];
        const OrderKey& kb = keys[b];
        if (rowOf[a] != rowOf[b]) return rowOf[a] < rowOf[b];
        if (ka.at.x != kb.at.x) return ka.at.x < kb.at.x;
        if (ka.grid != kb.grid) return ka.grid < kb.grid;
        return std::make_pair(ka.row, ka.column) < std::make_pair(kb.row, kb.column);
    });
    std::vector<KeyFocus::Stop> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order)
        sorted.push_back(stops[i]);
    return sorted;
}

} // namespace

std::vector<KeyFocus::Stop> KeyFocus::stops() const {
    return inTabOrder(stopsAmong(world_, gatherCandidates(world_)));
}

const KeyFocus::Stop* KeyFocus::current(const std::vector<Stop>& stops) const {
    GameObject* f = focus_.get();
    if (!f) return nullptr;
    for (const Stop& s : stops)
        if (s.object == f) return &s;
    return nullptr;
}

GameObject* KeyFocus::focused() const {
    if (!shown_) return nullptr;
    auto all = stops();
    const Stop* s = current(all);
    return s ? s->object : nullptr;
}

void KeyFocus::focusOn(const Stop& stop) {
    if (focus_.get() != stop.object) world_.markDirty();
    focus_ = ObjRef(stop.object);
    focusScreen_ = ObjRef(rootOf(stop.object));
    lastRect_ = stop.rect;
}

void KeyFocus::settle(const std::vector<Stop>& stops) {
    if (stops.empty()) return; // nothing to press now: the focus waits where it was
    // The screen's marked first stop; else, of the stops a touch reaches, a grid's cells (the
    // board is where the play is); else any that a touch reaches; else any. Within that, the
    // one nearest the last focus, or the first in Tab order.
    for (const Stop& s : stops)
        if (s.reachable && s.hint && s.hint->first) return focusOn(s);
    // A chosen value counts as a button here: it is where the choice is read.
    auto tier = [](const Stop& s) {
        return s.reachable ? (isGridMember(s.hint) ? 0 : 1) : isRadio(s.hint) ? 1 : 2;
    };
    int wanted = 2;
    for (const Stop& s : stops)
        wanted = std::min(wanted, tier(s));
    // On a screen other than the one the focus was on, the focus starts at its first stop,
    // as a reader starts a page at its top; on the same screen it stays near where it was.
    GameObject* screen = focusScreen_.get();
    bool sameScreen = false;
    for (const Stop& s : stops)
        if (tier(s) == wanted && screen && rootOf(s.object) == screen) sameScreen = true;
    const Stop* best = nullptr;
    float bestDistance = 0;
    for (const Stop& s : stops) {
        if (tier(s) != wanted) continue;
        if (!lastRect_ || !sameScreen) {
            best = &s; // the first in Tab order
            break;
        }
        float d = distance(s.rect.center(), lastRect_->center());
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    if (best) focusOn(*best);
}

void KeyFocus::hideRing() {
    if (shown_) world_.markDirty();
    shown_ = false;
}

void KeyFocus::press(const Stop& stop) {
    // A real touch at the centre: whatever a touch there would reach, and only that.
    Vec2 c = stop.rect.center();
    world_.touchDown(c);
    world_.touchUp(c);
    shown_ = true; // the touch hid the ring; a key press keeps it
}

void KeyFocus::move(Dir dir) {
    auto all = stops();
    const Stop* cur = current(all);
    if (!cur) return settle(all);
    const Vec2 from = cur->rect.center();
    const bool vertical = dir == Dir::Up || dir == Dir::Down;
    const float sign = (dir == Dir::Down || dir == Dir::Right) ? 1.0f : -1.0f;
    const Stop* best = nullptr;
    float bestScore = 0;
    for (const Stop& s : all) {
        if (&s == cur) continue;
        Vec2 to = s.rect.center();
        float along = (vertical ? to.y - from.y : to.x - from.x) * sign;
        if (along < 1.0f) continue; // not in that direction
        float side =
            vertical ? gap(cur->rect.x, cur->rect.x + cur->rect.w, s.rect.x, s.rect.x + s.rect.w)
                     : gap(cur->rect.y, cur->rect.y + cur->rect.h, s.rect.y, s.rect.y + s.rect.h);
        float offset = std::abs(vertical ? to.x - from.x : to.y - from.y);
        // Straight ahead wins over a nearer stop off to the side.
        float score = along + 2.0f * side + 0.1f * offset;
        if (!best || score < bestScore) {
            best = &s;
            bestScore = score;
        }
    }
    if (best) focusOn(*best);
}

void KeyFocus::step(int delta) {
    auto all = stops();
    const Stop* cur = current(all);
    if (!cur || all.empty()) return settle(all);
    auto n = static_cast<long>(all.size());
    long i = (cur - all.data()) + delta;
    i = ((i % n) + n) % n;
    focusOn(all[static_cast<std::size_t>(i)]);
}

void KeyFocus::pressCancel() {
    auto all = stops();
    // The back control of the topmost screen: of those a touch reaches, the one on the
    // highest UI layer, else the one nearest the camera.
    const Stop* best = nullptr;
    auto rank = [](const Stop& s) {
        auto* rt = s.object->get<RectTransform>();
        Canvas* cv = rt ? rt->canvas() : nullptr;
        // UI above the world; within either, higher sort order or nearer camera first.
        return cv ? std::make_pair(0, -static_cast<float>(cv->sortOrder))
                  : std::make_pair(1, s.object->worldPosition().z);
    };
    for (const Stop& s : all)
        if (s.reachable && s.hint && s.hint->cancel && (!best || rank(s) < rank(*best))) best = &s;
    if (!best) return;
    const bool shown = shown_;
    press(*best);
    shown_ = shown;
}

void KeyFocus::engage() {
    if (engaged_) return;
    engaged_ = true;
    for (const Stop& s : stops())
        if (isGridMember(s.hint)) gridLive_[s.hint->grid] |= s.reachable;
}

void KeyFocus::handle(Key key) {
    engage();
    if (key == Key::Escape) {
        if (escapePressesCancel) pressCancel();
        return;
    }
    auto all = stops();
    const Stop* cur = current(all);
    if (!shown_ || !cur) {
        // The first key shows where the focus is (or puts it somewhere); it presses nothing.
        shown_ = true;
        world_.markDirty();
        if (!cur) settle(all);
        return;
    }
    switch (key) {
    case Key::Up:
        return move(Dir::Up);
    case Key::Down:
        return move(Dir::Down);
    case Key::Left:
        return move(Dir::Left);
    case Key::Right:
        return move(Dir::Right);
    case Key::Tab:
        return step(1);
    case Key::ShiftTab:
        return step(-1);
    case Key::Enter:
    case Key::Space:
        return press(*cur);
    case Key::Escape:
        return;
    }
}

void KeyFocus::refresh() {
    if (!engaged_) return;
    auto all = stops();
    std::map<std::string, bool> live;
    for (const Stop& s : all)
        if (isGridMember(s.hint)) live[s.hint->grid] |= s.reachable;
    const bool lost = current(all) == nullptr;
    GameObject* was = focus_.get();
    if (lost) {
        // The focus lost its stop. Where a screen that was laid over earlier stops has gone,
        // the focus goes back to the newest of them that takes a touch again.
        behind_.erase(
            std::remove_if(behind_.begin(), behind_.end(), [](const ObjRef& r) { return !r; }),
            behind_.end());
        for (std::size_t i = behind_.size(); i-- > 0;) {
            for (const Stop& s : all) {
                if (s.object != behind_[i].get() || !s.reachable) continue;
                behind_.resize(i);
                gridLive_ = std::move(live);
                return focusOn(s);
            }
        }
        // Still there but covered: remembered, so the focus can come back to it.
        if (was && (behind_.empty() || behind_.back().get() != was)) {
            behind_.push_back(ObjRef(was));
            constexpr std::size_t kDepth = 16;
            if (behind_.size() > kDepth) behind_.erase(behind_.begin());
        }
    }
    // A grid that takes touches again (the player's turn begins): the focus goes to its
    // member nearest the last focus that a touch would press.
    for (auto& [grid, on] : live) {
        if (!on || gridLive_[grid]) continue;
        const Stop* best = nullptr;
        float bestDistance = 0;
        for (const Stop& s : all) {
            if (!s.reachable || !isGridMember(s.hint) || s.hint->grid != grid) continue;
            float d = lastRect_ ? distance(s.rect.center(), lastRect_->center()) : 0;
            if (!best || d < bestDistance) {
                best = &s;
                bestDistance = d;
            }
        }
        if (best) focusOn(*best);
    }
    gridLive_ = std::move(live);
    if (const Stop* cur = current(all))
        lastRect_ = cur->rect;
    else
        settle(all);
}

std::string KeyFocus::describeStops() const {
    // Written straight out, keys in the order the json library sorts them into: the layer is
    // described again on most frames in which something changed, and building json values
    // first cost a slow phone more than the rest of its frame.
    const std::vector<Stop> all = stops();
    GameObject* f = focus_.get();
    bool focusIsStop = false;
    std::string items;
    items.reserve(all.size() * 96);
    Description d;
    for (const Stop& s : all) {
        d = describe ? describe(*s.object, s.reachable) : Description{};
        if (d.name.empty()) d.name = oneLine(shownText(*s.object));
        if (d.name.empty()) d.name = s.object->name();
        const bool grid = isGridMember(s.hint);
        const bool radio = isRadio(s.hint);
        items += items.empty() ? "{" : ",{";
        if (grid) items += "\"col\":" + std::to_string(s.hint->column) + ",";
        if ((grid || radio) && !d.group.empty()) {
            items += "\"gname\":";
            appendJsonString(items, d.group);
            items += ",";
        }
        if (grid) {
            items += "\"grid\":";
            appendJsonString(items, s.hint->grid);
            items += ",";
        }
        items += "\"id\":" + std::to_string(s.object->id()) + ",\"name\":";
        appendJsonString(items, d.name);
        if (d.role == "switch" || d.role == "radio")
            items += d.on ? ",\"on\":true" : ",\"on\":false";
        items += ",\"r\":";
        appendRect(items, s.rect);
        if (radio) {
            items += ",\"radio\":";
            appendJsonString(items, s.hint->radio);
        }
        items += ",\"reach\":";
        items += s.reachable ? "true" : "false";
        if (!d.role.empty()) {
            items += ",\"role\":";
            appendJsonString(items, d.role);
        }
        if (grid) items += ",\"row\":" + std::to_string(s.hint->row);
        items += "}";
        if (s.object == f) focusIsStop = true;
    }
    // The screen in front is the one whose stops take a touch now.
    GameObject* screen = nullptr;
    for (const Stop& s : all)
        if (s.reachable) {
            screen = rootOf(s.object);
            break;
        }
    std::string texts;
    if (screen && screenTexts)
        for (const Text& t : screenTexts(*screen)) {
            texts += texts.empty() ? "{\"name\":" : ",{\"name\":";
            appendJsonString(texts, t.text);
            if (t.rect) {
                texts += ",\"r\":";
                appendRect(texts, *t.rect);
            }
            texts += ",\"role\":";
            appendJsonString(texts, t.role);
            texts += "}";
        }
    std::string out = "{\"focus\":";
    out += focusIsStop ? std::to_string(f->id()) : std::string("null");
    out += ",\"items\":[";
    out += items;
    out += "],\"lang\":";
    out += world_.platform().device.japanese() ? "\"ja\"" : "\"en\"";
    out += ",\"screen\":";
    out += screen ? std::to_string(screen->id()) : std::string("null");
    out += ",\"texts\":[";
    out += texts;
    out += "]}";
    return out;
}

bool KeyFocus::publishIfChanged(bool moving, double now) {
    if (!publisher) return true;
    // While something moves (a stone turning, a screen fading) the stops may be caught half
    // way; they are published once it has come to rest, or every second meanwhile. Right
    // after input they are published at once (the world says "not moving" then): what the
    // player did shows in the layer in the same frame.
    constexpr double kMovingInterval = 1.0;
    if (moving && now - publishedAt_ < kMovingInterval) return false;
    publishedAt_ = now;
    std::string text = describeStops();
    if (text == published_) return true;
    published_ = std::move(text);
    publisher(published_);
    return true;
}

bool KeyFocus::focusObject(std::uint64_t id) {
    engage();
    auto all = stops();
    for (const Stop& s : all) {
        if (s.object->id() != id) continue;
        if (!shown_) world_.markDirty();
        shown_ = true;
        focusOn(s);
        return true;
    }
    return false;
}

bool KeyFocus::pressObject(std::uint64_t id) {
    engage();
    auto all = stops();
    for (const Stop& s : all) {
        if (s.object->id() != id) continue;
        focusOn(s);
        press(s);
        return true;
    }
    return false;
}

void KeyFocus::draw(IRenderer& renderer) const {
    if (!shown_ || !ringPainter) return;
    GameObject* f = focused();
    if (!f) return;
    if (auto r = world_.view().screenRect(*f)) ringPainter(renderer, *r);
}

} // namespace eng
