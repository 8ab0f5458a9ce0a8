#include "platform/update/archive_unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace zendrik::update {

namespace fs = std::filesystem;

namespace {

struct ReadArchive {
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};

struct WriteDisk {
    archive* a = archive_write_disk_new();
    ~WriteDisk() { archive_write_free(a); }
};

// libarchive resolves entry names against the working directory (and changes it itself while it
// checks for symbolic links), so the extraction runs inside the folder, one at a time. The rest
// of the program opens files by absolute paths only.
std::mutex workingDirectoryLock;

class InsideFolder {
  public:
    explicit InsideFolder(const fs::path& folder) {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        entered_ = saved_ >= 0 && ::chdir(folder.c_str()) == 0;
    }
    ~InsideFolder() {
        if (saved_ >= 0) {
            if (entered_ && ::fchdir(saved_) != 0) ::chdir("/");
            ::close(saved_);
        }
    }
    bool entered() const { return entered_; }

  private:
    int saved_ = -1;
    bool entered_ = false;
};

bool privateFolderOfMine(const char* path) {
    struct stat st {};
    return path && *path == '/' && ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The name an entry is written under, or why it is refused. Folders may end in "/".
std::string checkName(const char* raw, std::string& name) {
    if (!raw || !*raw) return "an entry without a name";
    name = raw;
    if (name.front() == '/') return "absolute path: " + name;
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return "path with \"..\": " + name;
        start = end + 1;
    }
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "control character in a name";
    return {};
}

std::string libarchiveError(archive* a, const std::string& what) {
    const char* e = archive_error_string(a);
    return what + (e ? std::string(": ") + e : std::string());
}

bool openZip(ReadArchive& r, const fs::path& archivePath) {
    // Only zip: the central directory is what counts, as for every other zip reader.
    archive_read_support_format_zip_seekable(r.a);
    return archive_read_open_filename(r.a, archivePath.c_str(), 1 << 16) == ARCHIVE_OK;
}

// First pass: every entry is looked at, nothing is written.
std::string survey(const fs::path& archivePath, const UnpackLimits& limits) {
    ReadArchive r;
    if (!openZip(r, archivePath)) return libarchiveError(r.a, "not a zip archive");
    std::uint64_t entries = 0;
    std::uint64_t declared = 0;
    std::set<std::string> names;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(r.a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return libarchiveError(r.a, "unreadable entry");
        if (++entries > limits.maxEntries)
            return "more than " + std::to_string(limits.maxEntries) + " entries";
        std::string name;
        if (std::string why = checkName(archive_entry_pathname(entry), name); !why.empty()) return why;
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
            (type != AE_IFDIR && type != AE_IFREG))
            return "neither a folder nor a regular file: " + name;
        // Readers differ in which of two equal names they take: no archive of ours has any.
        std::string plain = name;
        while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
        if (!names.insert(plain).second) return "the name appears twice: " + name;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            declared += static_cast<std::uint64_t>(archive_entry_size(entry));
            if (declared > limits.maxBytes)
                return "unpacks to more than " + std::to_string(limits.maxBytes) + " bytes";
        }
        if (archive_read_data_skip(r.a) < ARCHIVE_WARN)
            return libarchiveError(r.a, "unreadable entry " + name);
    }
    if (entries == 0) return "an empty archive";
    return {};
}

// Second pass: writes the entries inside the working directory.
std::string extract(const fs::path& archivePath, const UnpackLimits& limits) {
    ReadArchive r;
    if (!openZip(r, archivePath)) return libarchiveError(r.a, "not a zip archive");
    WriteDisk w;
    archive_write_disk_set_options(w.a, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM |
                                            ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    std::uint64_t written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(r.a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return libarchiveError(r.a, "unreadable entry");
        std::string name;
        if (std::string why = checkName(archive_entry_pathname(entry), name); !why.empty()) return why;
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
            (type != AE_IFDIR && type != AE_IFREG))
            return "neither a folder nor a regular file: " + name;
        // Plain permissions only, whatever the archive says and whatever the umask is.
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (archive_entry_perm(entry) & 0777));
        if (archive_write_header(w.a, entry) < ARCHIVE_WARN)
            return libarchiveError(w.a, "cannot write " + name);
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int s = archive_read_data_block(r.a, &block, &size, &offset);
                if (s == ARCHIVE_EOF) break;
                if (s < ARCHIVE_WARN) return libarchiveError(r.a, "cannot read " + name);
                written += size;
                if (written > limits.maxBytes)
                    return "unpacks to more than " + std::to_string(limits.maxBytes) + " bytes";
                if (archive_write_data_block(w.a, block, size, offset) < ARCHIVE_WARN)
                    return libarchiveError(w.a, "cannot write " + name);
            }
        }
        if (archive_write_finish_entry(w.a) < ARCHIVE_WARN)
            return libarchiveError(w.a, "cannot finish " + name);
    }
    if (archive_write_close(w.a) < ARCHIVE_WARN) return libarchiveError(w.a, "cannot finish the folder");
    return {};
}

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(fs::path base) : base_(std::move(base)) {}

fs::path ArchiveUnpacker::defaultBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); privateFolderOfMine(runtime)) return runtime;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') return tmp;
    return "/tmp";
}

fs::path ArchiveUnpacker::makePrivateFolder(const fs::path& base) {
    std::string pattern = (base / "ZendrikUpdate-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    std::error_code ec;
    // Without links in its path, so that the secure extraction has nothing to stumble over.
    const fs::path folder = fs::canonical(pattern, ec);
    return ec ? fs::path(pattern) : folder;
}

UnpackResult ArchiveUnpacker::unpack(const fs::path& archiveName, const UnpackLimits& limits) const {
    std::error_code ec;
    // The extraction runs in another working directory.
    const fs::path archivePath = fs::absolute(archiveName, ec);
    if (ec) return {{}, "cannot find " + archiveName.string() + ": " + ec.message()};
    if (std::string why = survey(archivePath, limits); !why.empty()) return {{}, why};
    const fs::path folder = makePrivateFolder(base_);
    if (folder.empty()) return {{}, "cannot make a private folder in " + base_.string()};
    std::string error;
    {
        std::lock_guard lock(workingDirectoryLock);
        InsideFolder inside(folder);
        error = inside.entered() ? extract(archivePath, limits) : "cannot enter " + folder.string();
    }
    if (!error.empty()) {
        fs::remove_all(folder, ec);
        return {{}, error};
    }
    return {folder, {}};
}

}  // namespace zendrik::update
