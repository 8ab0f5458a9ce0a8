/*
 * Runs outside programs for the tests and waits for their effects. makeUpdateArchive and
 * Certificate::make go through run() and turn a nonzero status into an exception, while FeedServer
 * forks for itself because its server has to keep running beside the test. That server reports its
 * port through a temporary file, which the constructor polls with waitUntil and slurp before url()
 * can build addresses. A Certificate has to be made first, since the server is started with its
 * files.
 */
#pragma once

// Shared by the updater's integration tests: running programs with a private home, making signed
// archives with scripts/make-update-archive, and a private temporary folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unit/update/update_support.h"

namespace zendrik::update::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that can't be opened gives an empty string rather than an error, so polling callers
// simply try again.
inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes missing parent folders and replaces old contents. The temporary stream is closed at the
// end of its statement, so the text has been handed to the system when this returns.
inline void spit(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
}

// Calls `ok` about every 50 ms, so it must bear being called repeatedly. The last call after the
// deadline catches a condition that came true during the final sleep, and means a zero timeout
// still tests once. A slow `ok` can overrun the timeout.
inline bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

struct Ran {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv to completion (killed after `timeout`) in `cwd`, with `env` added to this process's
// environment; stdout and stderr are collected.
inline Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               const fs::path& cwd = {}, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    // Files rather than pipes: a child can write any amount while nobody reads, where a full pipe
    // would block it until the timeout.
    char outName[] = "/tmp/zendrik-run-out-XXXXXX";
    char errName[] = "/tmp/zendrik-run-err-XXXXXX";
    const int out = ::mkstemp(outName);
    const int err = ::mkstemp(errName);
    // env takes leading NAME=value arguments as additions to the environment and looks up the
    // program on PATH. So {"unzip", "-q"} with {"HOME=/x"} runs as `/usr/bin/env HOME=/x unzip
    // -q`.
    std::vector<std::string> full = {"/usr/bin/env"};
    full.insert(full.end(), env.begin(), env.end());
    full.insert(full.end(), argv.begin(), argv.end());
    // These pointers lead into the strings of `full`, which must not change between here and
    // execv.
    std::vector<char*> args;
    for (std::string& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The child leaves by _exit so that it doesn't run the test process's exit handlers or
        // flush its copied buffers. 126 means the folder couldn't be entered, 127 that env
        // couldn't be started; env itself also returns 127 for a program it can't find.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Ran r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // With WNOHANG, 0 means the child is still running. After a timeout the second, blocking
    // waitpid reaps it and fills in `status`.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    // An exit with 3 stays 3; a child killed at the timeout gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(out);
    ::close(err);
    r.out = slurp(outName);
    r.err = slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

// Has to be the private half of KeyPair::development(), whose public key the tests trust, or
// archives signed by default would fail the signature check.
inline const std::string developmentKey =
    std::string(ZENDRIK_SOURCE_DIR) + "/tests/data/update/development-key.pem";

// scripts/make-update-archive; throws when it fails.
inline void makeUpdateArchive(const std::string& version, const fs::path& out, const fs::path& from = {},
                              const std::string& key = developmentKey) {
    std::vector<std::string> argv = {std::string(ZENDRIK_SOURCE_DIR) + "/scripts/make-update-archive",
                                     "--version",
                                     version,
                                     "--key",
                                     key,
                                     "--out",
                                     out.string()};
    if (!from.empty()) {
        argv.push_back("--from");
        argv.push_back(from.string());
    }
    // The default limit of 60 seconds applies, and a script killed by it returns 137 and so throws
    // as well.
    const Ran r = run(argv);
    if (r.status != 0) throw std::runtime_error("make-update-archive failed: " + r.err);
}

// Every path under `root`, relative, sorted.
inline std::vector<std::string> treeOf(const fs::path& root) {
    // Folders are listed as well as files. A missing root gives an empty list, and an error on the
    // way ends the walk with the paths found so far; neither throws. After sorting, a folder comes
    // before its contents.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zendrik::update::testing

namespace zendrik::update::testing {

// A self-signed certificate for 127.0.0.1 and its key, made with openssl.
struct Certificate {
    // The server presents this file and the client is given the same one as an extra authority,
    // which works because the certificate is self-signed.
    fs::path cert;
    fs::path key;

    static Certificate make(const fs::path& folder) {
        Certificate c{folder / "cert.pem", folder / "key.pem"};
        // -nodes leaves the key without a passphrase, so the server can load it unattended. The
        // address is in subjectAltName because that is where TLS clients look for an IP address.
        const Ran r =
            run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", c.key.string(), "-out", c.cert.string(), "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (r.status != 0) throw std::runtime_error("openssl req failed: " + r.err);
        return c;
    }
};

// tests/integration/update/feed_server.py on 127.0.0.1, stopped at the end.
class FeedServer {
  public:
    // `gate`: the feed is sent only once that file exists (feed_server.py --gate).
    FeedServer(const Certificate& certificate, const fs::path& root, const std::string& mode = "serve",
               const fs::path& gate = {}) {
        char outName[] = "/tmp/zendrik-feed-XXXXXX";
        const int out = ::mkstemp(outName);
        outFile_ = outName;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, 1);
            if (gate.empty())
                ::execl("/usr/bin/python3", "python3",
                        ZENDRIK_SOURCE_DIR "/tests/integration/update/feed_server.py", "--cert",
                        certificate.cert.c_str(), "--key", certificate.key.c_str(), "--root", root.c_str(),
                        "--mode", mode.c_str(), static_cast<char*>(nullptr));
            else
                ::execl("/usr/bin/python3", "python3",
                        ZENDRIK_SOURCE_DIR "/tests/integration/update/feed_server.py", "--cert",
                        certificate.cert.c_str(), "--key", certificate.key.c_str(), "--root", root.c_str(),
                        "--mode", mode.c_str(), "--gate", gate.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out);
        // The newline shows that the whole port number has been written; without this check "43"
        // could be read from a half-written "43127". A server that dies early prints no newline
        // and ends in the exception after 20 seconds.
        if (!waitUntil(20s, [&] { return slurp(outFile_).find('\n') != std::string::npos; }))
            throw std::runtime_error("the feed server did not start");
        port_ = std::stoi(slurp(outFile_));
    }
    // SIGKILL can't be caught or ignored, so the waitpid doesn't depend on the server's
    // cooperation, whatever its mode.
    ~FeedServer() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::unlink(outFile_.c_str());
    }
    // A copy would kill the same process and remove the same file a second time.
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    int port() const { return port_; }
    // `path` starts with a slash, or is empty to get the bare base address that feed templates
    // need.
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string outFile_;
};

}  // namespace zendrik::update::testing
