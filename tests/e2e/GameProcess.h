#pragma once
// Drives the real game binary headless through the automation protocol: one JSON command a
// line on its stdin, one JSON answer a line on its stdout.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class GameProcess {
  public:
    // Starts `reversi --headless` with the given extra flags. A fresh temporary data folder is
    // used unless the flags name one (--data-dir).
    explicit GameProcess(std::vector<std::string> flags = {});
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Sends one command and returns its answer (a JSON object; {"ok":false,"error":"eof"} if the
    // game ended).
    nlohmann::json send(const nlohmann::json& cmd);
    nlohmann::json sendLine(const std::string& line);
    // The answer line as the game wrote it (without its newline), byte for byte.
    std::string sendRaw(const std::string& line);

    // Conveniences over send().
    double advance(double seconds);
    nlohmann::json tap(const std::string& name); // the whole answer
    nlohmann::json scene();                      // the "objects" array
    nlohmann::json
    object(const std::string& name); // first object of that name in the scene, or null
    nlohmann::json objectPath(const std::string& path);
    nlohmann::json state(); // the "state" object
    nlohmann::json store(); // {"ints":..,"texts":..}
    std::vector<std::string> log();
    nlohmann::json calls();
    // The recorded platform calls of one type ("share", "openURL" ...), in order.
    std::vector<nlohmann::json> callsOf(const std::string& type);
    bool hasLogLine(const std::string& line);
    // The first board cell that takes a touch now (a legal move on the player's turn), or "".
    std::string firstOfferedCell();
    // The name of the object the keyboard focus is on, or "".
    std::string focusedName();
    // Presses a key (the protocol's "key" command) and lets `seconds` of game time pass.
    void press(const std::string& key, double seconds = 0.05);
    // Sends quit and waits for the exit code.
    int quit();
    const std::string& dataDir() const { return dataDir_; }

  private:
    int pid_ = -1;
    int in_ = -1;  // we write to the game's stdin
    int out_ = -1; // we read the game's stdout
    std::string buffer_;
    std::string dataDir_;
    bool ownDataDir_ = false;
    int exitCode_ = -1;
};

// A new empty folder under /tmp, removed by the caller (or left for inspection).
std::string makeTempDir();

// A child process whose stdin and stdout are pipes to us; its stderr goes to /dev/null
// unless REVERSI_E2E_STDERR is set. SIGPIPE is ignored from then on, so a child that ended
// turns our writes into errors instead of killing the test.
struct Child {
    int pid = -1;
    int in = -1;  // we write to the child's stdin
    int out = -1; // we read the child's stdout
};
// Starts args[0] with the arguments; `env` null means our own environment. Throws when it
// cannot start.
Child spawnWithPipes(const std::vector<std::string>& args,
                     const std::vector<std::string>* env = nullptr);
// The next line the child writes on `fd` (without its newline), reading into `buffer` what
// comes after it; nothing at end of output, or after `waitMs` without a whole line (then
// *timedOut, if given, is set).
std::optional<std::string> readLine(int fd, std::string& buffer, int waitMs,
                                    bool* timedOut = nullptr);

} // namespace e2e
