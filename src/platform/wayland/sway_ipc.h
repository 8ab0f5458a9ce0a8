#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik::sway {

// The message types of sway's IPC (i3's, with sway's additions).
enum class Message : std::uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
    getSeats = 101,
};

// One event of a subscription: its type (without the event bit) and its payload.
struct Event {
    std::uint32_t type = 0;
    nlohmann::json payload;
};

// The outcome of one command of a RUN_COMMAND request.
struct CommandResult {
    bool success = false;
    std::string error;
};

// One connection to sway's IPC socket, closed with the object. Requests may come from any thread;
// one at a time goes over the socket.
class Ipc {
  public:
    // SWAYSOCK, else the socket sway makes for this user in XDG_RUNTIME_DIR
    // (sway-ipc.<uid>.<pid>.sock) whose process still runs; empty when there is none.
    static std::string socketPath();

    explicit Ipc(const std::string& path = socketPath());
    ~Ipc();
    Ipc(const Ipc&) = delete;
    Ipc& operator=(const Ipc&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    int fd() const { return fd_; }

    // Sends a message and waits up to `timeoutMs` for its reply; nothing on a broken connection
    // or a reply that is not JSON. Events that arrive meanwhile are kept for readEvent().
    std::optional<nlohmann::json> request(Message type, std::string_view payload = {}, int timeoutMs = 2000);
    // Runs sway commands (separated by ',' or ';'); one result per command, none when the
    // connection failed.
    std::vector<CommandResult> command(const std::string& commands, int timeoutMs = 2000);
    // Subscribes to events ("window", "workspace", "output", ...); false when sway refused.
    bool subscribe(const std::vector<std::string>& events);
    // The next event, waiting up to `timeoutMs` (0: only what has arrived); nothing on a time-out
    // or a broken connection (see ok()).
    std::optional<Event> readEvent(int timeoutMs);

  private:
    struct Frame {
        std::uint32_t type = 0;
        std::string payload;
    };
    bool send(Message type, std::string_view payload);
    std::optional<Frame> readFrame(int timeoutMs);
    void fail(const std::string& why);

    std::mutex mutex_;
    int fd_ = -1;
    std::string error_;
    std::vector<Event> pending_;  // events read while waiting for a reply
};

// A text as a sway command argument: quoted, with quotes and backslashes escaped.
std::string quoted(std::string_view text);

}  // namespace zendrik::sway
