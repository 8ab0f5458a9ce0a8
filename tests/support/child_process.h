#pragma once

// Runs a program to its end and returns its status and what it wrote, for tests of the executable.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zendrik::testing {

struct ChildOutcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

inline std::string slurpFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv[0] with `argv`; its standard output and error go through files in `scratch` (which
// must exist). `prepare` runs in the child before the program starts (setenv and the like).
inline ChildOutcome runChild(std::vector<std::string> argv, const std::filesystem::path& scratch,
                             const std::function<void()>& prepare = {}) {
    const auto outPath = scratch / "child.stdout", errPath = scratch / "child.stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr))
            _exit(126);
        if (prepare) prepare();
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurpFile(outPath),
            slurpFile(errPath)};
}

}  // namespace zendrik::testing
