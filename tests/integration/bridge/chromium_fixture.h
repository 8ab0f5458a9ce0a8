/*
 * Runs a browser as a child process, steered by JSON messages over two pipes, and serves its pages
 * from a thread of the test process. A test makes the PageServer first, because url() needs the
 * port chosen in its constructor, then a Browser, and opens pages through call(). evaluate() and
 * extensionWorker() are built on call(), which matches answers to requests by id. The read buffer
 * and the id counter have no lock, so a Browser is for one thread at a time. waitFor() polls for
 * whatever the browser does in its own time.
 */
#pragma once

// Headless Chromium with the companion extension, driven over the DevTools protocol on pipes, and
// a page server on 127.0.0.1: shared by the end-to-end test and the benchmark.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_io.h"

namespace zendrik::bridgetest {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A one-pixel PNG, served as every page's icon.
inline const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                     0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                     0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                     0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                     0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                                     0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Title and body go in unescaped, so markup in them becomes part of the page and a stray "<" would
// too.
inline std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
           "</title><link rel=icon href=/favicon.png></head><body>" + body + "</body></html>";
}

// A small HTTP server on 127.0.0.1 serving fixed documents, one request per connection.
class PageServer {
  public:
    // Throws when the socket cannot listen, which happens before the thread is started, so there
    // is none to join.
    explicit PageServer(std::map<std::string, std::pair<std::string, std::string>> docs)
        : docs_(std::move(docs)) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_.get(), 16) != 0)
            throw std::runtime_error("page server: cannot listen on 127.0.0.1");
        // The port was left at 0, which lets the kernel choose a free one. getsockname reads the
        // choice back, so test runs side by side do not collide.
        socklen_t len = sizeof addr;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because serve() uses the listener, the documents and the stop flag from
        // its first step.
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        // An idle serve() sees the flag within its 50 ms poll; a connection in progress is
        // finished first. Joining here keeps the members alive until the thread has left them.
        stop_ = true;
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    // Connections are handled one after another, so a slow client holds up the next one.
    void serve() {
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            // The short timeout is what lets the loop look at stop_ when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) continue;
            std::string req;
            char buf[4096];
            // A request head may come in several pieces, so reading goes on to the blank line that
            // ends it. A client that is silent for a second or hangs up ends the loop too, and
            // what has arrived is used as it is.
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c.get(), POLLIN, 0};
                if (::poll(&q, 1, 1000) <= 0) break;
                ssize_t r = ::read(c.get(), buf, sizeof buf);
                if (r <= 0) break;
                req.append(buf, static_cast<std::size_t>(r));
            }
            std::istringstream line(req);
            std::string method, path;
            // "GET /apple.html HTTP/1.1" gives "GET" and "/apple.html". The method is not looked
            // at, and a query string would count as part of the path. An empty request leaves the
            // path empty and ends in the 404 branch unless a document has that key.
            line >> method >> path;
            auto it = docs_.find(path);
            std::string head, body;
            if (it == docs_.end()) {
                head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
                body = "not found";
            } else {
                head = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first + "\r\n";
                body = it->second.second;
            }
            // The length is in bytes, as size() counts them, which is what HTTP wants for UTF-8
            // text too.
            head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            writeAll(c.get(), head + body);
        }
    }
    // Path to content type and body. Not changed after construction, so the thread reads it
    // without a lock.
    std::map<std::string, std::pair<std::string, std::string>> docs_;
    Fd listener_;
    int port_ = 0;
    std::thread thread_;
    // Set by the destructor's thread and read by serve(), hence atomic.
    std::atomic<bool> stop_{false};
};

