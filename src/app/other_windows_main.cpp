/*
 * Answers questions about the text of other windows before returning, using the shared
 * OtherWindows. One function gathers the covered windows' text, prints a report, stores it in the
 * state folder, and returns 0, or 2 when a step fails. The other starts the covered and the
 * off-screen collection, waits for both, and returns the matches as text with their number in
 * `count`. Both block the calling thread while windows are read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>

#include "app/app_main.h"
#include "base/log.h"
#include "otherwindows/other_windows.h"

namespace zendrik::app {

namespace {

// $XDG_STATE_HOME/zendrik (default ~/.local/state/zendrik), made private to the user; empty when
// there is no home to put it in.
std::string stateFolder() {
    std::string base;
    // A relative XDG_STATE_HOME counts as unset, so HOME is tried next.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    if (base.empty()) return {};
    std::error_code ec;
    // The error is not looked at here: if the parents could not be made, the mkdir below fails and
    // the result is empty.
    std::filesystem::create_directories(base, ec);
    const std::string folder = base + "/zendrik";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return folder;
}

// Replaces `path` with `text` at once (a temporary file renamed over it), readable by the user
// only: the report holds text of other windows.
bool writePrivately(const std::string& path, const std::string& text, std::string& why) {
    // The temporary file lies beside the target because a rename replaces a file in one step only
    // within one filesystem. mkstemp writes the name it chose over the X's.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal may interrupt a write before it stores anything, so that one is repeated; a
        // short write continues from `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the final name does not come to stand for contents that
    // have not reached the disk.
    const bool written = done == text.size() && fsync(fd) == 0;
    // The reason is taken before close, which may change errno. It stays empty after a good write,
    // and that tells the failure branch below to read the rename's error instead.
    why = written ? std::string() : std::string(std::strerror(errno));
    ::close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (why.empty()) why = std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int writeCoveredReport() {
    OtherWindows& windows = OtherWindows::shared();
    const OtherWindows::Readings readings = windows.collectCoveredNow(OtherWindows::defaultMinCovered);
    const std::string report = coveredReport(windows.coveredDebug(), readings);
    std::cout << report << std::flush;
    const std::string folder = stateFolder();
    if (folder.empty()) {
        std::cerr << "zendrik: no folder for the report (neither XDG_STATE_HOME nor HOME is set)\n";
        return 2;
    }
    const std::string path = folder + "/covered.txt";
    std::string why;
    if (!writePrivately(path, report, why)) {
        std::cerr << "zendrik: cannot write " << path << ": " << why << "\n";
        return 2;
    }
    logLine("Zendrik: covered-windows report written to " + path);
    // A failed standard output gives 2 even though the file was written.
    return std::cout ? 0 : 2;
}

std::string findInOtherWindowsNow(const TextIndex& screen, const std::string& query, MatchOptions options,
                                  std::size_t& count) {
    OtherWindows& windows = OtherWindows::shared();
    // Both at once, as a session reads them.
    std::promise<OtherWindows::Readings> offscreen, covered;
    // The callbacks refer to the local promises, so both waits below must finish before this
    // function returns. They also hold this thread: a callback that needed it to run would never
    // arrive.
    windows.collect([&offscreen](OtherWindows::Readings r) { offscreen.set_value(std::move(r)); });
    windows.collectCovered(OtherWindows::defaultMinCovered,
                           [&covered](OtherWindows::Readings r) { covered.set_value(std::move(r)); });
    const OtherWindows::Readings coveredReadings = covered.get_future().get();
    const OtherWindows::Readings offscreenReadings = offscreen.get_future().get();
    const auto coveredMatches = OtherWindows::find(query, coveredReadings, visibleLineKeys(screen), options);
    const auto offscreenMatches = OtherWindows::find(query, offscreenReadings, {}, options);
    count = coveredMatches.size() + offscreenMatches.size();
    return offscreenMatchLines(coveredMatches, true) + offscreenMatchLines(offscreenMatches, false);
}

}  // namespace zendrik::app
