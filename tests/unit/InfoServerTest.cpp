// The local info server, driven as the game drives it: a real process on a free port, real
// HTTP and https requests. The game's start-up tests rely on these answers being exact.
#ifdef REVERSI_INFO_SERVER

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that children
// inherit the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kGetData = "/appli/AppProperty/mysql_GetData.php";
const std::string kIpCheck = "/appli/ipcheck_v2.php";
const char* kForm = "application/x-www-form-urlencoded";
const fs::path kTools = REVERSI_TOOLS_DIR;
// Built from kTools, which must stay above it: constants in one file are initialised in the order
// they are declared.
const fs::path kScenarios = kTools / "info-server" / "scenarios";

// A fresh folder for one test, removed with everything in it at the end. It cannot be copied,
// since two owners would both delete it. If the folder cannot be made the path stays empty.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "info-server-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the string holds the real path
        // afterwards.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        // The overload taking an error code is used because an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A file that cannot be opened gives an empty string rather than an error, so logs can be read for
// a failure message even if they were never written.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream closes when the function returns, so a server started or asked afterwards sees the
// whole text.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Starts a program with its standard output and error going to `logPath`.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the log first, and then descriptor 2 becomes a
    // copy of it. The other way round, errors would still go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which live until the call returns. posix_spawn
    // expects the list to end with a null pointer.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program. A
    // program that cannot be started gives -1.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the server as `spawn` does, under an open-file limit of `fileLimit` and holding
// `held` descriptors it inherits (as from a careless parent), which it cannot count as its own.
pid_t spawnLimited(const std::vector<std::string>& argv, const fs::path& logPath, rlim_t fileLimit,
                   int held) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only async-signal-safe calls until exec.
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    close(log);
    rlimit limit{fileLimit, fileLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    for (int i = 0; i < held; ++i) {
        if (open("/dev/null", O_RDONLY) < 0) _exit(127);
    }
    execv(args[0], args.data());
    _exit(127);
}

// Waits for a child's exit; a child still running after a generous bound is killed, so a
// broken server fails the test instead of hanging it. Returns the exit code, or -1.
int waitExit(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    // WNOHANG returns 0 while the child is running, so the loop can check the clock between looks.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // A killed child must still be collected, or it would stay behind as a zombie until
            // the test program ends.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal also gives -1. A test that expects 0 after SIGTERM therefore
    // checks that the server catches the signal and exits by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int exitCode = -1;
    std::string output;
};

// For runs that should end on their own, such as a check of a scenario or a refused start. A
// server that starts and keeps serving instead is killed by waitExit and shows as -1. The output
// is read after the exit, so it is complete; the next run in the same folder overwrites it.
RunResult runServer(const std::vector<std::string>& flags, const TempDir& dir) {
    std::vector<std::string> argv{REVERSI_INFO_SERVER};
    argv.insert(argv.end(), flags.begin(), flags.end());
    fs::path log = dir.path() / "run.log";
    RunResult result;
    pid_t pid = spawn(argv, log);
    if (pid > 0) result.exitCode = waitExit(pid);
    result.output = readFile(log);
    return result;
}

// An info-server process on a free port, stopped with SIGTERM at the end of the test.
class ServerProcess {
  public:
    // fileLimit > 0: started under that open-file limit, holding `held` inherited descriptors.
    ServerProcess(const TempDir& dir, std::vector<std::string> flags, rlim_t fileLimit = 0,
                  int held = 0)
        : dir_(dir) {
        fs::path portFile = dir.path() / "port";
        std::vector<std::string> argv{REVERSI_INFO_SERVER, "--port",          "0",
                                      "--port-file",       portFile.string(), "--log"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        pid_ = fileLimit > 0 ? spawnLimited(argv, dir.path() / "server.log", fileLimit, held)
                             : spawn(argv, dir.path() / "server.log");
        if (pid_ <= 0) return;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(portFile)) {
                port_ = std::atoi(readFile(portFile).c_str());
                return;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) stop();
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string log() const { return readFile(dir_.path() / "server.log"); }

    // Stops the server the way a test harness (SIGTERM) or a developer's Ctrl-C does.
    int stop(int signal = SIGTERM) {
        if (pid_ <= 0) return -1;
        kill(pid_, signal);
        int code = waitExit(pid_);
        pid_ = -1;
        return code;
    }

  private:
    // Only a reference, so the folder must be declared before the server and outlive it; log()
    // reads from it even after the stop.
    const TempDir& dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

httplib::Result postForm(httplib::Client& client, const std::string& body) {
    return client.Post(kGetData, body, kForm);
}

// One request with the request target exactly as given, not tidied by a client library, as a
// hostile or broken client would send it. Returns the status (0: no answer) and the body.
struct RawReply {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};
// Sends one request and reads until the server closes, which the Connection header asks for. The
// status stays 0 unless the bytes start with an HTTP/1.1 status line and contain the end of the
// headers. The body is everything after that, as it came: chunked framing would not be undone.
RawReply rawRequest(int port, const std::string& method, const std::string& target,
                    const std::string& extraHeaders = "") {
    RawReply reply;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return reply;
    timeval timeout{10, 0};
    // Bounds each single read to 10 seconds, so a silent server cannot hang the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          extraHeaders + "Connection: close\r\n\r\n";
    std::string data;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            data.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    std::size_t end = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    // 9 is the length of "HTTP/1.1 ", so the number starts right after it.
    reply.status = std::atoi(data.c_str() + 9);
    // The cut drops the line break after the last header, so that line has no trailing carriage
    // return while the others do. This is why the removal below checks for one first.
    std::istringstream head(data.substr(0, end));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // The character goes through unsigned char because tolower is undefined for negative
        // values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        // A value of nothing but blanks is cleared: the search then gives npos, and erase takes
        // that as everything.
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        // If a header comes twice, the later value replaces the earlier one.
        reply.headers[name] = value;
    }
    reply.body = data.substr(end + 4);
    return reply;
}

// Starts a server whose scenario is given inline.
std::unique_ptr<ServerProcess> startWith(const TempDir& dir, const std::string& scenario) {
    // The file must be written before the process starts, as the server reads it on starting. The
    // result is a pointer because a ServerProcess can be neither copied nor moved.
    writeFile(dir.path() / "scenario.json", scenario);
    return std::make_unique<ServerProcess>(
        dir, std::vector<std::string>{"--scenario", (dir.path() / "scenario.json").string()});
}

TEST(InfoServer, AllClearScenarioAnswersTheFourQuestionsAndThePages) {
    TempDir dir;
    ServerProcess server(dir, {"--scenario", (kScenarios / "all-clear.json").string()});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());

    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->body, "JP");

    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    ASSERT_EQ(common->status, 200);
    json rows = json::parse(common->body, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << common->body;
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), json{{"Kind", "iPhoneSize"}, {"Data", "1125,2436"}}),
        rows.end());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const json& r) { return r.value("Kind", "") == "iPadModel"; }));

    auto property = postForm(client, "Mode=Property&Bundle=bramble_mini_duel");
    ASSERT_TRUE(property);
    json props = json::parse(property->body, nullptr, false);
    ASSERT_TRUE(props.is_array() && props.size() == 2) << property->body;
    EXPECT_EQ(props[0], (json{{"Bundle", "All"}, {"Maintenance", "false"}}));
    EXPECT_EQ(props[1].value("AndroidVer", ""), "1.0.0");
#ifdef REVERSI_VERSION
    // The all-clear store version is the game's own, so no new-version notice appears.
    EXPECT_EQ(props[1].value("AndroidVer", ""), REVERSI_VERSION);
#endif
    for (const char* key : {"Maintenance", "AndroidAdMob", "AndroidAdMobVideo"}) {
        EXPECT_EQ(props[1].value(key, ""), "false") << key;
    }

    auto news = postForm(client, "Mode=Nortification&OS=Android&Bundle=bramble_mini_duel");
    ASSERT_TRUE(news);
    EXPECT_EQ(news->status, 200);
    EXPECT_EQ(news->body, "null");

    for (const char* page : {"/appli/bramble_mini_duel/help.php", "/appli/privacy/jp/",
                             "/appli/privacy/en/", "/applist/bramble.php"}) {
        auto res = client.Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->status, 200) << page;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/html", 0), 0u) << page;
        EXPECT_NE(res->body.find("<title>"), std::string::npos) << page;
        // Every HTML page of the server carries the site's policy and is never sniffed.
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << page;
        const std::string csp = res->get_header_value("Content-Security-Policy");
        for (const char* rule : {"default-src 'self'", "object-src 'none'", "base-uri 'none'"})
            EXPECT_NE(csp.find(rule), std::string::npos) << page << ": " << rule << " in " << csp;
    }
    // --log names each request with its form; read once stopped, so every line is written.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(server.log().find("[Mode=Property&Bundle=bramble_mini_duel] -> 200"),
              std::string::npos)
        << server.log();
}

TEST(InfoServer, CommittedScenariosCheckOutAndBrokenOnesAreRefused) {
    TempDir dir;
    int checked = 0;
    // Takes in every scenario file found in the folder, so a new one is checked without any change
    // here.
    for (const auto& entry : fs::directory_iterator(kScenarios)) {
        if (entry.path().extension() != ".json") continue;
        auto run = runServer({"--check", "--scenario", entry.path().string()}, dir);
        EXPECT_EQ(run.exitCode, 0) << entry.path() << "\n" << run.output;
        ++checked;
    }
    // Without this an empty folder would pass, as the loop would have nothing to check.
    EXPECT_GE(checked, 6);

    struct Case {
        const char* scenario;
        const char* named; // the message must point at the fault
    };
    // Unknown keys, values out of range, values of the wrong type, broken JSON, a list where an
    // object is needed, and nesting that goes too deep. The status "500" is refused because it is
    // a text, although the number would be valid.
    const Case cases[] = {
        {R"({"contry": "JP"})", "contry"},
        {R"({"delays": {"country": -1}})", "delays.country"},
        {R"({"delays": {"news": 1}})", "news"},
        {R"({"status": {"property": 99}})", "status.property"},
        {R"({"status": {"property": "500"}})", "status.property"},
        {R"({"raw": {"commonInfo": 5}})", "raw.commonInfo"},
        {R"({"bodyBytes": {"commonInfo": -3}})", "bodyBytes.commonInfo"},
        {R"({"country": "JP",)", "JSON"},
        {R"(["JP"])", "object"},
        {"{\"country\": "
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
         "deep"},
    };
    for (const auto& c : cases) {
        writeFile(dir.path() / "bad.json", c.scenario);
        auto run = runServer({"--check", "--scenario", (dir.path() / "bad.json").string()}, dir);
        // Exit code 2 is a refusal; the message must also name the faulty key by its full path,
        // such as delays.country.
        EXPECT_EQ(run.exitCode, 2) << c.scenario;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << c.scenario << "\n" << run.output;
    }
}