// Chromium with the DevTools protocol on a pair of pipes (fd 3 in, fd 4 out); with `headless`
// false it shows its window on the display that `env` names.
class Browser {
  public:
    // Returns as soon as the process is forked. A browser that cannot start is noticed at the
    // first call(), which then throws.
    Browser(const std::string& userData, const std::vector<std::string>& env,
            const std::vector<std::string>& extraArgs = {}, bool headless = true) {
        int cmd[2], res[2];
        // Close-on-exec keeps these ends out of other programs the test starts; a copy of a write
        // end held there would hide the end of input from the reader.
        if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(res, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {ZENDRIK_CHROMIUM,
                                         "--headless=new",
                                         "--disable-gpu",
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--remote-debugging-pipe",
                                         "--user-data-dir=" + userData,
                                         "--load-extension=" ZENDRIK_EXTENSION_DIR,
                                         "about:blank"};
        // Index 1 is the headless switch. It has to go before the next line inserts at the same
        // place.
        if (!headless) args.erase(args.begin() + 1);
        // Chromium refuses to run as root with its sandbox on.
        if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
        // Before the last element, so that about:blank stays the final argument.
        args.insert(args.end() - 1, extraArgs.begin(), extraArgs.end());
        pid_ = ::fork();
        // The child leads a process group of its own, which lets stop() signal the browser's
        // helpers along with it. The death signal covers a test process that ends without calling
        // stop().
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(cmd[0], 3);
            ::dup2(res[1], 4);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            if (!std::getenv("ZENDRIK_TEST_VERBOSE")) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            // execve wants arrays of pointers that end in null, and it searches no PATH, so
            // ZENDRIK_CHROMIUM has to be a path.
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> envCopy = env;
            for (auto& e : envCopy) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        // The parent has just closed the child's ends. With res[1] still open here, a read would
        // wait on after the browser's exit instead of reporting the end.
        toBrowser_.reset(cmd[1]);
        fromBrowser_.reset(res[0]);
    }
    ~Browser() { stop(); }

    // Closes the browser politely, then by force; true when it was gone within the time.
    bool stop() {
        // Makes a second stop harmless, such as the destructor's after an explicit one.
        if (pid_ <= 0) return true;
        // The browser may be gone before it answers, so an error here means little; the wait below
        // decides.
        try {
            call("Browser.close", json::object(), "", 2s);
        } catch (const std::exception&) {
        }
        const auto until = Clock::now() + 5s;
        int status = 0;
        while (Clock::now() < until) {
            // Once the browser itself has been reaped, helpers left in its group are killed.
            // Clearing pid_ keeps a later stop() from signalling a number the system may have
            // given to another process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ::kill(-pid_, SIGKILL);
                pid_ = 0;
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return false;
    }

    // Sends one command and waits for its answer. Throws when the pipe is closed, when the time is
    // up or when the answer is an error, so a returned value is a result.
    json call(const std::string& method, json params = json::object(), const std::string& session = "",
              std::chrono::milliseconds timeout = 10s) {
        const int id = ++lastId_;
        json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (!session.empty()) msg["sessionId"] = session;
        std::string line = msg.dump();
        // A zero byte ends a message on the DevTools pipe, in both directions.
        line.push_back('\0');
        if (!writeAll(toBrowser_.get(), line)) throw std::runtime_error("devtools pipe closed");
        const auto until = Clock::now() + timeout;
        for (;;) {
            // One read may bring several messages or part of one. Complete ones are taken from the
            // front, and the rest stays in buffer_ for the next read or the next call.
            for (std::size_t z; (z = buffer_.find('\0')) != std::string::npos;) {
                json m = json::parse(buffer_.substr(0, z), nullptr, false);
                buffer_.erase(0, z + 1);
                // Events carry no id and get -1, which matches no request since ids start at 1.
                // Answers to earlier calls that timed out are dropped here too. Text that does not
                // parse is no object and is skipped.
                if (m.is_object() && m.value("id", -1) == id) {
                    if (m.contains("error")) throw std::runtime_error(method + ": " + m["error"].dump());
                    return m["result"];
                }
            }
            // Worked out anew each round, so a stream of unrelated events cannot push the deadline
            // back.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd p{fromBrowser_.get(), POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                throw std::runtime_error(method + ": no answer");
            char buf[65536];
            ssize_t r = ::read(fromBrowser_.get(), buf, sizeof buf);
            if (r <= 0) throw std::runtime_error("devtools pipe closed");
            buffer_.append(buf, static_cast<std::size_t>(r));
        }
    }

    // Evaluates an expression (promises awaited) in a target and returns its value.
    json evaluate(const std::string& targetId, const std::string& expression) {
        // With flatten, messages for the target travel on the same pipe and are told apart by the
        // sessionId that call() adds.
        auto attached = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
        const std::string session = attached["sessionId"];
        auto r = call("Runtime.evaluate",
                      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        // Detaching comes before the look at the exception, so a failing expression does not leave
        // its session attached.
        call("Target.detachFromTarget", {{"sessionId", session}});
        if (r.contains("exceptionDetails"))
            throw std::runtime_error("evaluate: " + r["exceptionDetails"].dump());
        // An expression that gives undefined has no "value" and comes back as null.
        return r["result"].value("value", json());
    }

    // The id is part of an extension's URL, so a substring match is enough. Empty when no such
    // worker is running.
    std::string extensionWorker(const std::string& extensionId) {
        const json all = call("Target.getTargets")["targetInfos"];
        for (const auto& t : all)
            if (t["type"] == "service_worker" &&
                t["url"].get<std::string>().find(extensionId) != std::string::npos)
                return t["targetId"];
        return "";
    }

  private:
    pid_t pid_ = 0;
    Fd toBrowser_, fromBrowser_;
    // Bytes read but not yet used, kept from one call to the next.
    std::string buffer_;
    int lastId_ = 0;
};

// Collects standard output and drops the exit status; a command that could not be started gives an
// empty string.
inline std::string runCommand(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Checks once more after the deadline, so even a limit of zero asks once. A slow ready() is not
// interrupted and can overrun the limit.
template <class F>
bool waitFor(F&& ready, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

}  // namespace zendrik::bridgetest
