#include "InfoServer.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>
#include <vector>

namespace infosrv {
namespace {

const std::string kIpCheckPath = "/appli/ipcheck_v2.php";
const std::string kGetDataPath = "/appli/AppProperty/mysql_GetData.php";
const std::string kScenarioPath = "/__scenario";

using Form = std::vector<std::pair<std::string, std::string>>;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one name or value of a URL-encoded form; false on a broken %-escape.
bool decodeFormPart(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size()) return false;
            int hi = hexValue(in[i + 1]);
            int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// Parses the body ourselves rather than taking the library's merged parameters, so that a
// field sent in the query string instead of the form is not mistaken for a form field.
bool parseForm(const std::string& body, Form& form) {
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string part = body.substr(start, end - start);
        if (!part.empty()) {
            std::size_t eq = part.find('=');
            std::string name;
            std::string value;
            if (!decodeFormPart(part.substr(0, eq), name)) return false;
            if (eq != std::string::npos && !decodeFormPart(part.substr(eq + 1), value)) {
                return false;
            }
            form.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return true;
}

// Looks up a field; a field given twice is ambiguous and counts as an error.
enum class Field { Missing, Found, Repeated };
Field findField(const Form& form, const std::string& name, std::string& value) {
    Field state = Field::Missing;
    for (const auto& [n, v] : form) {
        if (n != name) continue;
        if (state == Field::Found) return Field::Repeated;
        value = v;
        state = Field::Found;
    }
    return state;
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=UTF-8");
}

void sendPage(httplib::Response& res, const std::string& title, const std::string& line) {
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title></head>\n<body><h1>" + title + "</h1>\n<p>" + line +
                       "</p></body></html>\n";
    res.status = 200;
    res.set_content(html, "text/html; charset=UTF-8");
}

bool isFormContentType(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    std::string lower;
    for (char c : type)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string want = "application/x-www-form-urlencoded";
    return lower.compare(0, want.size(), want) == 0 &&
           (lower.size() == want.size() || lower[want.size()] == ';' || lower[want.size()] == ' ');
}

} // namespace

bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

InfoServer::InfoServer(Scenario scenario, bool logRequests)
    : scenario_(std::make_shared<const Scenario>(std::move(scenario))), logRequests_(logRequests) {}

void InfoServer::attach(httplib::Server& server) {
    server.set_payload_max_length(kMaxRequestBytes);
    // Headers and body go out as two writes; with Nagle's algorithm the body would wait for
    // the client's delayed acknowledgement (40 ms on Linux) on every answer.
    server.set_tcp_nodelay(true);
    // One handler for every method and path, so that a known path asked with the wrong
    // method gets 405 rather than the library's plain 404.
    auto all = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    const std::string any = ".*";
    server.Get(any, all);
    server.Post(any, all);
    server.Put(any, all);
    server.Patch(any, all);
    server.Delete(any, all);
    server.Options(any, all);
    if (logRequests_) {
        server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            logLine(req, res);
        });
    }
}

void InfoServer::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void InfoServer::setScenario(Scenario scenario) {
    auto next = std::make_shared<const Scenario>(std::move(scenario));
    std::lock_guard lock(mutex_);
    scenario_ = std::move(next);
}

std::shared_ptr<const Scenario> InfoServer::scenario() const {
    std::lock_guard lock(mutex_);
    return scenario_;
}