TEST(InfoServer, ScenarioKeysShapeEachAnswer) {
    TempDir dir;
    auto server = startWith(dir, "{}");
    ASSERT_GT(server->port(), 0) << server->log();
    httplib::Client client("127.0.0.1", server->port());

    struct Case {
        const char* scenario;
        const char* form; // nullptr: the country GET
        int status;
        // Left empty, a row would check the status alone.
        std::optional<std::string> body;
    };
    // Compared as text and not as parsed JSON, so the order of the keys is part of what is
    // checked.
    const std::string fullAllClear =
        R"([{"Bundle":"All","Maintenance":"false"},{"Bundle":"other_app","AndroidID":"other_app",)"
        R"("AndroidVer":"1.0.0","AndroidAdMob":"false","AndroidAdMobVideo":"false",)"
        R"("ReviewVer":"0.0.0","Maintenance":"false"}])";
    // raw replaces the answer even where commonInfo is given too, and need not be valid JSON. A
    // status of 503 changes only the code, so the body is still JP. bodyBytes also cuts: two bytes
    // of null leave nu.
    const Case cases[] = {
        // Left out: the all-clear answer, naming the bundle that was asked about.
        {"{}", "Mode=Property&Bundle=other_app", 200, fullAllClear},
        {R"({"country": "US"})", nullptr, 200, "US"},
        {R"({"notification": [{"DiscriptJP": "お知らせ", "DiscriptEN": "News", "LinkURL": "https://www.example.invalid/news"}]})",
         "Mode=Nortification&OS=Android&Bundle=b", 200,
         R"([{"DiscriptJP":"お知らせ","DiscriptEN":"News","LinkURL":"https://www.example.invalid/news"}])"},
        {R"({"commonInfo": "Error: no database"})", "Mode=CommonInfo", 200, "Error: no database"},
        {R"({"commonInfo": [1], "raw": {"commonInfo": "[{\"Kind\": "}})", "Mode=CommonInfo", 200,
         R"([{"Kind": )"},
        {R"({"status": {"country": 503}})", nullptr, 503, "JP"},
        {R"({"status": {"property": 500}, "raw": {"property": "oops"}})", "Mode=Property&Bundle=b",
         500, "oops"},
        {R"({"notification": "null", "bodyBytes": {"notification": 2}})",
         "Mode=Nortification&OS=Android&Bundle=b", 200, "nu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Each load replaces the whole scenario. The country set to US early on is gone later,
        // where the row with only a status is answered with JP again.
        auto load = client.Post("/__scenario", c.scenario, "application/json");
        ASSERT_TRUE(load);
        ASSERT_EQ(load->status, 200) << load->body;
        auto res = c.form ? postForm(client, c.form) : client.Get(kIpCheck);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.body) {
            EXPECT_EQ(res->body, *c.body);
        }
    }

    // A padded answer is exactly the size asked for and still the same valid JSON list.
    auto load =
        client.Post("/__scenario", R"({"bodyBytes": {"commonInfo": 2097152}})", "application/json");
    ASSERT_TRUE(load && load->status == 200);
    auto big = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(big);
    // 2097152 is 2 x 1024 x 1024. The first row is still in its usual place, so the padding does
    // not push the real data back.
    EXPECT_EQ(big->body.size(), 2097152u);
    json rows = json::parse(big->body, nullptr, false);
    ASSERT_TRUE(rows.is_array());
    EXPECT_EQ(rows[0], (json{{"Kind", "iPhoneSize"}, {"Data", "1125,2436"}}));
}

TEST(InfoServer, SwitchesFromDownToUpAndKeepsItsScenarioOnABadSwitch) {
    TempDir dir;
    ServerProcess server(dir, {"--scenario", (kScenarios / "server-down.json").string()});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());
    auto down = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);

    // One key is valid and the other is not. The valid one would turn the country answer to 200,
    // so the 503 that follows shows that a refused scenario is not applied in part.
    auto refused = client.Post("/__scenario", R"({"status": {"country": 200}, "typo": 1})",
                               "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("typo"), std::string::npos);
    auto stillDown = client.Get(kIpCheck);
    ASSERT_TRUE(stillDown);
    EXPECT_EQ(stillDown->status, 503);

    // The same running server takes the good scenario, with no restart in between.
    auto up =
        client.Post("/__scenario", readFile(kScenarios / "all-clear.json"), "application/json");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    EXPECT_EQ(country->status, 200);
    EXPECT_EQ(country->body, "JP");
}

TEST(InfoServer, DelaysAnAnswerWithoutHoldingUpOthersOrTheStop) {
    TempDir dir;
    // Half a second is short enough to wait for; 120 seconds is far beyond what the test could sit
    // through, so anything that waited on it would show.
    auto server = startWith(dir, R"({"delays": {"country": 0.5, "property": 120}})");
    ASSERT_GT(server->port(), 0) << server->log();

    // The delay is a lower bound only: a busy machine may add to it, never take from it.
    httplib::Client client("127.0.0.1", server->port());
    // Timed with the steady clock, which does not jump when the system time is set.
    auto start = std::chrono::steady_clock::now();
    auto country = client.Get(kIpCheck);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(country);
    EXPECT_EQ(country->body, "JP");
    EXPECT_GE(waited, std::chrono::milliseconds(500));

    // A client that gives up before a long delay ends gets no answer, as the game's time-out
    // would; the other questions are answered meanwhile.
    httplib::Client impatient("127.0.0.1", server->port());
    impatient.set_read_timeout(std::chrono::milliseconds(300));
    auto late = postForm(impatient, "Mode=Property&Bundle=b");
    EXPECT_FALSE(late);
    // A read error means the request went out and only the answer failed to come; a refused
    // connection would give another error.
    EXPECT_EQ(late.error(), httplib::Error::Read);
    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->status, 200);

    // A delayed answer still pending must not keep the server from stopping cleanly.
    EXPECT_EQ(server->stop(), 0);
}

TEST(InfoServer, MalformedRequestsGet4xxAndTheServerStaysUp) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());

    struct Case {
        const char* method;
        std::string path;
        std::string body;
        const char* contentType;
        int status;
    };
    // 405 is a known path with the wrong method and 404 an unknown path. 400 is a form with a
    // missing, empty, repeated, unknown or badly encoded field, 415 the wrong content type, and
    // 413 a body of 70 KiB. A news request needs OS as well as Bundle.
    const Case cases[] = {
        {"GET", kGetData, "", kForm, 405},
        {"POST", kIpCheck, "Mode=CommonInfo", kForm, 405},
        {"DELETE", kGetData, "", kForm, 405},
        {"GET", "/appli/nothing.php", "", kForm, 404},
        {"GET", "/appli/../etc/help.php", "", kForm, 404},
        {"POST", kGetData, "", kForm, 400},
        {"POST", kGetData, "Mode=", kForm, 400},
        {"POST", kGetData, "Mode=Whatever", kForm, 400},
        {"POST", kGetData, "Mode=Property", kForm, 400},
        {"POST", kGetData, "Mode=Nortification&Bundle=b", kForm, 400},
        {"POST", kGetData, "Mode=CommonInfo&Mode=Property", kForm, 400},
        {"POST", kGetData, "Mode=Common%zzInfo", kForm, 400},
        {"POST", kGetData, "Mode=CommonInfo%", kForm, 400},
        {"POST", kGetData, R"({"Mode":"CommonInfo"})", "application/json", 415},
        {"POST", kGetData, "Mode=CommonInfo&Pad=" + std::string(70 * 1024, 'a'), kForm, 413},
        {"POST", "/__scenario", std::string(70 * 1024, ' '), "application/json", 413},
        {"POST", "/__scenario", "not json", "application/json", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40));
        // GET and DELETE ignore the body and content type of their row; those columns matter for
        // POST alone.
        httplib::Result res = std::string(c.method) == "GET" ? client.Get(c.path)
                              : std::string(c.method) == "POST"
                                  ? client.Post(c.path, c.body, c.contentType)
                                  : client.Delete(c.path);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // A field in the query string is not a form field.
    auto query = client.Post(kGetData + "?Mode=CommonInfo", "", kForm);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->status, 400);

    // The same server still answers a proper question after all the refused ones.
    auto fine = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200);
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServer, HttpsIsVerifiedAgainstTheLocalCaOnly) {
    TempDir dir;
    fs::path ca = dir.path() / "ca";
    const std::string script = (kTools / "make-local-ca.sh").string();
    // Runs the script with the shell's full path, as spawn does not search for programs. It is
    // called twice below.
    auto makeCa = [&] {
        pid_t pid = spawn({"/bin/bash", script, ca.string()}, dir.path() / "ca.log");
        return pid > 0 ? waitExit(pid) : -1;
    };
    ASSERT_EQ(makeCa(), 0) << readFile(dir.path() / "ca.log");
    const std::string caPem = readFile(ca / "ca.pem");
    const std::string serverPem = readFile(ca / "server.pem");
    ASSERT_FALSE(caPem.empty());
    ASSERT_FALSE(serverPem.empty());
    // Masks out the group and other bits; nothing may be left, so only the owner has any access to
    // the private key.
    EXPECT_EQ(fs::status(ca / "server.key").permissions() &
                  (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // A second run keeps what is there.
    ASSERT_EQ(makeCa(), 0);
    // Certificates made anew would differ in their bytes, so equal files show that the second run
    // wrote nothing new.
    EXPECT_EQ(readFile(ca / "ca.pem"), caPem);
    EXPECT_EQ(readFile(ca / "server.pem"), serverPem);

    ServerProcess server(dir,
                         {"--tls", (ca / "server.pem").string(), (ca / "server.key").string()});
    ASSERT_GT(server.port(), 0) << server.log();

    // The certificate has to name both the address and the host name, as verification compares it
    // with the host the client used.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        httplib::SSLClient trusting(host, server.port());
        trusting.set_ca_cert_path((ca / "ca.pem").c_str());
        trusting.enable_server_certificate_verification(true);
        auto res = trusting.Get(kIpCheck);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "JP");
    }

    // Without our CA the certificate is not trusted.
    httplib::SSLClient stranger("127.0.0.1", server.port());
    stranger.enable_server_certificate_verification(true);
    auto refused = stranger.Get(kIpCheck);
    EXPECT_FALSE(refused);
    // This error says that the connection was reached and the certificate rejected, which a server
    // that was not running would not give.
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    // Plain http to the https port gets no answer.
    httplib::Client plain("127.0.0.1", server.port());
    plain.set_read_timeout(std::chrono::seconds(5));
    auto plainRes = plain.Get(kIpCheck);
    // How the attempt fails is left open: no answer or an error answer will both do, as long as
    // the normal one is not given.
    EXPECT_FALSE(plainRes && plainRes->status == 200 && plainRes->body == "JP");

    // Key and certificate swapped: refused at start-up, not at the first request.
    auto swapped = runServer(
        {"--port", "0", "--tls", (ca / "server.key").string(), (ca / "server.pem").string()}, dir);
    // Had the server accepted the swapped files it would have gone on running, and the exit code
    // would be -1 after the 30 second bound.
    EXPECT_EQ(swapped.exitCode, 2) << swapped.output;
}

