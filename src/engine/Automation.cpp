#include "engine/Automation.h"
#include "engine/BoxCollider2D.h"
#include "engine/Canvas.h"
#include "engine/JsonReader.h"
#include "engine/KeyFocus.h"
#include "engine/Platform.h"
#include "engine/RectTransform.h"
#include "engine/SpriteRenderer.h"
#include "engine/UIButton.h"
#include "engine/UIImage.h"
#include "engine/UIText.h"
#include "engine/World.h"
#include <cmath>
#include <nlohmann/json.hpp>

namespace eng {

using nlohmann::json;

namespace {

json error(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

json colorJson(Color c) {
    return json::array({c.r, c.g, c.b, c.a});
}

// Rounds for the dump so float noise (0.18000001) does not leak into test expectations.
double tidy(float v) {
    return std::round(static_cast<double>(v) * 1e5) / 1e5;
}

// Screen pixels to a hundredth: enough for placement checks, free of float noise.
double tidyPixels(float v) {
    return std::round(static_cast<double>(v) * 100) / 100;
}

} // namespace

void Automation::advance(double seconds) {
    if (target_ < world_.time()) target_ = world_.time();
    target_ += seconds;
    while (world_.time() + 1e-9 < target_ && !world_.quitRequested())
        world_.step(kFrame);
}

json Automation::dumpScene() const {
    json objects = json::array();
    const GameObject* focused = world_.focus().focused();
    world_.forEachObject([&](GameObject& o) {
        if (o.pendingDestroy()) return;
        json e;
        e["path"] = o.path();
        e["name"] = o.name();
        e["active"] = o.activeInHierarchy();
        e["activeSelf"] = o.activeSelf();
        Vec3 p = o.position;
        if (auto* rt = o.get<RectTransform>()) {
            e["x"] = tidy(rt->anchoredPosition.x);
            e["y"] = tidy(rt->anchoredPosition.y);
            e["w"] = tidy(rt->sizeDelta.x);
            e["h"] = tidy(rt->sizeDelta.y);
        } else {
            e["x"] = tidy(p.x);
            e["y"] = tidy(p.y);
        }
        e["z"] = tidy(p.z);
        e["sx"] = tidy(o.scale.x);
        e["sy"] = tidy(o.scale.y);
        json sprite = nullptr, color = nullptr, renderer = nullptr;
        if (auto* sr = o.get<SpriteRenderer>()) {
            if (sr->sprite) sprite = sr->sprite->name;
            color = colorJson(sr->color);
            renderer = sr->enabled();
        } else if (auto* im = o.get<UIImage>()) {
            if (im->sprite) sprite = im->sprite->name;
            color = colorJson(im->color);
            renderer = im->enabled();
        }
        e["sprite"] = sprite;
        e["color"] = color;
        e["renderer"] = renderer;
        json collider = nullptr;
        if (auto* c = o.get<BoxCollider2D>())
            collider = c->enabled();
        else if (auto* b = o.get<UIButton>())
            collider = b->enabled();
        e["collider"] = collider;
        if (auto r = world_.view().screenRect(o))
            e["rect"] = json::array(
                {tidyPixels(r->x), tidyPixels(r->y), tidyPixels(r->w), tidyPixels(r->h)});
        json text = nullptr;
        if (auto* t = o.get<UIText>()) {
            text = t->text;
            e["textEnabled"] = t->enabled();
        }
        e["text"] = text;
        if (auto* cv = o.get<Canvas>()) e["canvas"] = cv->enabled();
        if (&o == focused) e["focused"] = true;
        json fields = json::object();
        for (auto& c : o.components())
            c->dumpFields(fields);
        e["fields"] = fields;
        objects.push_back(std::move(e));
    });
    return objects;
}

json Automation::tap(const json& cmd) {
    std::vector<GameObject*> found;
    std::string label;
    if (cmd.contains("path") && cmd["path"].is_string()) {
        label = cmd["path"].get<std::string>();
        if (GameObject* o = world_.findPath(label)) found.push_back(o);
    } else if (cmd.contains("name") && cmd["name"].is_string()) {
        label = cmd["name"].get<std::string>();
        world_.forEachObject([&](GameObject& o) {
            if (o.name() == label && !o.pendingDestroy() && o.activeInHierarchy())
                found.push_back(&o);
        });
    } else {
        return error("tap needs a \"name\" or a \"path\" text");
    }
    if (found.empty()) return error("no active object named '" + label + "'");
    // Prefer what offers itself to touches: a UI button (highest canvas first), then the
    // enabled collider nearest to the camera.
    GameObject* best = nullptr;
    int bestRank = -1;
    float bestKey = 0;
    for (GameObject* o : found) {
        int rank = 0;
        float key = 0;
        if (auto* b = o->get<UIButton>(); b && b->enabled()) {
            auto* rt = o->get<RectTransform>();
            Canvas* cv = rt ? rt->canvas() : nullptr;
            rank = 2;
            key = cv ? static_cast<float>(-cv->sortOrder) : 0;
        } else if (auto* c = o->get<BoxCollider2D>(); c && c->enabled()) {
            rank = 1;
            key = o->worldPosition().z;
        }
        if (rank > bestRank || (rank == bestRank && key <= bestKey)) {
            best = o;
            bestRank = rank;
            bestKey = key;
        }
    }
    std::optional<Vec2> point = world_.view().touchPoint(*best);
    if (!point) {
        // No collider or rectangle: touch where the object stands.
        Vec3 wp = best->worldPosition();
        point = world_.view().worldToScreen({wp.x, wp.y});
    }
    auto hit = world_.tap(*point);
    return {
        {"ok", true}, {"hit", hit ? json(*hit) : json(nullptr)}, {"x", point->x}, {"y", point->y}};
}

json Automation::handle(const std::string& line, bool& quit) {
    if (line.empty() || line == "\r") return error("empty line");
    if (line.size() > kMaxLineBytes)
        return error("line longer than the limit of " + std::to_string(kMaxLineBytes) + " bytes");
    if (!jsonDepthWithin(line, kMaxDepth))
        return error("nested deeper than the limit of " + std::to_string(kMaxDepth) + " levels");
    json cmd = json::parse(line, nullptr, false);
    if (cmd.is_discarded() || !cmd.is_object()) return error("not a JSON object");
    if (!cmd.contains("cmd") || !cmd["cmd"].is_string()) return error("missing \"cmd\"");
    std::string c = cmd["cmd"];
    if (c == "advance") {
        if (!cmd.contains("seconds") || !cmd["seconds"].is_number() ||
            cmd["seconds"].get<double>() < 0 || cmd["seconds"].get<double>() > 36000)
            return error("advance needs \"seconds\" from 0 to 36000");
        advance(cmd["seconds"].get<double>());
        if (world_.quitRequested()) quit = true;
        return {{"ok", true}, {"time", world_.time()}};
    }
    if (c == "tap") return tap(cmd);
    if (c == "touch") {
        if (!cmd.contains("x") || !cmd.contains("y") || !cmd["x"].is_number() ||
            !cmd["y"].is_number())
            return error("touch needs numbers \"x\" and \"y\"");
        auto hit = world_.tap({cmd["x"].get<float>(), cmd["y"].get<float>()});
        return {{"ok", true}, {"hit", hit ? json(*hit) : json(nullptr)}};
    }
    if (c == "key") {
        static const std::pair<const char*, Key> kKeys[] = {
            {"escape", Key::Escape},      {"up", Key::Up},       {"down", Key::Down},
            {"left", Key::Left},          {"right", Key::Right}, {"tab", Key::Tab},
            {"shift+tab", Key::ShiftTab}, {"enter", Key::Enter}, {"space", Key::Space}};
        if (cmd.contains("key") && cmd["key"].is_string())
            for (auto& [name, key] : kKeys)
                if (cmd["key"] == name) {
                    world_.keyDown(key);
                    return {{"ok", true}};
                }
        return error("key needs \"key\": one of escape, up, down, left, right, tab, shift+tab, "
                     "enter, space");
    }
    if (c == "reshape") {
        auto side = [&](const char* k) {
            return cmd.contains(k) && cmd[k].is_number_integer() ? cmd[k].get<long long>() : 0;
        };
        const long long w = side("width"), h = side("height");
        if (w < 1 || h < 1 || w > kLargestScreenSide || h > kLargestScreenSide)
            return error("reshape needs whole numbers \"width\" and \"height\" from 1 to " +
                         std::to_string(kLargestScreenSide));
        if (!world_.reshape(static_cast<int>(w), static_cast<int>(h)))
            return error("the screen cannot take another size here");
        return {{"ok", true}, {"width", w}, {"height", h}};
    }
    if (c == "scene") return {{"ok", true}, {"objects", dumpScene()}};
    if (c == "state") return {{"ok", true}, {"state", world_.dumpState()}};
    if (c == "layer") return {{"ok", true}, {"layer", json::parse(world_.focus().describeStops())}};
    if (c == "store") {
        if (!platform_.store) return error("no store");
        json d = platform_.store->dump();
        return {{"ok", true}, {"ints", d["ints"]}, {"texts", d["texts"]}};
    }
    if (c == "log")
        return {
            {"ok", true}, {"lines", platform_.log.lines()}, {"dropped", platform_.log.dropped()}};
    if (c == "calls") return {{"ok", true}, {"calls", platform_.calls.calls()}};
    if (c == "screenshot") {
        if (!cmd.contains("path") || !cmd["path"].is_string())
            return error("screenshot needs a \"path\"");
        if (!platform_.renderer) return error("no renderer");
        world_.render(*platform_.renderer);
        std::string path = cmd["path"];
        if (!platform_.renderer->savePng(path)) return error("could not write " + path);
        return {{"ok", true}, {"path", path}};
    }
    if (c == "quit") {
        quit = true;
        return {{"ok", true}};
    }
    return error("unknown command '" + c + "'");
}

} // namespace eng
