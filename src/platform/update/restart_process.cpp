#include "platform/update/restart_process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace zendrik::update {

namespace {

void sleepFor(long milliseconds) {
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace

bool RestartProcess::startAfterExit(const std::filesystem::path& executable,
                                    std::chrono::milliseconds delay) {
    // Everything the child needs is ready before fork: after it, in a process with threads, only
    // async-signal-safe calls are allowed.
    const std::string path = executable.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t parent = ::getpid();
    const long wait = static_cast<long>(delay.count());
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child > 0) return true;

    // A session of its own, so that nothing aimed at this process group ends it; no descriptor of
    // this process (the instance lock among them) stays open in it.
    ::setsid();
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // The parent ends when the app has quit; this process is then handed to another parent.
    for (int i = 0; i < 600 && ::getppid() == parent; ++i) sleepFor(50);
    sleepFor(wait);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

}  // namespace zendrik::update