// A small built site beside a folder that must stay private.
struct SiteFixture {
    // Has to come first: the two paths below are built from it, and members are initialised in the
    // order they are declared.
    TempDir dir;
    fs::path site = dir.path() / "site";
    fs::path secret = dir.path() / "private" / "secret.txt";
    SiteFixture() {
        fs::create_directories(site / "stage");
        fs::create_directories(site / "appli");
        fs::create_directories(secret.parent_path());
        writeFile(secret, "SECRET-CONTENT");
        const char* files[] = {"index.html",  "reversi.js",   "reversi.wasm",
                               "style.css",   "icon-192.png", "manifest.webmanifest",
                               "se_turn.m4a", "se_turn.mp3",  "se_turn.ogg",
                               "bgm.wav",     "data.json",    "font.woff2",
                               "logo.svg",    "blob.bin",     "stage/index.html"};
        // Each file holds its own name, so an answer shows which file it was read from.
        for (const char* f : files)
            writeFile(site / f, std::string("file ") + f);
        writeFile(site / ".env", "SECRET-CONTENT");
        // Lies at the same path as the country question, so a test can see which of the two
        // answers.
        writeFile(site / "appli" / "ipcheck_v2.php", "from the site");
        // Three links to tell apart: to a file within the site, to a file outside it and to a
        // folder outside it.
        fs::create_symlink(site / "style.css", site / "alias.css");
        fs::create_symlink(secret, site / "leak.txt");
        fs::create_symlink(secret.parent_path(), site / "private");
    }
};