void InfoServer::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const bool get = req.method == "GET" || req.method == "HEAD";
    auto wrongMethod = [&](const char* allowed) {
        res.set_header("Allow", allowed);
        sendError(res, 405, std::string("Method Not Allowed: use ") + allowed);
    };

    if (path == kIpCheckPath) {
        if (!get) return wrongMethod("GET");
        send(res, Question::Country, "");
        return;
    }
    if (path == kGetDataPath) {
        if (req.method != "POST") return wrongMethod("POST");
        handleGetData(req, res);
        return;
    }
    if (path == kScenarioPath) {
        if (req.method != "POST") return wrongMethod("POST");
        handleScenario(req, res);
        return;
    }

    // Pages for the in-app page viewer and the start menu's links.
    static const std::regex helpPath(R"(/appli/([A-Za-z0-9_-]{1,64})/help\.php)");
    std::smatch match;
    std::string title;
    std::string line;
    if (std::regex_match(path, match, helpPath)) {
        title = "Help";
        line = "How to play, for the app folder " + match[1].str() + ".";
    } else if (path == "/appli/privacy/jp/") {
        title = "プライバシーポリシー";
        line = "このページは開発用のプライバシーポリシーです。";
    } else if (path == "/appli/privacy/en/") {
        title = "Privacy Policy";
        line = "This is the development privacy policy page.";
    } else if (path == "/applist/bramble.php") {
        title = "Our Apps";
        line = "The list of our apps, served by the local info server.";
    } else if (site_) {
        site_->serve(req, res);
        return;
    } else {
        sendError(res, 404, "Not Found");
        return;
    }
    if (!get) return wrongMethod("GET");
    sendPage(res, title, line);
}

void InfoServer::handleGetData(const httplib::Request& req, httplib::Response& res) {
    if (!isFormContentType(req)) {
        sendError(res, 415, "Unsupported Media Type: send application/x-www-form-urlencoded");
        return;
    }
    Form form;
    if (!parseForm(req.body, form)) {
        sendError(res, 400, "Bad Request: broken %-escape in the form");
        return;
    }
    // Reads a required field; answers 400 and gives false when it is missing, empty or
    // given twice.
    auto required = [&](const char* name, std::string& value) {
        Field state = findField(form, name, value);
        if (state == Field::Missing || (state == Field::Found && value.empty())) {
            sendError(res, 400, std::string("Bad Request: missing form field \"") + name + "\"");
            return false;
        }
        if (state == Field::Repeated) {
            sendError(res, 400, std::string("Bad Request: form field \"") + name + "\" repeated");
            return false;
        }
        return true;
    };

    std::string mode;
    if (!required("Mode", mode)) return;
    if (mode == "CommonInfo") {
        send(res, Question::CommonInfo, "");
    } else if (mode == "Property") {
        std::string bundle;
        if (!required("Bundle", bundle)) return;
        send(res, Question::Property, bundle);
    } else if (mode == "Nortification") {
        std::string os;
        std::string bundle;
        if (!required("OS", os) || !required("Bundle", bundle)) return;
        send(res, Question::Notification, bundle);
    } else {
        sendError(res, 400, "Bad Request: unknown Mode");
    }
}

void InfoServer::handleScenario(const httplib::Request& req, httplib::Response& res) {
    // The server only ever binds a loopback address; this check keeps the switch local even
    // if that ever changes.
    if (!isLoopbackAddress(req.remote_addr)) {
        sendError(res, 403, "Forbidden: the scenario can only be changed from this machine");
        return;
    }
    auto parsed = Scenario::parse(req.body);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        sendError(res, 400, "Bad Request: scenario refused: " + *message);
        return;
    }
    setScenario(std::move(std::get<Scenario>(parsed)));
    res.status = 200;
    res.set_content("scenario loaded\n", "text/plain; charset=UTF-8");
}

void InfoServer::send(httplib::Response& res, Question q, const std::string& bundle) {
    std::shared_ptr<const Scenario> current = scenario();
    Reply reply = answer(*current, q, bundle);
    if (reply.delaySeconds > 0.0) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds),
                       [this] { return stopping_; });
    }
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType);
}

void InfoServer::logLine(const httplib::Request& req, const httplib::Response& res) const {
    std::string line = req.method + " " + eng::printableForLog(req.path, 80);
    if (req.path == kGetDataPath && !req.body.empty())
        line += " [" + eng::printableForLog(req.body, 80) + "]";
    line += " -> " + std::to_string(res.status);
    std::fprintf(stderr, "info-server: %s\n", line.c_str());
}

} // namespace infosrv
