/*
 * Checks when log lines reach standard error: on a terminal, not in a pipe, and in a pipe once
 * debugging is switched on through the environment. Each test puts one end of a pseudo-terminal or
 * pipe in place of descriptor 2, logs in an inner scope, and reads the other end after that scope
 * has put the real standard error back.
 */
#include "base/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zendrik {
namespace {

// Points standard error at `fd` for the lifetime of the object.
class StderrRedirect {
  public:
    // The original is duplicated in the initializer, before dup2() replaces it; afterwards there
    // would be nothing left to restore.
    explicit StderrRedirect(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrRedirect() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

// Collects output until 50 ms pass in silence or the other end hangs up. The time limit matters
// for the terminal tests, where the slave is still open and no end of file comes.
std::string drain(int fd) {
    std::string out;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(Log, LinesReachAnInteractiveStderr) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        StderrRedirect redirect(slave);
        logLine("Zendrik scan failed: display 1 %s %n");
    }
    // A terminal turns "\n" into "\r\n".
    EXPECT_EQ(drain(master), "Zendrik scan failed: display 1 %s %n\r\n");
    ::close(slave);
    ::close(master);
}

TEST(Log, LinesStayOffANonInteractiveStderr) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        StderrRedirect redirect(pipeFds[1]);
        logLine("Zendrik: live updates stopped: test");
    }
    ::close(pipeFds[1]);
    EXPECT_EQ(drain(pipeFds[0]), "");
    ::close(pipeFds[0]);
}

TEST(Log, DebugLinesNeedToBeAskedFor) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The value is copied because later setenv() calls may invalidate the pointer from getenv().
    const char* saved = std::getenv("ZENDRIK_DEBUG");
    std::string savedValue = saved ? saved : "";
    {
        StderrRedirect redirect(slave);
        unsetenv("ZENDRIK_DEBUG");
        logDebug("Zendrik: query one");
        // "0" must count as off, just like an unset variable. Changing it between calls also shows
        // that the setting is not fixed at first use.
        setenv("ZENDRIK_DEBUG", "0", 1);
        logDebug("Zendrik: query two");
        setenv("ZENDRIK_DEBUG", "1", 1);
        logDebug("Zendrik: query three");
    }
    // `saved` is only tested for null here, which tells a variable that was unset from one that
    // was empty.
    saved ? setenv("ZENDRIK_DEBUG", savedValue.c_str(), 1) : unsetenv("ZENDRIK_DEBUG");
    EXPECT_EQ(drain(master), "Zendrik: query three\r\n");
    ::close(slave);
    ::close(master);
}

// `ZENDRIK_DEBUG=1 zendrik 2>log`: while debugging, a redirected standard error gets every line.
TEST(Log, DebuggingWritesEveryLineToARedirectedStderr) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const char* saved = std::getenv("ZENDRIK_DEBUG");
    std::string savedValue = saved ? saved : "";
    setenv("ZENDRIK_DEBUG", "1", 1);
    EXPECT_TRUE(debugLogging());
    {
        StderrRedirect redirect(pipeFds[1]);
        logLine("Zendrik: a notice");
        logDebug("Zendrik: a debug line");
    }
    saved ? setenv("ZENDRIK_DEBUG", savedValue.c_str(), 1) : unsetenv("ZENDRIK_DEBUG");
    ::close(pipeFds[1]);
    // A pipe does no terminal translation, so the newlines arrive without "\r".
    EXPECT_EQ(drain(pipeFds[0]), "Zendrik: a notice\nZendrik: a debug line\n");
    ::close(pipeFds[0]);
}

}  // namespace
}  // namespace zendrik