TEST(InfoServer, SiteFilesComeWithTheirTypesAndHeadersBehindTheApi) {
    SiteFixture fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();

    struct Case {
        const char* target;
        const char* file; // the site file that answers
        const char* type;
    };
    // A path ending in a slash is answered by its index.html, and a query string does not change
    // which file is found. An ending the server has no type for is sent as
    // application/octet-stream.
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html?automation=1&seed=3", "index.html", "text/html; charset=utf-8"},
        {"/stage/", "stage/index.html", "text/html; charset=utf-8"},
        {"/reversi.js", "reversi.js", "text/javascript; charset=utf-8"},
        {"/reversi.wasm", "reversi.wasm", "application/wasm"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/icon-192.png", "icon-192.png", "image/png"},
        {"/logo.svg", "logo.svg", "image/svg+xml"},
        {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
        {"/se_turn.m4a", "se_turn.m4a", "audio/mp4"},
        {"/se_turn.mp3", "se_turn.mp3", "audio/mpeg"},
        {"/se_turn.ogg", "se_turn.ogg", "audio/ogg"},
        {"/bgm.wav", "bgm.wav", "audio/wav"},
        {"/data.json", "data.json", "application/json"},
        {"/font.woff2", "font.woff2", "font/woff2"},
        {"/blob.bin", "blob.bin", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RawReply res = rawRequest(server.port(), "GET", c.target);
        ASSERT_EQ(res.status, 200);
        EXPECT_EQ(res.body, std::string("file ") + c.file);
        EXPECT_EQ(res.headers["content-type"], c.type);
        EXPECT_EQ(res.headers["x-content-type-options"], "nosniff");
        // Looks for each rule within the policy, so other rules may stand beside them.
        const std::string csp = res.headers["content-security-policy"];
        for (const char* rule : {"default-src 'self'", "script-src 'self' 'wasm-unsafe-eval'",
                                 "style-src 'self'", "connect-src 'self'", "object-src 'none'"})
            EXPECT_NE(csp.find(rule), std::string::npos) << rule << " in " << csp;
        EXPECT_EQ(res.headers["cache-control"], "no-cache");
        // An unchanged file is not sent again.
        ASSERT_FALSE(res.headers["etag"].empty());
        // Sends the tag back as it came. The server must answer 304 with no body, which lets a
        // browser keep its copy although it has to ask each time.
        RawReply again = rawRequest(server.port(), "GET", c.target,
                                    "If-None-Match: " + res.headers["etag"] + "\r\n");
        EXPECT_EQ(again.status, 304);
        EXPECT_TRUE(again.body.empty());
    }

    // The API and its pages answer as without a site, even where the site has the same path.
    httplib::Client client("127.0.0.1", server.port());
    auto country = client.Get(kIpCheck);
    ASSERT_TRUE(country);
    // The file at this path in the site says something else, so JP shows that the API is asked
    // first.
    EXPECT_EQ(country->body, "JP");
    auto privacy = client.Get("/appli/privacy/en/");
    ASSERT_TRUE(privacy);
    EXPECT_NE(privacy->body.find("Privacy Policy"), std::string::npos);
    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->status, 200);

    // A folder without its slash leads to its index; only GET and HEAD read files.
    RawReply folder = rawRequest(server.port(), "GET", "/stage?x=1");
    EXPECT_EQ(folder.status, 301);
    // The target is the path with its slash; the query string of the request is not carried over.
    EXPECT_EQ(folder.headers["location"], "/stage/");
    // The length of 0 makes this a complete POST, so the method is the only thing wrong with it.
    RawReply post = rawRequest(server.port(), "POST", "/index.html", "Content-Length: 0\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers["allow"], "GET, HEAD");
    RawReply head = rawRequest(server.port(), "HEAD", "/reversi.wasm");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-type"], "application/wasm");
    EXPECT_EQ(rawRequest(server.port(), "GET", "/missing.js").status, 404);
    EXPECT_EQ(server.stop(), 0);

    // Without --site the root is not served.
    TempDir other;
    // This server has its own folder, since the first one's port file is still lying in the other.
    ServerProcess plain(other, {});
    ASSERT_GT(plain.port(), 0) << plain.log();
    EXPECT_EQ(rawRequest(plain.port(), "GET", "/").status, 404);
}

TEST(InfoServer, PathsOutsideTheSiteAreNeverServed) {
    SiteFixture fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string secretPath = fx.secret.string();
    // The ways out of the folder fall into groups: dots written plainly or percent-encoded,
    // encoded slashes, backslashes, links, hidden files, a zero byte in the name, and absolute
    // paths behind doubled slashes or a full address. Most reach for the private file; the rest
    // are odd spellings of site paths, which are refused just the same.
    const std::string targets[] = {
        "/../private/secret.txt",
        "/stage/../../private/secret.txt",
        "/%2e%2e/private/secret.txt",
        "/%2E%2E/%2e%2e/private/secret.txt",
        "/stage/%2e%2e/%2e%2e/private/secret.txt",
        "/..%2fprivate%2fsecret.txt",
        "/stage%2f..%2f..%2fprivate%2fsecret.txt",
        "/..%5cprivate%5csecret.txt",
        "/..\\private\\secret.txt",
        "/alias.css",          // a symlink, even to a file of the site, is never followed
        "/leak.txt",           // a symlink to a file outside
        "/private/secret.txt", // through a symlink to a folder outside
        "/.env",               // hidden files
        "/./index.html",
        "/index.html%00.png",
        "/index.html%00",
        "//" + secretPath.substr(1),
        "/%2f" + secretPath.substr(1),
        secretPath,
        "http://127.0.0.1" + secretPath,
        "/stage//index.html",
        "*",
        "../private/secret.txt",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        RawReply res = rawRequest(server.port(), "GET", target);
        // Which error comes is left open. The body is checked as well, so an error page that
        // quoted the file would fail too.
        EXPECT_NE(res.status, 200);
        EXPECT_EQ(res.body.find("SECRET-CONTENT"), std::string::npos);
    }
    // Still serving after all that.
    EXPECT_EQ(rawRequest(server.port(), "GET", "/").status, 200);
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServer, RefusesBadFlagsAndNonLoopbackAddresses) {
    TempDir dir;
    // Hosts that are not loopback, including one that only begins like it, ports out of range or
    // with stray letters, flags without their value, files that do not exist, a file where a
    // folder is needed, and limits of zero or less.
    const std::vector<std::vector<std::string>> cases = {
        {"--host", "0.0.0.0"},
        {"--host", "192.168.1.10"},
        {"--host", "::"},
        {"--host", "example.com"},
        {"--host", "127.0.0.1.evil"},
        {"--port", "70000"},
        {"--port", "-1"},
        {"--port", "80a"},
        {"--port"},
        {"--scenario", (dir.path() / "missing.json").string()},
        {"--tls", (dir.path() / "missing.pem").string(), (dir.path() / "missing.key").string()},
        {"--tls", "only-one"},
        {"--site"},
        {"--site", (dir.path() / "no-such-site").string()},
        {"--site", (kScenarios / "all-clear.json").string()},
        {"--frobnicate"},
        {"--header-timeout", "0"},
        {"--idle-timeout", "-1"},
        {"--body-timeout", "soon"},
        {"--write-timeout"},
        {"--max-connections", "0"},
    };
    for (const auto& flags : cases) {
        // Each case must be refused before serving starts; a server that accepted its flags would
        // run on until it is killed and give -1.
        auto run = runServer(flags, dir);
        std::string shown;
        for (const auto& f : flags)
            shown += f + " ";
        EXPECT_EQ(run.exitCode, 2) << shown << "\n" << run.output;
        EXPECT_NE(run.output.find("info-server: "), std::string::npos) << shown;
    }
}

// --- Hostile clients ------------------------------------------------------------------------

// A raw connection to the server, for bytes no client library would send.
class RawConnection {
  public:
    // receiveBuffer > 0: a small window, set before connecting, for a client that reads
    // little or nothing.
    explicit RawConnection(int port, int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ >= 0 && receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool ok() const { return fd_ >= 0; }

    bool write(const std::string& data) {
        return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }
    // Reads until the server closes the connection or `seconds` pass; `closed` says which.
    std::string readAll(double seconds, bool* closed = nullptr) {
        std::string data;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        if (closed) *closed = false;
        while (std::chrono::steady_clock::now() < until) {
            timeval step{0, 100000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                data.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                if (closed) *closed = true;
                break;
            }
        }
        return data;
    }
    // Reads until `data` holds `marker` (the end of the status line or of the head), the
    // server closes, or `seconds` pass; what was read, marker included, and no more than
    // what came in the same piece.
    std::string readUntil(const std::string& marker, double seconds) {
        std::string data;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (data.find(marker) == std::string::npos && std::chrono::steady_clock::now() < until) {
            timeval step{0, 100000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                data.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                break;
            }
        }
        return data;
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// The status codes of the answers in `data`, in order (bodies skipped by Content-Length).
std::vector<int> statuses(const std::string& data) {
    // Relies on each answer giving its length in a header spelled exactly like this; without one
    // the body is taken to be empty. Reading stops at the first bytes that are no status line.
    std::vector<int> found;
    std::size_t pos = 0;
    while (data.compare(pos, 9, "HTTP/1.1 ") == 0) {
        found.push_back(std::atoi(data.c_str() + pos + 9));
        std::size_t end = data.find("\r\n\r\n", pos);
        if (end == std::string::npos) break;
        std::string head = data.substr(pos, end - pos);
        std::size_t length = 0;
        std::size_t cl = head.find("Content-Length: ");
        // 16 is the length of "Content-Length: ".
        if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
        // Skips the 4 bytes of the blank line and the body, which puts the position on the next
        // answer's status line.
        pos = end + 4 + length;
    }
    return found;
}

// Reads one figure from Linux's /proc status file. The field name is given with its colon, atol
// skips the blanks after it and stops at the unit, and -1 means the process or the field was not
// found.
long rssKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

TEST(InfoServerHostile, SlowAndIdleClientsAreClosedAtTheirDeadlineAndNeverStopOthers) {
    TempDir dir;
    // The two deadlines differ: 1 second to finish headers once begun, 2 seconds for a connection
    // that sends nothing.
    ServerProcess server(dir, {"--header-timeout", "1", "--idle-timeout", "2"});
    ASSERT_GT(server.port(), 0) << server.log();
    // More idle connections than a thread pool would have workers, and a few clients that
    // send their headers one byte at a time, slower than any deadline.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(std::make_unique<RawConnection>(server.port()));
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->ok());
        // The first letter of GET starts the header deadline; the rest follows below one byte at a
        // time.
        slow.back()->write("G");
    }
    // Others are answered meanwhile.
    for (int i = 0; i < 3; ++i) {
        RawReply reply = rawRequest(server.port(), "GET", kIpCheck);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "JP");
    }
    const std::string rest = "ET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto start = std::chrono::steady_clock::now();
    std::vector<bool> closed(slow.size(), false);
    for (std::size_t sent = 0; sent < rest.size(); ++sent) {
        bool all = true;
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (closed[i]) continue;
            // A slow client is cut off when its write fails or when the server closes without a
            // word. The read waits up to a quarter of a second, which also sets the pace: 54 bytes
            // at that rate take over 13 seconds even for a single client.
            closed[i] = !slow[i]->write(rest.substr(sent, 1)) || [&] {
                bool gone = false;
                std::string data = slow[i]->readAll(0.25, &gone);
                return gone && data.empty();
            }();
            all = all && closed[i];
        }
        // Stops as soon as all four are closed, so the time measured is the server's and not that
        // of the whole request.
        if (all) break;
    }
    auto took = std::chrono::steady_clock::now() - start;
    for (std::size_t i = 0; i < slow.size(); ++i)
        EXPECT_TRUE(closed[i]) << "slow client " << i << " was never cut off";
    // Each slow client needs over 10 s for its headers; a 1 s deadline ends them early.
    EXPECT_LT(took, std::chrono::seconds(8));
    // The idle ones go at the idle deadline, without ever having sent a byte.
    for (auto& c : idle) {
        bool gone = false;
        // Ten seconds is a generous bound over the 2 second idle deadline; what is checked is that
        // the connection closes, not when.
        c->readAll(10.0, &gone);
        EXPECT_TRUE(gone);
    }
    EXPECT_EQ(rawRequest(server.port(), "GET", kIpCheck).status, 200);
}

TEST(InfoServerHostile, IdleConnectionsMakeRoomAtTheConnectionLimit) {
    TempDir dir;
    ServerProcess server(dir, {"--max-connections", "10"});
    ASSERT_GT(server.port(), 0) << server.log();
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Three times as many connections as the limit allows, and none of them sends anything.
    for (int i = 0; i < 30; ++i)
        idle.push_back(std::make_unique<RawConnection>(server.port()));
    // Gives the server time to take the connections in, so that the limit is reached before the
    // real request comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawReply reply = rawRequest(server.port(), "GET", kIpCheck);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "JP");
}

TEST(InfoServerHostile, HeadersAndBodiesAreBounded) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    std::string manyLines;
    for (int i = 0; i < 200; ++i)
        manyLines += "X-Line-" + std::to_string(i) + ": 1\r\n";
    // Splits a body into pieces, each preceded by its length in hexadecimal, and ends with a chunk
    // of length zero. A piece of 7 bytes becomes 7, a line break, the bytes and another line
    // break.
    auto chunked = [](const std::string& body, std::size_t piece) {
        std::string out;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            std::string part = body.substr(at, piece);
            char size[16];
            std::snprintf(size, sizeof size, "%zx", part.size());
            out += std::string(size) + "\r\n" + part + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    const std::string scenario = readFile(kScenarios / "server-down.json");
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // Ends without the blank line, so each case can add the headers that say how its body is
    // framed.
    const std::string post = "POST /__scenario HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\n";
    // Headers beyond the bounds give 431, bodies 413. The chunked body ends in a valid scenario
    // after its blanks, so size is the only reason to refuse it. Chunk length 11800 is hexadecimal
    // for 71680, or 70 x 1024, and only 1000 bytes of it are sent: the server must refuse on the
    // announced size. The headers without an end likewise need an answer before they are complete.
    const Case cases[] = {
        {"200 header lines", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyLines + "\r\n", 431},
        {"one 20 KiB header",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20 * 1024, 'a') + "\r\n\r\n",
         431},
        {"headers without an end", "GET / HTTP/1.1\r\nX-Big: " + std::string(40 * 1024, 'a'), 431},
        {"a 70 KiB chunked body",
         post + "Transfer-Encoding: chunked\r\n\r\n" +
             chunked(std::string(70 * 1024, ' ') + scenario, 4096),
         413},
        {"a 70 KiB body in one huge chunk",
         post + "Transfer-Encoding: chunked\r\n\r\n" + "11800\r\n" + std::string(1000, ' '), 413},
        {"a 70 KiB Content-Length", post + "Content-Length: 71680\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        // The result is not checked, because the server may answer and close before it has taken
        // all the bytes.
        conn.write(c.request);
        bool closed = false;
        std::string answer = conn.readAll(10.0, &closed);
        ASSERT_FALSE(statuses(answer).empty()) << answer.substr(0, 200);
        EXPECT_EQ(statuses(answer)[0], c.status);
        EXPECT_TRUE(closed);
    }
    // A chunked body within the bound is read as any other.
    RawConnection conn(server.port());
    conn.write(post + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
               chunked(scenario, 7));
    // Chunks of 7 bytes cut the JSON at arbitrary places, so this also shows that the pieces are
    // joined before they are parsed.
    EXPECT_EQ(statuses(conn.readAll(10.0)), std::vector<int>{200});
    // The country question now fails as the new scenario says, so the body was applied and not
    // just accepted.
    EXPECT_EQ(rawRequest(server.port(), "GET", kIpCheck).status, 503);
    // The server kept nothing of the refused ones.
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServerHostile, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string start = "POST " + kGetData +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\n";
    // 15 bytes long, which is the length the cases below give or distort.
    const std::string body = "Mode=CommonInfo";
    // After each request comes a second one the server must never read out of the bytes.
    const std::string smuggled = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        const char* what;
        std::string headers;
        int status;
    };
    // Even two equal lengths are refused, although both are right, because two readers might each
    // pick a different header. A coding that the server does not know gives 501; the other faults
    // give 400.
    const Case cases[] = {
        {"two different lengths", "Content-Length: 15\r\nContent-Length: 0\r\n", 400},
        {"two equal lengths", "Content-Length: 15\r\nContent-Length: 15\r\n", 400},
        {"a list of lengths", "Content-Length: 15, 15\r\n", 400},
        {"a length and chunked", "Content-Length: 15\r\nTransfer-Encoding: chunked\r\n", 400},
        {"a negative length", "Content-Length: -1\r\n", 400},
        {"a signed length", "Content-Length: +15\r\n", 400},
        {"a coding other than chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
        {"two codings headers", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         400},
        {"a folded header", "Content-Length: 15\r\nX-A: 1\r\n  folded\r\n", 400},
        {"a blank before the colon", "Content-Length : 15\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        auto begun = std::chrono::steady_clock::now();
        conn.write(start + c.headers + "\r\n" + body + smuggled);
        bool closed = false;
        std::string answer = conn.readAll(10.0, &closed);
        // The whole list is compared, so a second status would fail the test: it would mean that
        // the bytes after the refused request had been taken for a request of their own.
        EXPECT_EQ(statuses(answer), std::vector<int>{c.status}) << answer.substr(0, 300);
        EXPECT_TRUE(closed);
        // Refused at once, not after a read time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
    }
    // A length and chunked coding that each frame a whole request: read either way, the
    // server would answer two requests here.
    {
        // The 5 bytes of the body are the zero chunk and its blank line, so both ways of reading
        // end at the same place and leave the next request whole. The refusal must therefore come
        // from the two headers standing together.
        RawConnection conn(server.port());
        conn.write("GET " + kIpCheck +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
                   smuggled);
        bool closed = false;
        EXPECT_EQ(statuses(conn.readAll(10.0, &closed)), std::vector<int>{400});
        EXPECT_TRUE(closed);
    }
    // No Host header in HTTP/1.1, and a bad request line.
    for (const std::string& request :
         {std::string("GET / HTTP/1.1\r\n\r\n"), std::string("GET  / HTTP/1.1\r\nHost: a\r\n\r\n"),
          std::string("GET / HTTP/2.0\r\nHost: a\r\n\r\n")}) {
        RawConnection conn(server.port());
        conn.write(request);
        auto answer = statuses(conn.readAll(10.0));
        // One answer each, of any error status: a missing Host, a doubled blank and an unsupported
        // version need not give the same code.
        ASSERT_EQ(answer.size(), 1u) << request;
        EXPECT_GE(answer[0], 400) << request;
    }
}

TEST(InfoServerHostile, MangledRequestsNeverStopIt) {
    TempDir dir;
    // Many of the mangled requests are incomplete, and short deadlines keep 300 of them from
    // taking long.
    ServerProcess server(dir, {"--header-timeout", "1", "--idle-timeout", "1"});
    ASSERT_GT(server.port(), 0) << server.log();
    // A valid request to start from; the chunk length f is 15, the size of the form.
    const std::string good = "POST " + kGetData +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\n"
                             "Transfer-Encoding: chunked\r\n\r\nf\r\nMode=CommonInfo\r\n0\r\n\r\n";
    // Fixed seed: the same mangled requests every run.
    std::uint32_t state = 12345;
    // A linear congruential generator that relies on unsigned numbers wrapping at 32 bits. The
    // lowest 8 bits are dropped, as in such generators they repeat after a short cycle.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int i = 0; i < 300; ++i) {
        std::string request = good;
        // One to six edits on top of each other: overwrite a byte, cut up to 8 bytes, copy a piece
        // of up to 16 bytes to another place, or insert a line break.
        for (int edits = 1 + static_cast<int>(next() % 6); edits > 0; --edits) {
            std::size_t at = next() % request.size();
            switch (next() % 4) {
            case 0:
                request[at] = static_cast<char>(next() & 0xff);
                break;
            case 1:
                request.erase(at, 1 + next() % 8);
                break;
            case 2:
                request.insert(at, request.substr(next() % request.size(), 1 + next() % 16));
                break;
            default:
                request.insert(at, "\r\n");
                break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (request.empty()) request = "\r\n";
        }
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok()) << "attempt " << i;
        conn.write(request);
        // Tells the server that no more bytes will come while still allowing an answer, so it need
        // not wait for the rest of a broken request.
        shutdown(conn.fd(), SHUT_WR);
        // What comes back does not matter, as some edits leave the request valid; the check is the
        // proper request after the loop.
        conn.readAll(3.0);
    }
    EXPECT_EQ(rawRequest(server.port(), "GET", kIpCheck).body, "JP");
    EXPECT_EQ(server.stop(), 0);
}

TEST(InfoServerHostile, PipelinedRequestsAreAnsweredInOrder) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string form = "Mode=CommonInfo";
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.ok());
    // Three GETs and a POST with a body in one write, the last asking to close.
    conn.write("GET /appli/privacy/en/" + host + "\r\n" + "GET /nothing" + host + "\r\n" + "POST " +
               kGetData + host +
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(form.size()) + "\r\n\r\n" + form + "GET " + kIpCheck + host +
               "Connection: close\r\n\r\n");
    bool closed = false;
    std::string answer = conn.readAll(10.0, &closed);
    // Only the last request asks to close, so the 404 in second place must leave the connection
    // open for those behind it.
    EXPECT_EQ(statuses(answer), (std::vector<int>{200, 404, 200, 200}));
    std::size_t privacy = answer.find("Privacy Policy");
    std::size_t common = answer.find("iPhoneSize");
    // Searched from the end, because the same two letters could also occur in an earlier answer.
    std::size_t country = answer.rfind("JP");
    // The two data answers both have status 200, so only their contents show that they came in the
    // order asked.
    EXPECT_TRUE(privacy < common && common < country) << answer;
    EXPECT_TRUE(closed);
}

