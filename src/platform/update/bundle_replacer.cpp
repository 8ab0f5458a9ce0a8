/*
 * Swaps a new bundle folder in for an installed one, in two phases that share only the staged
 * path. stage() copies the replacement into a hidden folder beside the installed one, so that
 * commit() needs nothing but renames within one parent folder and does no copying while the
 * installed bundle is out of place. A staged folder ends either in commit() or in discard().
 * Errors travel as text, and an empty string means success.
 */
#include "platform/update/bundle_replacer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zendrik::update {

namespace fs = std::filesystem;

namespace {

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Flushes one file or folder to disk. For a folder this covers its entries, which is what makes a
// rename inside it last through a power cut.
void syncPath(const fs::path& path, bool directory) {
    const int fd =
        ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A new, unused name beside `installed`, starting with a dot so that it stays out of sight.
fs::path hiddenSibling(const fs::path& installed, const char* kind) {
    // For /opt/App and kind "new" the pattern is /opt/.App.new-XXXXXX. mkdtemp overwrites the X's
    // in place and creates the folder, so the name is already taken when it is returned. An empty
    // path means failure, with errno still set for errnoText.
    std::string pattern =
        (installed.parent_path() / ("." + installed.filename().string() + "." + kind + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Copies the folders and regular files of `from` into the existing folder `to`, each file flushed
// to disk. Anything else is refused.
std::string copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A failed step sets ec and ends the loop just as the normal end does; the check after the
    // loop tells the two apart.
    for (fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path target = to / it->path().lexically_relative(from);
        // symlink_status does not follow links, so a link inside the bundle reaches the refusal
        // below instead of being copied as its target.
        const fs::file_status st = fs::symlink_status(it->path(), ec);
        if (ec) return "cannot read " + it->path().string() + ": " + ec.message();
        if (fs::is_directory(st)) {
            // create_directory also returns false when the folder already exists, so only a set ec
            // counts as failure.
            if (!fs::create_directory(target, ec) && ec)
                return "cannot make " + target.string() + ": " + ec.message();
            fs::permissions(target, st.permissions(), ec);
        } else if (fs::is_regular_file(st)) {
            if (!fs::copy_file(it->path(), target, fs::copy_options::none, ec))
                return "cannot copy to " + target.string() + ": " + ec.message();
            syncPath(target, false);
        } else {
            return "neither a folder nor a regular file: " + it->path().string();
        }
    }
    if (ec) return "cannot list " + from.string() + ": " + ec.message();
    return {};
}

}  // namespace

StageResult BundleReplacer::stage(const fs::path& replacement, const fs::path& installed) {
    std::error_code ec;
    // A symbolic link to a folder is refused too, since its own status is looked at, and so is a
    // missing path.
    if (!fs::is_directory(fs::symlink_status(installed, ec)))
        return {{}, installed.string() + " is not a folder"};
    const fs::path staged = hiddenSibling(installed, "new");
    if (staged.empty()) return {{}, errnoText("cannot make a folder beside " + installed.string())};
    if (std::string error = copyTree(replacement, staged); !error.empty()) {
        // A copy that broke off halfway is removed, so a failed stage leaves no folder behind.
        discard(staged);
        return {{}, error};
    }
    // The folder gets the installed bundle's permissions (mkdtemp made it 0700).
    fs::permissions(staged, fs::status(installed, ec).permissions(), ec);
    syncPath(staged, true);
    return {staged, {}};
}

std::string BundleReplacer::commit(const fs::path& staged, const fs::path& installed) {
    const fs::path parent = installed.parent_path();
    std::error_code ec;
    if (exchange_ &&
        ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
        // `staged` now holds the old bundle.
        syncPath(parent, true);
        // The new bundle is already in place, so leftovers of the old one do not turn the result
        // into a failure.
        fs::remove_all(staged, ec);
        return {};
    }
    // These three codes mean that the kernel or file system lacks the exchange, and lead on to the
    // two renames. Another code, such as EACCES, is returned with both folders still where they
    // were.
    if (exchange_ && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errnoText("cannot exchange " + staged.string() + " with " + installed.string());
    // Two renames: the old bundle aside, the new one in its place, the old one back on failure.
    const fs::path old = hiddenSibling(installed, "old");
    if (old.empty()) return errnoText("cannot make a folder beside " + installed.string());
    // rename may replace an empty folder with a folder, so the one mkdtemp just made serves as a
    // reserved destination.
    if (::rename(installed.c_str(), old.c_str()) != 0) {
        const std::string error = errnoText("cannot move " + installed.string() + " aside");
        // Here `old` is still the empty placeholder; remove, unlike remove_all, could not delete a
        // filled folder.
        fs::remove(old, ec);
        return error;
    }
    if (::rename(staged.c_str(), installed.c_str()) != 0) {
        // The text is built before the next rename, which may overwrite errno.
        const std::string error = errnoText("cannot move the new bundle to " + installed.string());
        if (::rename(old.c_str(), installed.c_str()) != 0)
            return error + "; " + errnoText("and the old one could not be put back from " + old.string());
        return error;
    }
    // The renames are flushed before the old bundle is deleted, so the disk does not lose the old
    // one first.
    syncPath(parent, true);
    fs::remove_all(old, ec);
    return {};
}

void BundleReplacer::discard(const fs::path& staged) {
    std::error_code ec;
    fs::remove_all(staged, ec);
}

}  // namespace zendrik::update
