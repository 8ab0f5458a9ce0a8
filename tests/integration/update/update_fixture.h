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

namespace zendrik::update::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void spit(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
}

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
    char outName[] = "/tmp/zendrik-run-out-XXXXXX";
    char errName[] = "/tmp/zendrik-run-err-XXXXXX";
    const int out = ::mkstemp(outName);
    const int err = ::mkstemp(errName);
    std::vector<std::string> full = {"/usr/bin/env"};
    full.insert(full.end(), env.begin(), env.end());
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& a : full) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Ran r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(out);
    ::close(err);
    r.out = slurp(outName);
    r.err = slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zendrik-update-it-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline const std::string developmentKey = std::string(ZENDRIK_SOURCE_DIR) + "/tests/data/update/development-key.pem";

// scripts/make-update-archive; throws when it fails.
inline void makeUpdateArchive(const std::string& version, const fs::path& out, const fs::path& from = {},
                              const std::string& key = developmentKey) {
    std::vector<std::string> argv = {std::string(ZENDRIK_SOURCE_DIR) + "/scripts/make-update-archive", "--version",
                                     version, "--key", key, "--out", out.string()};
    if (!from.empty()) {
        argv.push_back("--from");
        argv.push_back(from.string());
    }
    const Ran r = run(argv);
    if (r.status != 0) throw std::runtime_error("make-update-archive failed: " + r.err);
}

// Every path under `root`, relative, sorted.
inline std::vector<std::string> treeOf(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zendrik::update::testing