TEST(InfoServerHostile, TheScenarioTakesOnlyJsonFromNoOriginOrItsOwn) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    // This scenario makes the country question fail, so one look at that status tells whether a
    // switch took place.
    const std::string down = readFile(kScenarios / "server-down.json");
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* what;
        std::string headers;
        int status;
    };
    // A wrong or absent content type gives 415, and JSON with a foreign origin 403. The same
    // address with another port is another origin, and the text null is an origin like any other
    // that does not match.
    const Case cases[] = {
        {"a page's plain form", "Content-Type: application/x-www-form-urlencoded\r\n", 415},
        {"a no-cors text post", "Content-Type: text/plain;charset=UTF-8\r\nOrigin: null\r\n", 415},
        {"no type at all", "", 415},
        {"JSON from a sandboxed frame", "Content-Type: application/json\r\nOrigin: null\r\n", 403},
        {"JSON from another site",
         "Content-Type: application/json\r\nOrigin: http://example.invalid\r\n", 403},
        {"JSON from another local port",
         "Content-Type: application/json\r\nOrigin: http://127.0.0.1:1\r\n", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The blank line and the body travel inside the extra headers. The Connection line that
        // rawRequest adds thus comes after the body and is no part of this request; the status is
        // read from the first answer.
        RawReply reply = rawRequest(server.port(), "POST", "/__scenario",
                                    c.headers + "Content-Length: " + std::to_string(down.size()) +
                                        "\r\n\r\n" + down);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(rawRequest(server.port(), "GET", kIpCheck).status, 200) << "switched anyway";
    }
    // The empty text sends no Origin header at all, as a program that is not a browser would.
    for (const std::string& origin : {std::string(), "Origin: " + own + "\r\n"}) {
        SCOPED_TRACE(origin);
        RawReply reply = rawRequest(server.port(), "POST", "/__scenario",
                                    origin + "Content-Type: application/json\r\nContent-Length: " +
                                        std::to_string(down.size()) + "\r\n\r\n" + down);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(rawRequest(server.port(), "GET", kIpCheck).status, 503);
        writeFile(dir.path() / "up.json", readFile(kScenarios / "all-clear.json"));
        httplib::Client client("127.0.0.1", server.port());
        // Goes back to the all-clear answers, so the 503 of the next round can come only from its
        // own switch.
        ASSERT_TRUE(client.Post("/__scenario", readFile(kScenarios / "all-clear.json"),
                                "application/json"));
    }
}

TEST(InfoServerHostile, LongDelaysHoldNoWorker) {
    TempDir dir;
    // Ten minutes is far longer than the test runs, so none of these answers is due before the
    // stop.
    auto server = startWith(dir, R"({"delays": {"country": 600}})");
    ASSERT_GT(server->port(), 0) << server->log();
    // Far more delayed questions than a thread pool has threads, all left waiting.
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 40; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(server->port()));
        waiting.back()->write("GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Lets the server read the waiting requests first, so the next question really meets 40 of
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(std::chrono::seconds(10));
    // If each delay held a thread, this question would find none free and run into the 10 second
    // time-out.
    auto common = postForm(client, "Mode=CommonInfo");
    ASSERT_TRUE(common) << httplib::to_string(common.error());
    EXPECT_EQ(common->status, 200);
    EXPECT_EQ(server->stop(), 0);
}

