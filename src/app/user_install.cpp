/*
 * Installs the bundle the program runs from into the user's own folders: the bundle itself, a
 * launcher link, a desktop entry and an icon. Each piece is first made under a temporary name
 * beside its destination and then renamed or exchanged into place, so a failure part way leaves
 * the earlier version of that piece standing. The helpers report failure by throwing, and
 * runInstallUser turns that into a message and status 2. The bundle has to be in place first,
 * since the other pieces are read from it or point into it.
 */
#include "app/user_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "base/app_bundle.h"
#include "settingswindow/login_item.h"

namespace zendrik::app {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
    throw std::runtime_error(what + " " + path.string() + ": " + ec.message());
}

// A name beside `path` for a temporary file or folder of this process.
fs::path beside(const fs::path& path, const char* what) {
    // For zendrik.desktop in process 1234 this gives ".zendrik.desktop.new-1234". Staying in the
    // same folder keeps the later rename within one file system, and the process id keeps two
    // installs from sharing a name.
    std::string name = ".";
    name.append(path.filename().string())
        .append(".")
        .append(what)
        .append("-")
        .append(std::to_string(::getpid()));
    return path.parent_path() / name;
}

void makeFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Folders that already exist are not an error.
    if (ec) fail("cannot create", folder, ec);
}

// Writes `content` to `path` through a temporary file renamed into place.
void writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    makeFolders(path.parent_path());
    const fs::path temp = beside(path, "new");
    {
        // The inner block closes the stream before the file is renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        // Without the flush, a write error could stay hidden in the buffer until the stream is
        // closed, after the test below.
        out.flush();
        if (!out) {
            const std::error_code ec(errno, std::generic_category());
            fs::remove(temp);
            fail("cannot write", path, ec);
        }
    }
    std::error_code ec;
    fs::permissions(temp, mode, ec);
    // The rename replaces an existing file in one step, so readers see either the old content or
    // the new, not a half-written file.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp);
        fail("cannot write", path, ec);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read", path, std::error_code(errno, std::generic_category()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the bundle beside `target` and puts the copy in its place: exchanged with an older copy
// in one step (renameat2), so the installed bundle is whole at every moment.
void copyBundle(const fs::path& bundle, const fs::path& target) {
    makeFolders(target.parent_path());
    const fs::path temp = beside(target, "new");
    std::error_code ec;
    // A leftover of an interrupted run with the same process id would otherwise be mixed into the
    // new copy.
    fs::remove_all(temp, ec);
    // Symbolic links inside the bundle are copied as links, not as the files they point to.
    fs::copy(bundle, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        fs::remove_all(temp);
        fail("cannot copy the bundle to", temp, ec);
    }
    // symlink_status does not follow links, so even a dangling link at the target counts as
    // present and is exchanged. The exchange needs both names to exist, which is why a first
    // install takes the plain rename below.
    if (fs::exists(fs::symlink_status(target, ec))) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            // errno is saved before the cleanup, whose own system calls may change it.
            const std::error_code error(errno, std::generic_category());
            fs::remove_all(temp);
            fail("cannot replace", target, error);
        }
        // A failure to delete the older copy is ignored, because the new bundle is already in
        // place.
        fs::remove_all(temp, ec);  // now the older copy
        return;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove_all(temp);
        fail("cannot move the bundle to", target, ec);
    }
}

void linkLauncher(const fs::path& launcher, const fs::path& program) {
    makeFolders(launcher.parent_path());
    const fs::path temp = beside(launcher, "new");
    std::error_code ec;
    // Creating a link fails when the name is taken, so a leftover goes first.
    fs::remove(temp, ec);
    fs::create_symlink(program, temp, ec);
    // The rename replaces an existing launcher link itself and does not touch what it pointed to.
    if (!ec) fs::rename(temp, launcher, ec);
    if (ec) {
        fs::remove(temp);
        fail("cannot link", launcher, ec);
    }
}

// The bundle's desktop entry with Exec and TryExec naming the installed program.
std::string desktopEntry(const std::string& shipped, const fs::path& program) {
    std::istringstream in(shipped);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // The shipped line is dropped, since a new one is written together with Exec.
        if (line.starts_with("TryExec=")) continue;
        if (line.starts_with("Exec=")) {
            // Exec is written out here, and the line variable is then reused for TryExec, which
            // the common append below adds.
            out.append("Exec=").append(desktopEntryExec(program.string())).append("\n");
            line = "TryExec=";
            // A backslash is the escape character in desktop entry values, so it is doubled: the
            // path /a\b is written as /a\\b.
            for (char c : program.string()) line.append(c == '\\' ? 2 : 1, c);
        }
        out += line + "\n";
    }
    return out;
}

bool onPath(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    // An unset PATH is read as empty, which gives no entries and the answer false.
    std::istringstream in(path ? path : "");
    for (std::string entry; std::getline(in, entry, ':');)
        if (fs::path(entry) == folder) return true;
    return false;
}

}  // namespace

std::optional<UserInstallPlaces> UserInstallPlaces::fromEnvironment() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, as it would make the install paths relative.
    if (!home || !*home) return std::nullopt;
    UserInstallPlaces p;
    p.home = home;
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG directories must be absolute: a relative XDG_DATA_HOME counts as unset.
    p.dataHome = data && *data == '/' ? fs::path(data) : p.home / ".local" / "share";
    return p;
}

void installForUser(const fs::path& bundle, const UserInstallPlaces& places) {
    if (!AppBundle::isBundle(bundle))
        throw std::runtime_error(bundle.string() + " is not a Zendrik.app bundle");
    const fs::path target = places.bundle();
    std::error_code ec;
    // When the program already runs from the installed bundle there is nothing to copy, but the
    // launcher, desktop entry and icon are still written again. A missing target makes
    // equivalent() return false, so the first install copies.
    if (!fs::equivalent(bundle, target, ec)) copyBundle(bundle, target);
    // Names the program inside the installed bundle, not the one being copied, so the source can
    // be deleted afterwards.
    const fs::path program = target / "bin" / "zendrik";
    linkLauncher(places.launcher(), program);
    // Read from the target, so the copy above must have finished.
    writeFile(
        places.desktopEntry(), desktopEntry(readFile(target / "share/applications/zendrik.desktop"), program),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    writeFile(
        places.icon(), readFile(target / "share/icons/hicolor/scalable/apps/zendrik.svg"),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

int runInstallUser() {
    const fs::path exe = AppBundle::runningExecutable();
    const auto bundle = AppBundle::containing(exe);
    if (!bundle) {
        std::cerr << "zendrik: --install-user installs a Zendrik.app bundle, and " << exe.string()
                  << " is not in one ('make bundle' makes one)\n";
        return 2;
    }
    const auto places = UserInstallPlaces::fromEnvironment();
    if (!places) {
        std::cerr << "zendrik: HOME is not set\n";
        return 2;
    }
    try {
        installForUser(*bundle, *places);
    } catch (const std::exception& e) {
        std::cerr << "zendrik: " << e.what() << "\n";
        return 2;
    }
    // The version is read back from the installed bundle, with "?" when it has none. The short
    // command is suggested only if the launcher's folder is on PATH; otherwise its full path is
    // printed.
    std::cout << "Zendrik " << AppBundle::version(places->bundle()).value_or("?") << " is installed in "
              << places->bundle().string() << "; start it from the application menu or with "
              << (onPath(places->launcher().parent_path()) ? std::string("'zendrik'")
                                                           : places->launcher().string())
              << "\n";
    return 0;
}

}  // namespace zendrik::app
