/*
 * Runs the game as a child process and turns each call into one command line written to its stdin
 * and one answer line read from its stdout. The query helpers and key presses go through send(),
 * sendLine() and sendRaw() in turn, so commands and answers alternate strictly and share the pipes
 * and buffer_. Nothing is cached: each query asks the game again. The child is reaped once, by
 * quit() or by the destructor, and pid_ becomes -1 when that is done.
 */
#include "e2e/GameProcess.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {
// Far longer than any command takes, even in the sanitizer build.
constexpr int kAnswerWaitMs = 90 * 1000;
} // namespace

std::string makeTempDir() {
    std::string tmpl = "/tmp/reversi-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

Child spawnWithPipes(const std::vector<std::string>& args, const std::vector<std::string>* env) {
    // posix_spawn takes non-const char pointers, hence the copies. argv and envp point into these
    // strings, so neither vector may change once the pointers are taken.
    std::vector<std::string> a = args, e = env ? *env : std::vector<std::string>();
    std::vector<char*> argv, envp;
    for (auto& v : a)
        argv.push_back(v.data());
    argv.push_back(nullptr);
    for (auto& v : e)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
    // The child must not keep our ends: with its own copy of the write end it would never see end
    // of input when we close ours.
    posix_spawn_file_actions_addclose(&fa, toChild[1]);
    posix_spawn_file_actions_addclose(&fa, fromChild[0]);
    // The game's log goes to stderr; keep it out of the test output unless asked for.
    if (!std::getenv("REVERSI_E2E_STDERR"))
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Child child;
    int rc =
        posix_spawn(&child.pid, argv[0], &fa, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    // Our copies of the child's ends go too; while we held fromChild[1], reading would never
    // report end of output after the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    // posix_spawn returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    child.in = toChild[1];
    child.out = fromChild[0];
    signal(SIGPIPE, SIG_IGN);
    return child;
}

// Pass the same buffer on every call for one fd, since a read may bring part of a line or several.
// With "ab" buffered and "c\nde" read, it returns "abc" and leaves "de" for the next call.
std::optional<std::string> readLine(int fd, std::string& buffer, int waitMs, bool* timedOut) {
    for (;;) {
        auto nl = buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        // The wait starts anew after each chunk of bytes or interrupting signal.
        int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (timedOut) *timedOut = ready == 0;
        if (ready == 0) return std::nullopt;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        // Zero is end of output, negative an error; an unfinished last line stays in buffer and is
        // not returned.
        if (n <= 0) return std::nullopt;
        buffer.append(buf, static_cast<std::size_t>(n));
    }
}

GameProcess::GameProcess(std::vector<std::string> flags) {
    bool hasDataDir = false;
    for (auto& f : flags)
        hasDataDir |= (f == "--data-dir");
    if (!hasDataDir) {
        dataDir_ = makeTempDir();
        ownDataDir_ = true;
        flags.push_back("--data-dir");
        flags.push_back(dataDir_);
    } else {
        // A folder named by the caller is only remembered, not owned, so the destructor leaves it
        // in place. If the flag is repeated, the last value counts.
        for (std::size_t i = 0; i + 1 < flags.size(); ++i)
            if (flags[i] == "--data-dir") dataDir_ = flags[i + 1];
    }
    // REVERSI_E2E_BINARY runs the same test against another build (an older one, to compare).
    const char* binary = std::getenv("REVERSI_E2E_BINARY");
    std::vector<std::string> args = {binary && *binary ? binary : REVERSI_BINARY, "--headless"};
    args.insert(args.end(), flags.begin(), flags.end());
    Child child = spawnWithPipes(args);
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
}

GameProcess::~GameProcess() {
    if (pid_ > 0 && exitCode_ < 0) {
        if (in_ >= 0) close(in_);
        in_ = -1;
        int status = 0;
        // End of input quits the game; give it a moment, then make sure.
        for (int i = 0; i < 200; ++i) {
            // WNOHANG returns 0 while the game still runs; 200 rounds of 10 ms give it about two
            // seconds before SIGKILL.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (ownDataDir_) {
        // The error_code overloads keep a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
        // An iOS run keeps its cache beside the data folder.
        std::filesystem::remove_all(std::filesystem::path(dataDir_).parent_path() / "Library", ec);
    }
}

std::string GameProcess::sendRaw(const std::string& line) {
    std::string l = line + "\n";
    const char* p = l.data();
    std::size_t left = l.size();
    // A pipe may accept only part of a long command, so the rest is written in further rounds.
    while (left > 0) {
        ssize_t n = write(in_, p, left);
        if (n <= 0) return R"({"error":"eof","ok":false})";
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A game that stops answering fails the test instead of hanging it.
    bool timedOut = false;
    std::optional<std::string> answer = readLine(out_, buffer_, kAnswerWaitMs, &timedOut);
    if (!answer)
        return timedOut ? R"({"error":"no answer","ok":false})" : R"({"error":"eof","ok":false})";
    return *answer;
}

nlohmann::json GameProcess::sendLine(const std::string& line) {
    std::string answer = sendRaw(line);
    // With exceptions off, malformed text gives a discarded value, which becomes an ordinary
    // failed answer quoting the text.
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (j.is_discarded()) return {{"ok", false}, {"error", "bad answer: " + answer}};
    return j;
}

nlohmann::json GameProcess::send(const nlohmann::json& cmd) {
    return sendLine(cmd.dump());
}

double GameProcess::advance(double seconds) {
    auto a = send({{"cmd", "advance"}, {"seconds", seconds}});
    // An answer without a time, such as a failed one, gives -1, which waitFor() takes as the sign
    // to stop.
    return a.value("time", -1.0);
}

nlohmann::json GameProcess::tap(const std::string& name) {
    return send({{"cmd", "tap"}, {"name", name}});
}

nlohmann::json GameProcess::scene() {
    // A failed answer has no "objects", so this gives null, and the loops over scene() then run
    // zero times.
    return send({{"cmd", "scene"}})["objects"];
}

nlohmann::json GameProcess::object(const std::string& name) {
    for (auto& o : scene())
        if (o["name"] == name) return o;
    return nullptr;
}

nlohmann::json GameProcess::objectPath(const std::string& path) {
    for (auto& o : scene())
        if (o["path"] == path) return o;
    return nullptr;
}

nlohmann::json GameProcess::state() {
    return send({{"cmd", "state"}})["state"];
}

nlohmann::json GameProcess::store() {
    // Both maps come from one answer, so they show the same moment.
    auto a = send({{"cmd", "store"}});
    return {{"ints", a["ints"]}, {"texts", a["texts"]}};
}

std::vector<std::string> GameProcess::log() {
    auto a = send({{"cmd", "log"}});
    std::vector<std::string> out;
    for (auto& l : a["lines"])
        out.push_back(l.get<std::string>());
    return out;
}

nlohmann::json GameProcess::calls() {
    return send({{"cmd", "calls"}})["calls"];
}

std::vector<nlohmann::json> GameProcess::callsOf(const std::string& type) {
    std::vector<nlohmann::json> out;
    for (auto& c : calls())
        if (c["type"] == type) out.push_back(c);
    return out;
}

std::string GameProcess::focusedName() {
    for (const auto& o : scene())
        if (o.value("focused", false)) return o["name"];
    return "";
}

void GameProcess::press(const std::string& key, double seconds) {
    nlohmann::json answer = send({{"cmd", "key"}, {"key", key}});
    // EXPECT records a refused key but does not stop the test; time still advances.
    EXPECT_EQ(answer["ok"], true) << key << ": " << answer.dump();
    advance(seconds);
}

std::string GameProcess::firstOfferedCell() {
    for (const nlohmann::json& o : scene()) {
        const std::string name = o.value("name", "");
        if (name.rfind("Box", 0) == 0 && o["collider"] == true && o["active"] == true) return name;
    }
    return "";
}

bool GameProcess::hasLogLine(const std::string& line) {
    // The whole line must match; a part of it is not enough.
    for (auto& l : log())
        if (l == line) return true;
    return false;
}

int GameProcess::quit() {
    send({{"cmd", "quit"}});
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // 128 stands for an end by any signal. A non-negative exitCode_ and pid_ at -1 make the
    // destructor skip its own wait.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return exitCode_;
}

} // namespace e2e