// A site with precompressed siblings and content-hashed names, as the site build makes it.
struct CompressedSite {
    // Declared first because the site path is built from it.
    TempDir dir;
    fs::path site = dir.path() / "site";
    CompressedSite() {
        fs::create_directories(site / "assets");
        writeFile(site / "index.html", "plain index");
        // The three files hold plain labels instead of compressed data, so the body of an answer
        // names the file that was chosen.
        writeFile(site / "index.html.br", "brotli index");
        writeFile(site / "index.html.gz", "gzip index");
        writeFile(site / "reversi.0123456789.wasm", "plain wasm");
        // Has no brotli sibling, so a client that takes only br must get the plain file.
        writeFile(site / "reversi.0123456789.wasm.gz", "gzip wasm");
        writeFile(site / "assets" / "title.0a1b2c3d4e.webp", "webp");
        // Differs from the name above only in the case of its letters, so the two need a file
        // system that tells them apart.
        writeFile(site / "assets" / "title.0A1B2C3D4E.webp", "not hashed: upper case");
        writeFile(site / "app.css", "plain css");
        writeFile(site / "sw.js", "worker");
        // 1000 bytes running through the alphabet over and over, so a range cut one byte too early
        // or late gives other text.
        std::string big(1000, 'x');
        for (int i = 0; i < 1000; ++i)
            big[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
        writeFile(site / "big.bin", big);
    }
};

TEST(InfoServerHostile, PrecompressedSiblingsAndCacheHeaders) {
    CompressedSite fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    struct Case {
        const char* target;
        const char* acceptEncoding;
        const char* body;
        const char* encoding; // "" for none
        const char* type;
        const char* vary;
        const char* cache;
    };
    // 31536000 seconds are 365 days. A name that carries a hash of its content changes with the
    // content, so its copy may be kept that long.
    const char* year = "public, max-age=31536000, immutable";
    // Brotli wins over gzip even when it is named last, q=0 rules a form out, and * allows any.
    // Vary is sent wherever a compressed sibling exists, even if the plain file is the answer, and
    // left out where there is none. The long cache time goes to names with a lower-case hash; all
    // others must be asked for again.
    const Case cases[] = {
        {"/", "gzip, deflate, br", "brotli index", "br", "text/html; charset=utf-8",
         "Accept-Encoding", "no-cache"},
        {"/index.html", "gzip", "gzip index", "gzip", "text/html; charset=utf-8", "Accept-Encoding",
         "no-cache"},
        {"/index.html", "br;q=0, gzip;q=0.5", "gzip index", "gzip", "text/html; charset=utf-8",
         "Accept-Encoding", "no-cache"},
        {"/index.html", "*", "brotli index", "br", "text/html; charset=utf-8", "Accept-Encoding",
         "no-cache"},
        {"/index.html", "", "plain index", "", "text/html; charset=utf-8", "Accept-Encoding",
         "no-cache"},
        {"/index.html", "identity, gzip;q=0", "plain index", "", "text/html; charset=utf-8",
         "Accept-Encoding", "no-cache"},
        {"/reversi.0123456789.wasm", "br, gzip", "gzip wasm", "gzip", "application/wasm",
         "Accept-Encoding", year},
        {"/reversi.0123456789.wasm", "br", "plain wasm", "", "application/wasm", "Accept-Encoding",
         year},
        {"/assets/title.0a1b2c3d4e.webp", "br, gzip", "webp", "", "image/webp", "", year},
        {"/assets/title.0A1B2C3D4E.webp", "br, gzip", "not hashed: upper case", "", "image/webp",
         "", "no-cache"},
        {"/app.css", "br, gzip", "plain css", "", "text/css; charset=utf-8", "", "no-cache"},
        {"/sw.js", "br, gzip", "worker", "", "text/javascript; charset=utf-8", "", "no-cache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.acceptEncoding);
        // An empty entry means that the header is left out, not that it is sent empty.
        std::string ae = *c.acceptEncoding
                             ? std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n"
                             : std::string();
        RawReply res = rawRequest(server.port(), "GET", c.target, ae);
        ASSERT_EQ(res.status, 200);
        EXPECT_EQ(res.body, c.body);
        // Looking up an absent header in the map gives an empty text, so the empty entries check
        // that it was not sent.
        EXPECT_EQ(res.headers["content-encoding"], c.encoding);
        EXPECT_EQ(res.headers["content-type"], c.type);
        EXPECT_EQ(res.headers["vary"], c.vary);
        EXPECT_EQ(res.headers["cache-control"], c.cache);
        EXPECT_EQ(res.headers["x-content-type-options"], "nosniff");
        // Here the policy is compared as a whole, so adding or removing a rule means changing this
        // text too.
        EXPECT_EQ(res.headers["content-security-policy"],
                  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
                  "connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; "
                  "frame-src 'self' https: http://127.0.0.1:* http://localhost:*; "
                  "object-src 'none'; base-uri 'none'");
        // Each form has its own tag, and is revalidated by it.
        RawReply again = rawRequest(server.port(), "GET", c.target,
                                    ae + "If-None-Match: " + res.headers["etag"] + "\r\n");
        EXPECT_EQ(again.status, 304);
        EXPECT_EQ(again.headers["vary"], c.vary);
    }
    // With one shared tag, a cache holding the plain form could be told that its copy is also good
    // for the brotli one.
    EXPECT_NE(rawRequest(server.port(), "GET", "/", "Accept-Encoding: br\r\n").headers["etag"],
              rawRequest(server.port(), "GET", "/").headers["etag"]);
    // The compressed files are not files of their own.
    for (const char* target : {"/index.html.br", "/index.html.gz", "/reversi.0123456789.wasm.gz"})
        EXPECT_EQ(rawRequest(server.port(), "GET", target).status, 404) << target;
}

TEST(InfoServerHostile, OneRangeAtMostAndNeverALargerAnswer) {
    CompressedSite fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string big = readFile(fx.site / "big.bin");
    // 1001 ranges that each cover the whole file; answering them one by one would send about 1001
    // times its size.
    std::string many = "bytes=0-";
    for (int i = 0; i < 1000; ++i)
        many += ",0-";
    struct Case {
        std::string range;
        int status;
        std::string body;
        std::string contentRange;
    };
    // The last byte is 999. A range past the end is clipped, so 990-5000 ends at 999, and -5 means
    // the last five bytes, 995 to 999. A start at 1000 or a suffix of 0 covers nothing and gives
    // 416. Several ranges, a reversed one, one without numbers or one in another unit is ignored,
    // and the whole file is sent with 200.
    const Case cases[] = {
        {"bytes=0-0", 206, big.substr(0, 1), "bytes 0-0/1000"},
        {"bytes=10-19", 206, big.substr(10, 10), "bytes 10-19/1000"},
        {"bytes=990-", 206, big.substr(990), "bytes 990-999/1000"},
        {"bytes=990-5000", 206, big.substr(990), "bytes 990-999/1000"},
        {"bytes=-5", 206, big.substr(995), "bytes 995-999/1000"},
        {"bytes=-5000", 206, big, "bytes 0-999/1000"},
        {"bytes=1000-", 416, "", "bytes */1000"},
        {"bytes=-0", 416, "", "bytes */1000"},
        {many, 200, big, ""},
        {"bytes=0-0,5-5", 200, big, ""},
        {"bytes=5-1", 200, big, ""},
        {"bytes=x-y", 200, big, ""},
        {"items=0-1", 200, big, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.substr(0, 40));
        RawReply res = rawRequest(server.port(), "GET", "/big.bin", "Range: " + c.range + "\r\n");
        EXPECT_EQ(res.status, c.status);
        // The text of a 416 answer is left open; its Content-Range, which gives the size, is still
        // checked.
        if (c.status != 416) {
            EXPECT_EQ(res.body, c.body);
        }
        EXPECT_EQ(res.headers["content-range"], c.contentRange);
    }
    // A range of another copy than this one gets the whole file.
    RawReply old =
        rawRequest(server.port(), "GET", "/big.bin", "Range: bytes=0-0\r\nIf-Range: \"old\"\r\n");
    // If-Range names a tag that this file does not have. A piece of it would not fit the client's
    // copy, so the range must be ignored.
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.body.size(), big.size());
}

TEST(InfoServerHostile, LargeFilesAreStreamedToClientsThatDoNotRead) {
    TempDir dir;
    fs::path site = dir.path() / "site";
    fs::create_directories(site);
    // A sparse 512 MiB file: no disk space, but a server that reads files whole would need
    // the memory for it once per client.
    { std::ofstream out(site / "huge.bin", std::ios::binary); }
    // Growing the file this way only sets its length; no data is written.
    fs::resize_file(site / "huge.bin", 512ull * 1024 * 1024);
    writeFile(site / "index.html", "index");
    ServerProcess server(dir, {"--site", site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    pid_t pid = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Folders in /proc whose names are all digits are processes; the others are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The site path is unique to this test and stands in the server's command line, which is
        // how the right process is found.
        if (readFile(entry.path() / "cmdline").find(site.string()) != std::string::npos)
            pid = std::atoi(name.c_str());
    }
    ASSERT_GT(pid, 0);
    // The first reader asks for 2701 overlapping ranges and the other two for the plain file. None
    // of them reads, so their answers pile up against full socket buffers.
    std::string many = "Range: bytes=0-";
    for (int i = 0; i < 2700; ++i)
        many += ",0-";
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<RawConnection>(server.port()));
        readers.back()->write("GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              (i == 0 ? many + "\r\n" : std::string()) + "\r\n");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Others are still served, and the server holds no file in memory.
    EXPECT_EQ(rawRequest(server.port(), "GET", "/index.html").body, "index");
    // VmHWM is the highest memory use so far, so even a brief peak before this moment counts.
    long peak = rssKiB(pid, "VmHWM:");
    EXPECT_GT(peak, 0);
    // 100 MiB leaves the server ample room, yet is far below the 512 MiB that a single copy of the
    // file would take.
    EXPECT_LT(peak, 100 * 1024) << "peak RSS " << peak << " KiB";
    // And what the clients do read is the whole file's start.
    std::string first = readers[1]->readAll(0.5);
    EXPECT_NE(first.find("Content-Length: 536870912"), std::string::npos);
}

TEST(InfoServerHostile, ALinkSwappedInWhileServingNeverLeadsOutside) {
    TempDir dir;
    fs::path site = dir.path() / "site";
    fs::path outside = dir.path() / "outside";
    fs::create_directories(site / "stage");
    fs::create_directories(outside);
    writeFile(site / "stage" / "file.txt", "inside");
    writeFile(outside / "file.txt", "SECRET-CONTENT");
    ServerProcess server(dir, {"--site", site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    // One thread swaps the folder for a link to the outside folder and back, as fast as it
    // can; the requests meanwhile get the inside file or a 404, never the outside one.
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        fs::path real = dir.path() / "stage-real";
        fs::path link = dir.path() / "stage-link";
        // Link and folder both lie beside the site in the same temporary folder, so each swap is a
        // plain rename.
        fs::create_directory_symlink(outside, link);
        fs::rename(site / "stage", real);
        bool linked = false;
        while (!done) {
            std::error_code ec;
            // In the steady state the first rename of a pass fails, as a link cannot replace a
            // folder nor a folder a link. The second moves the present entry out and the third
            // moves the other one in. Failures are swallowed by ec on purpose. Between the last
            // two the name does not exist, which is where the 404 answers come from.
            fs::rename(linked ? real : link, site / "stage", ec);
            fs::rename(site / "stage", linked ? link : real, ec);
            linked = !linked;
            fs::rename(linked ? link : real, site / "stage", ec);
        }
    });
    int inside = 0;
    int leaked = 0;
    httplib::Client client("127.0.0.1", server.port());
    for (int i = 0; i < 3000; ++i) {
        auto res = client.Get("/stage/file.txt");
        // A request without an answer is skipped; it shows neither the inside nor the outside
        // file.
        if (!res) continue;
        if (res->body == "inside") ++inside;
        if (res->body.find("SECRET") != std::string::npos) ++leaked;
    }
    done = true;
    // The flag must be set before this, or the join would not return. No fatal assertion may stand
    // between the thread's start and this point: leaving with a joinable thread ends the program.
    swapper.join();
    EXPECT_EQ(leaked, 0);
    // Zero leaks would mean little if each request had met a gap, so the real file must have been
    // served at least once.
    EXPECT_GT(inside, 0) << "the swap never showed the real folder";
}

// A site with one large file, sparse: no disk space, but real bytes for every client.
struct LargeFileSite {
    TempDir dir;
    fs::path site = dir.path() / "site";
    explicit LargeFileSite(const std::string& name = "big.bin",
                           std::uintmax_t bytes = 64ull * 1024 * 1024) {
        fs::create_directories(site);
        { std::ofstream out(site / name, std::ios::binary); }
        fs::resize_file(site / name, bytes);
        writeFile(site / "index.html", "index");
    }
};

// The status of the first answer on a connection (0: none yet).
int statusOf(RawConnection& conn, double seconds) {
    std::string line = conn.readUntil("\r\n", seconds);
    return line.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(line.c_str() + 9) : 0;
}

// Asks for /index.html until it is answered 200 (closing connections are let go by the
// server's own loop, so the first try may still meet the last of them); the status seen last.
int freshGetOnceFree(int port) {
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        status = rawRequest(port, "GET", "/index.html").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status;
}

// Clients that fetch a large file and never read it hold a socket and a file each. At the
// open-file limit (its own, or one that descriptors it does not know of fill early) the
// server neither spins nor answers a file that exists "not found": a new client gets an
// answer or waits, and once the clients go everything is answered again and it stops.
TEST(InfoServerHostile, AtItsDescriptorLimitItKeepsAnsweringAndRecovers) {
    struct Case {
        const char* what;
        rlim_t fileLimit;
        int held;    // descriptors it inherits and cannot count
        int clients; // fetching the large file without reading
    };
    const Case cases[] = {
        {"its own open-file limit", 256, 0, 150},
        {"a table filled early by inherited descriptors", 256, 170, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LargeFileSite fx;
        ServerProcess server(fx.dir, {"--site", fx.site.string()}, c.fileLimit, c.held);
        ASSERT_GT(server.port(), 0) << server.log();
        std::vector<std::unique_ptr<RawConnection>> clients;
        for (int i = 0; i < c.clients; ++i) {
            clients.push_back(std::make_unique<RawConnection>(server.port(), 4096));
            ASSERT_TRUE(clients.back()->ok()) << "client " << i;
            clients.back()->write("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        std::map<int, int> seen; // status -> clients; 0: not answered (yet)
        for (auto& client : clients)
            ++seen[statusOf(*client, 1.0)];
        EXPECT_GT(seen[200], 0);
        for (const auto& [status, count] : seen)
            EXPECT_TRUE(status == 0 || status == 200 || status == 503)
                << count << " clients got " << status;
        // A new client is answered: told to come back, or served when an idle connection
        // (one answered 503 above) makes room; never cut off for one that came later.
        int status = rawRequest(server.port(), "GET", "/index.html").status;
        EXPECT_TRUE(status == 200 || status == 503) << status;
        clients.clear();
        EXPECT_EQ(freshGetOnceFree(server.port()), 200);
        EXPECT_EQ(server.stop(), 0) << server.log().substr(0, 2000);
        // Each pause of accepting ends with a freed descriptor, not a retry loop.
        std::string log = server.log();
        std::size_t pauses = 0;
        for (std::size_t at = 0;
             (at = log.find("out of file descriptors", at)) != std::string::npos; ++at)
            ++pauses;
        EXPECT_LE(pauses, static_cast<std::size_t>(c.clients) + 20);
    }
}

// Under an open-file limit of 256 it holds (256 - 64) / 2 = 96 connections (each may hold a
// file too): all 96 stay open, and the 97th makes room by closing the connection that has
// waited longest, a kept-alive one here, not a newer one whose first request is still due.
TEST(InfoServerHostile, AtTheConnectionLimitTheConnectionIdleLongestMakesRoom) {
    TempDir dir;
    ServerProcess server(dir, {}, 256);
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string get = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto stillOpen = [](RawConnection& conn) {
        bool closed = false;
        conn.readAll(0.2, &closed);
        return !closed;
    };
    RawConnection kept(server.port()); // answered once, then idle the longest
    ASSERT_TRUE(kept.write(get));
    ASSERT_EQ(statusOf(kept, 10.0), 200);
    kept.readAll(0.1);
    std::vector<std::unique_ptr<RawConnection>> fresh;
    for (int i = 0; i < 95; ++i) {
        fresh.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(fresh.back()->ok());
    }
    // Its answer means every connection before it was taken: 96 at the limit, none closed.
    ASSERT_TRUE(fresh.back()->write(get));
    ASSERT_EQ(statusOf(*fresh.back(), 10.0), 200);
    EXPECT_TRUE(stillOpen(kept));
    RawConnection last(server.port());
    ASSERT_TRUE(last.write(get));
    EXPECT_EQ(statusOf(last, 10.0), 200);
    EXPECT_FALSE(stillOpen(kept)) << "the connection idle the longest was not the one closed";
    EXPECT_TRUE(stillOpen(*fresh.front()));
}

// SIGTERM and SIGINT end it with status 0 whatever it is doing: idle, in the middle of
// answers it is delaying, sending and reading, or with its descriptor table at its limit
// (its own, or full of descriptors it inherited: nothing of the stop may need one).
TEST(InfoServerHostile, SigtermAndSigintAlwaysStopIt) {
    enum class Load { None, Busy, AtTheDescriptorLimit };
    struct Case {
        const char* what;
        int signal;
        Load load;
        int held = 0; // inherited descriptors, at the limit
    };
    const Case cases[] = {
        {"SIGTERM, idle", SIGTERM, Load::None},
        {"SIGINT, idle", SIGINT, Load::None},
        {"SIGTERM, busy", SIGTERM, Load::Busy},
        {"SIGINT, busy", SIGINT, Load::Busy},
        {"SIGTERM, at the descriptor limit", SIGTERM, Load::AtTheDescriptorLimit},
        {"SIGINT, at the descriptor limit", SIGINT, Load::AtTheDescriptorLimit},
        {"SIGTERM, the table full of inherited descriptors", SIGTERM, Load::AtTheDescriptorLimit,
         170},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LargeFileSite fx;
        writeFile(fx.dir.path() / "slow.json", R"({"delays": {"country": 600}})");
        std::vector<std::string> flags{"--site", fx.site.string(), "--scenario",
                                       (fx.dir.path() / "slow.json").string()};
        const bool limited = c.load == Load::AtTheDescriptorLimit;
        ServerProcess server(fx.dir, flags, limited ? 256 : 0, c.held);
        ASSERT_GT(server.port(), 0) << server.log();
        std::vector<std::unique_ptr<RawConnection>> clients;
        auto fetch = [&](const std::string& target) {
            clients.push_back(std::make_unique<RawConnection>(server.port(), 4096));
            clients.back()->write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        };
        if (c.load == Load::Busy) {
            // Delayed answers, large files not read, requests half sent.
            for (int i = 0; i < 20; ++i)
                fetch(i % 2 ? "/big.bin" : kIpCheck);
            for (int i = 0; i < 10; ++i) {
                clients.push_back(std::make_unique<RawConnection>(server.port()));
                clients.back()->write("GET /index.html HTTP/1.1\r\nHo");
            }
            EXPECT_EQ(statusOf(*clients[1], 10.0), 200);
        }
        if (limited) {
            // Once the others hold what they hold, one more client.
            for (int i = 0; i < (c.held ? 60 : 150); ++i)
                fetch("/big.bin");
            for (auto& client : clients)
                statusOf(*client, 0.2);
            fetch("/index.html");
            statusOf(*clients.back(), 0.5);
        }
        EXPECT_EQ(server.stop(c.signal), 0) << server.log().substr(0, 2000);
    }
}

// Pipelined requests followed by the end of the client's sending side (as `nc -N` sends
// them) are all answered, in order, up to the requests a connection is allowed.
TEST(InfoServerHostile, PipelinedRequestsBeforeAHalfCloseAreAllAnswered) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    for (int n : {2, 10, 50, 1000}) {
        SCOPED_TRACE(std::to_string(n) + " requests");
        std::string requests;
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            const bool country = i % 3 != 1;
            requests += "GET " + (country ? kIpCheck : std::string("/nothing")) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            expected.push_back(country ? 200 : 404);
        }
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn.write(requests));
        shutdown(conn.fd(), SHUT_WR);
        bool closed = false;
        std::string answers = conn.readAll(30.0, &closed);
        EXPECT_EQ(statuses(answers), expected);
        EXPECT_TRUE(closed) << "the connection stayed open after the last answer";
    }
}

// A large scenario answer is one buffer shared by every client that is sent it: clients
// that do not read cost the server no copy each, and others are answered meanwhile.
TEST(InfoServerHostile, ALargeScenarioAnswerIsSharedNotCopiedPerClient) {
    TempDir dir;
    const long size = 64l * 1024 * 1024;
    auto server = startWith(dir, R"({"bodyBytes": {"commonInfo": 67108864}})");
    ASSERT_GT(server->port(), 0) << server->log();
    const long base = rssKiB(server->pid(), "VmHWM:");
    ASSERT_GT(base, 0);
    const std::string form = "Mode=CommonInfo";
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<RawConnection>(server->port(), 4096));
        clients.back()->write("POST " + kGetData +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form);
    }
    for (auto& client : clients) {
        std::string head = client->readUntil("\r\n\r\n", 10.0);
        EXPECT_NE(head.find("Content-Length: 67108864"), std::string::npos) << head;
    }
    EXPECT_EQ(rawRequest(server->port(), "GET", kIpCheck).body, "JP");
    const long grown = (rssKiB(server->pid(), "VmHWM:") - base) * 1024;
    // One copy and change, where a copy per client would be ten.
    EXPECT_LT(grown, 3 * size) << "peak RSS grew " << grown / (1024 * 1024) << " MiB";
    // And what is sent is the whole answer.
    clients.front().reset();
    RawConnection reader(server->port());
    reader.write("POST " + kGetData +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n\r\n" + form);
    std::string all = reader.readAll(30.0);
    std::size_t end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(static_cast<long>(all.size() - end - 4), size);
}

// A site file goes out whole as it was when opened, or not at all: one that grows, shrinks
// or is rewritten while it is sent (a deploy copying it in place) is cut off before its
// last byte, never completed as a whole-looking answer; asked again, it is sent whole.
TEST(InfoServerHostile, AFileThatChangesWhileSentIsCutOffNeverCompleted) {
    const std::string name = "reversi.0123456789.wasm";
    const std::uintmax_t bytes = 32ull * 1024 * 1024;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::uintmax_t after; // the file's size after the change
    };
    const Case cases[] = {
        {"grows",
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
         },
         bytes + (1 << 20)},
        {"is rewritten in place",
         [](const fs::path& f) {
             std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(0);
             out << "changed";
         },
         bytes},
        {"shrinks", [](const fs::path& f) { fs::resize_file(f, 1 << 20); }, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LargeFileSite fx(name, bytes);
        ServerProcess server(fx.dir, {"--site", fx.site.string()});
        ASSERT_GT(server.port(), 0) << server.log();
        RawConnection conn(server.port(), 4096);
        ASSERT_TRUE(conn.write("GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        std::string head = conn.readUntil("\r\n\r\n", 10.0);
        ASSERT_NE(head.find("Content-Length: " + std::to_string(bytes)), std::string::npos) << head;
        // The clock's tick between the file's making and its change (mtime is coarse).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change(fx.site / name);
        bool closed = false;
        std::string rest = conn.readAll(60.0, &closed);
        const std::size_t body = head.size() - head.find("\r\n\r\n") - 4 + rest.size();
        EXPECT_TRUE(closed);
        EXPECT_LT(body, bytes) << "a changed file was answered whole";
        // Asked again, the file as it now is goes out whole.
        RawConnection again(server.port());
        again.write("GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        std::string whole = again.readAll(60.0);
        std::size_t end = whole.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(whole.substr(0, end).find("Content-Length: " + std::to_string(c.after)),
                  std::string::npos);
        EXPECT_EQ(whole.size() - end - 4, c.after);
    }
}

// Error answers are never kept: not a missing hashed file, not a range past its end.
TEST(InfoServerHostile, ErrorAnswersAreNeverCached) {
    CompressedSite fx;
    ServerProcess server(fx.dir, {"--site", fx.site.string()});
    ASSERT_GT(server.port(), 0) << server.log();
    struct Case {
        const char* target;
        const char* headers;
        int status;
    };
    const Case cases[] = {
        {"/reversi.fedcba9876.wasm", "", 404},
        {"/assets/missing.0a1b2c3d4e.webp", "", 404},
        {"/assets/title.0a1b2c3d4e.webp", "Range: bytes=5000-\r\n", 416},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RawReply res = rawRequest(server.port(), "GET", c.target, c.headers);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.headers["cache-control"], "no-store");
    }
}

// --- Limits at their edge, deadlines from where they start -----------------------------------

// A GET of the country question whose request line and headers, closing blank line included,
// are exactly `bytes` long, padded in one header.
std::string headBlockOfSize(std::size_t bytes) {
    const std::string start = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(bytes - start.size() - end.size(), 'p') + end;
}

// A GET of the country question with exactly `lines` header lines (Host among them).
std::string requestWithHeaderLines(std::size_t lines) {
    std::string r = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (std::size_t i = 1; i < lines; ++i)
        r += "X-Line-" + std::to_string(i) + ": 1\r\n";
    return r + "\r\n";
}

// A GET of the country question whose request target is exactly `bytes` long.
std::string requestWithTargetOfSize(std::size_t bytes) {
    const std::string start = kIpCheck + "?pad=";
    return "GET " + start + std::string(bytes - start.size(), 'q') +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A common-information form of exactly `bytes`, sent with a length or in chunks.
std::string formOfSize(std::size_t bytes, bool chunked) {
    const std::string start = "Mode=CommonInfo&pad=";
    std::string form = start + std::string(bytes - start.size(), 'f');
    std::string head = "POST " + kGetData +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\n";
    if (!chunked) return head + "Content-Length: " + std::to_string(bytes) + "\r\n\r\n" + form;
    std::string body;
    for (std::size_t at = 0; at < form.size(); at += 4096) {
        std::string part = form.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", part.size());
        body += std::string(size) + "\r\n" + part + "\r\n";
    }
    return head + "Transfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n";
}

// Reads until one whole answer (headers and Content-Length bytes) is in, or 10 s pass.
std::string readAnswer(RawConnection& c) {
    std::string data;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t cl = data.find("Content-Length: ");
            std::size_t length =
                cl != std::string::npos && cl < end ? std::stoul(data.substr(cl + 16)) : 0;
            if (data.size() >= end + 4 + length) break;
        }
        bool closed = false;
        data += c.readAll(0.05, &closed);
        if (closed) break;
    }
    return data;
}

// True while the server keeps `c` open (nothing to read, no end seen).
bool stillOpen(RawConnection& c) {
    char byte;
    ssize_t n = recv(c.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Every size and count bound of a request at the bound less one, at the bound and one past it:
// what lies on a bound is taken, one more is refused with its own status.
TEST(InfoServerEdges, EachRequestBoundTakesItsValueAndRefusesOneMore) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::size_t head = 16 * 1024, lines = 100, target = 8192, body = 64 * 1024;
    struct Case {
        std::string what;
        std::string request;
        int status;
    };
    std::vector<Case> cases;
    for (std::size_t n : {head - 1, head, head + 1})
        cases.push_back({"header block of " + std::to_string(n) + " bytes", headBlockOfSize(n),
                         n <= head ? 200 : 431});
    for (std::size_t n : {lines - 1, lines, lines + 1})
        cases.push_back({std::to_string(n) + " header lines", requestWithHeaderLines(n),
                         n <= lines ? 200 : 431});
    for (std::size_t n : {target - 1, target, target + 1})
        cases.push_back({"target of " + std::to_string(n) + " bytes", requestWithTargetOfSize(n),
                         n <= target ? 200 : 414});
    for (bool chunked : {false, true})
        for (std::size_t n : {body - 1, body, body + 1})
            cases.push_back(
                {std::string(chunked ? "chunked " : "") + "body of " + std::to_string(n) + " bytes",
                 formOfSize(n, chunked), n <= body ? 200 : 413});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn.write(c.request));
        bool closed = false;
        std::string answer = c.status == 200 ? readAnswer(conn) : conn.readAll(10.0, &closed);
        if (c.status == 200) closed = !stillOpen(conn);
        std::vector<int> got = statuses(answer);
        ASSERT_FALSE(got.empty()) << answer.substr(0, 200);
        EXPECT_EQ(got[0], c.status);
        // A refused request ends its connection; a taken one keeps it for the next.
        EXPECT_EQ(closed, c.status != 200);
        if (c.status == 200) {
            EXPECT_TRUE(answer.find("JP") != std::string::npos ||
                        answer.find("iPhoneSize") != std::string::npos)
                << answer.substr(0, 300);
        }
    }
}

// Requests on one connection: the last one a connection takes is answered with
// "Connection: close", and nothing after it is read.
TEST(InfoServerEdges, AConnectionTakesItsRequestCountAndNoMore) {
    TempDir dir;
    ServerProcess server(dir, {});
    ASSERT_GT(server.port(), 0) << server.log();
    const int limit = 1000;
    const std::string get = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int n : {limit - 1, limit, limit + 1}) {
        SCOPED_TRACE(std::to_string(n) + " pipelined requests");
        RawConnection conn(server.port());
        ASSERT_TRUE(conn.ok());
        std::string all;
        for (int i = 0; i < n; ++i)
            all += get;
        ASSERT_TRUE(conn.write(all));
        bool closed = false;
        std::string answer = conn.readAll(n < limit ? 3.0 : 15.0, &closed);
        EXPECT_EQ(statuses(answer).size(), static_cast<std::size_t>(std::min(n, limit)));
        const std::size_t last = answer.rfind("HTTP/1.1 ");
        ASSERT_NE(last, std::string::npos);
        const bool lastCloses = answer.find("Connection: close", last) != std::string::npos;
        EXPECT_EQ(lastCloses, n >= limit);
        EXPECT_EQ(closed, n >= limit);
    }
}

// Connections held at once, the new one's own among them: up to the bound every new one is
// served and no other is closed; past it the connection idle the longest makes room, and only
// when every one is busy is the new one refused with 503.
TEST(InfoServerEdges, TheConnectionBoundMakesRoomAndRefusesOnlyWhenAllAreBusy) {
    const int limit = 6;
    TempDir dir;
    writeFile(dir.path() / "slow.json", R"({"delays": {"commonInfo": 30}})");
    ServerProcess server(dir, {"--scenario", (dir.path() / "slow.json").string(),
                               "--max-connections", std::to_string(limit)});
    ASSERT_GT(server.port(), 0) << server.log();
    const int port = server.port();
    std::vector<std::unique_ptr<RawConnection>> busy, idle;
    auto hold = [&](std::vector<std::unique_ptr<RawConnection>>& into, int count, bool ask) {
        for (int i = 0; i < count; ++i) {
            into.push_back(std::make_unique<RawConnection>(port));
            ASSERT_TRUE(into.back()->ok());
            if (ask) {
                ASSERT_TRUE(into.back()->write(formOfSize(40, false)));
            }
        }
        // Taken in by the server before the next one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    struct Step {
        int addBusy, addIdle, status;
    };
    // Held before the new request: 4 busy; 5 busy; 5 busy and 1 idle; 6 busy.
    for (const Step& step :
         {Step{limit - 2, 0, 200}, Step{1, 0, 200}, Step{0, 1, 200}, Step{1, 0, 503}}) {
        hold(busy, step.addBusy, true);
        hold(idle, step.addIdle, false);
        SCOPED_TRACE(std::to_string(busy.size()) + " busy, " + std::to_string(idle.size()) +
                     " idle");
        RawReply reply = rawRequest(port, "GET", kIpCheck);
        EXPECT_EQ(reply.status, step.status);
        if (step.status == 200) {
            EXPECT_EQ(reply.body, "JP");
        }
        for (auto& c : busy)
            EXPECT_TRUE(stillOpen(*c)) << "a busy connection was closed";
        if (busy.size() + idle.size() == static_cast<std::size_t>(limit)) {
            // The idle one made room for the new request.
            for (auto& c : idle) {
                bool closed = false;
                c->readAll(2.0, &closed);
                EXPECT_TRUE(closed) << "the idle connection was kept past the bound";
            }
            idle.clear();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    busy.clear();
    EXPECT_EQ(server.stop(), 0);

    // Idle connections only: at the bound with the new one, none goes; one past, the oldest.
    TempDir dir2;
    ServerProcess open(dir2, {"--max-connections", std::to_string(limit)});
    ASSERT_GT(open.port(), 0) << open.log();
    for (int held : {limit - 1, limit}) {
        SCOPED_TRACE(std::to_string(held) + " idle");
        std::vector<std::unique_ptr<RawConnection>> waiting;
        for (int i = 0; i < held; ++i) {
            waiting.push_back(std::make_unique<RawConnection>(open.port()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(rawRequest(open.port(), "GET", kIpCheck).status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < held; ++i) {
            const bool shouldGo = held == limit && i == 0;
            EXPECT_EQ(!stillOpen(*waiting[static_cast<std::size_t>(i)]), shouldGo)
                << "idle connection " << i;
        }
        waiting.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// Each deadline of a connection, started the late way (on a kept-alive connection after an
// answer, by a first byte that comes late, by a reader or a writer that keeps trickling): it
// is not cut before its time, and not kept past it. The deadlines differ from one another, so
// a deadline taken from the wrong one, started at the wrong moment or renewed by what should
// not renew it lands outside its window. All cases run at once on one server.
TEST(InfoServerEdges, EveryDeadlineRunsFromWhereItStarts) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const double idle = 3, header = 6, body = 2.5, stall = 2;
    // How late a server on a busy machine may close past its deadline.
    const double slack = 2.4;
    TempDir dir;
    fs::path site = dir.path() / "site";
    fs::create_directories(site);
    const std::uintmax_t bigBytes = 24ull * 1024 * 1024;
    { std::ofstream out(site / "big.bin", std::ios::binary); }
    fs::resize_file(site / "big.bin", bigBytes);
    ServerProcess server(dir, {"--site", site.string(), "--idle-timeout", std::to_string(idle),
                               "--header-timeout", std::to_string(header), "--body-timeout",
                               std::to_string(body), "--write-timeout", std::to_string(stall)});
    ASSERT_GT(server.port(), 0) << server.log();
    const int port = server.port();
    const std::string get = "GET " + kIpCheck + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string answer1 = "HTTP/1.1 200";

    // Reads one answer to the country question (ends with its body "JP").
    auto readOneAnswer = [](RawConnection& c) {
        std::string data;
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until && data.find("\r\n\r\nJP") == std::string::npos) {
            std::string more = c.readAll(0.1);
            data += more;
        }
        return data;
    };
    // Waits until the server closes `c`, reading what comes; seconds since `from`, or -1.
    auto closedAfter = [](RawConnection& c, Clock::time_point from, double bound) {
        bool closed = false;
        c.readAll(bound, &closed);
        return closed ? Seconds(Clock::now() - from).count() : -1.0;
    };
    // Writes `text` a byte at a time over `seconds`; false once the server has cut it off.
    auto trickle = [](RawConnection& c, const std::string& text, double seconds) {
        const auto step = Seconds(seconds / static_cast<double>(text.size()));
        for (char ch : text) {
            if (!c.write(std::string(1, ch))) return false;
            std::this_thread::sleep_for(step);
        }
        return true;
    };

    struct Outcome {
        std::string what;
        bool answered = false; // for the cases that must be served
        double closedAt = -2;  // for the cases that must be cut: seconds from the start
        double earliest = 0, latest = 0;
    };
    std::vector<std::function<Outcome()>> cases;

    // A kept-alive connection waits its idle time for the next request, and no longer.
    cases.push_back([&] {
        Outcome o{"a second request after a pause shorter than the idle time"};
        RawConnection c(port);
        c.write(get);
        readOneAnswer(c);
        std::this_thread::sleep_for(Seconds(idle - 1.2));
        c.write(get);
        o.answered = readOneAnswer(c).rfind(answer1, 0) == 0;
        return o;
    });
    cases.push_back([&] {
        Outcome o{"a kept-alive connection that stays idle", false, -1, idle - 0.3, idle + slack};
        RawConnection c(port);
        c.write(get);
        readOneAnswer(c);
        o.closedAt = closedAfter(c, Clock::now(), idle + slack + 3);
        return o;
    });
    // The header time runs from the next request's first byte, not from the last answer.
    cases.push_back([&] {
        Outcome o{"a second request that trickles in after a pause"};
        RawConnection c(port);
        c.write(get);
        readOneAnswer(c);
        std::this_thread::sleep_for(Seconds(idle - 1));
        // Ends well past the idle time after the answer, well within the header time.
        if (trickle(c, get, header - 3)) o.answered = readOneAnswer(c).rfind(answer1, 0) == 0;
        return o;
    });
    cases.push_back([&] {
        Outcome o{"a second request that never ends", false, -1, header - 0.3, header + slack};
        RawConnection c(port);
        c.write(get);
        readOneAnswer(c);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto first = Clock::now();
        std::thread writer([&] { trickle(c, std::string(400, 'X'), 40); });
        o.closedAt = closedAfter(c, first, header + slack + 3);
        c.write(""); // the writer notices the cut at its next byte
        shutdown(c.fd(), SHUT_RDWR);
        writer.join();
        return o;
    });
    // A new connection brings its first byte within the shorter of idle and header time.
    cases.push_back([&] {
        Outcome o{"a new connection that sends nothing", false, -1, std::min(idle, header) - 0.3,
                  std::min(idle, header) + slack};
        auto start = Clock::now();
        RawConnection c(port);
        o.closedAt = closedAfter(c, start, idle + slack + 3);
        return o;
    });
    // The body time runs from the end of the headers; its bytes do not renew it.
    cases.push_back([&] {
        Outcome o{"a body that trickles within the body time"};
        RawConnection c(port);
        const std::string form = "Mode=CommonInfo";
        c.write("POST " + kGetData +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(form.size()) + "\r\n\r\n");
        if (trickle(c, form, body - 1.2)) {
            bool closed = false;
            o.answered = statuses(c.readAll(5, &closed)) == std::vector<int>{200};
        }
        return o;
    });
    cases.push_back([&] {
        Outcome o{"a body that trickles past the body time", false, -1, body - 0.3, body + slack};
        RawConnection c(port);
        c.write("POST " + kGetData +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 400\r\n\r\n");
        auto end = Clock::now();
        std::thread writer([&] { trickle(c, std::string(400, 'b'), 40); });
        o.closedAt = closedAfter(c, end, body + slack + 3);
        shutdown(c.fd(), SHUT_RDWR);
        writer.join();
        return o;
    });
    // The stall time ends a reader that takes nothing, and each write that goes out renews it.
    cases.push_back([&] {
        Outcome o{"a reader that keeps reading slowly, longer than the stall time"};
        RawConnection c(port);
        c.write("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        std::uintmax_t got = 0;
        auto until = Clock::now() + std::chrono::seconds(60);
        bool closed = false;
        char buf[256 * 1024];
        while (!closed && Clock::now() < until) {
            // Less than the stall time between reads, a little each time.
            std::this_thread::sleep_for(Seconds(stall / 5));
            for (int i = 0; i < 8; ++i) {
                ssize_t n = recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) got += static_cast<std::uintmax_t>(n);
                if (n == 0) closed = true;
                if (n <= 0) break;
            }
        }
        o.answered = closed && got > bigBytes;
        return o;
    });
    cases.push_back([&] {
        Outcome o{"a reader that stops taking the answer"};
        RawConnection c(port);
        c.write("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::this_thread::sleep_for(Seconds(stall + slack));
        bool closed = false;
        std::string rest = c.readAll(20, &closed);
        // Cut off: the connection ended before the whole file went out.
        o.answered = closed && rest.size() < bigBytes;
        return o;
    });

    std::vector<Outcome> outcomes(cases.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < cases.size(); ++i)
            threads.emplace_back([&, i] { outcomes[i] = cases[i](); });
        for (auto& t : threads)
            t.join();
    }
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.what);
        if (o.closedAt == -2) {
            EXPECT_TRUE(o.answered);
        } else {
            EXPECT_GE(o.closedAt, o.earliest) << "cut early (-1: never closed)";
            EXPECT_LE(o.closedAt, o.latest) << "kept past its time";
        }
    }
    // The server is still answering, and stops on request.
    EXPECT_EQ(rawRequest(port, "GET", kIpCheck).status, 200);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace

#endif // REVERSI_INFO_SERVER
