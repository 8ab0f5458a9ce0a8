/*
 * Writes zip files with libarchive and unpacks them with ArchiveUnpacker, which makes a new folder
 * under its base for each archive. A good archive must give the expected contents and modes. A
 * refused one must give a reason and leave the base folder as it was. The entries are written by
 * hand because the cases need names, types and modes that an ordinary zip tool would not normally
 * store.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/update/archive_unpacker.h"
#include "update_support.h"

namespace zendrik::update {
namespace {

using namespace testing;

struct Entry {
    std::string name;
    std::string data;
    // Holds the file type as well as the permission bits, so a case can describe a folder or a
    // link by replacing this one value.
    unsigned mode = AE_IFREG | 0644;
    // The link's target; empty for folders and regular files.
    std::string symlink;
};

// Returns void because the ASSERT macros leave the function with a plain return. Entries are
// written in the order given and without any check on names, so duplicates and ".." reach the
// archive.
void writeZip(const fs::path& file, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_mode(entry, e.mode);
        if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
        // The size belongs to the header, so it must be set before archive_write_header; the data
        // follows after it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
        if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, without which the file would be incomplete.
    archive_write_close(a);
    archive_write_free(a);
}

// Not sorted: the callers expect no name, a single name, or just a count.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

TEST(ArchiveUnpacker, UnpacksFoldersAndFilesWithPlainModesIntoANewPrivateFolder) {
    TempDir dir;
    fs::create_directory(dir / "base");
    writeZip(dir / "a.zip",
             {{"Zendrik.app/", "", AE_IFDIR | 0700},
              {"Zendrik.app/bin/zendrik", "#!/bin/sh\n", AE_IFREG | 04755},
              {"Zendrik.app/Info.json", "{}", AE_IFREG | 0644},
              {"Zendrik.app/share/zendrik/data.txt", std::string(5000, 'x'), AE_IFREG | 0666}});
    // Set after the archive is written and restored right after unpacking, before any assertion
    // can end the test early. With 077 in force a plain create would turn 0755 into 0700, so the
    // modes have to be set explicitly.
    const mode_t umask = ::umask(077);  // whatever the user's umask, the modes are the archive's
    const ArchiveUnpacker unpacker(dir / "base");
    const UnpackResult r = unpacker.unpack(dir / "a.zip", {});
    ::umask(umask);
    ASSERT_TRUE(r.ok()) << r.error;
    // The base is made canonical for the comparison, because the returned path has its links
    // resolved.
    EXPECT_EQ(r.folder.parent_path(), fs::canonical(dir / "base"));
    EXPECT_TRUE(r.folder.filename().string().starts_with("ZendrikUpdate-"));
    EXPECT_EQ(static_cast<unsigned>(fs::status(r.folder).permissions()), 0700u);
    const fs::path app = r.folder / "Zendrik.app";
    EXPECT_EQ(static_cast<unsigned>(fs::status(app / "bin/zendrik").permissions()), 0755u) << "no set-id bit";
    EXPECT_EQ(static_cast<unsigned>(fs::status(app / "Info.json").permissions()), 0644u);
    EXPECT_EQ(static_cast<unsigned>(fs::status(app / "share/zendrik/data.txt").permissions()), 0666u);
    // The archive says 0700 for this folder, so folders get 0755 instead of their stored mode,
    // unlike the files above. The bin and share folders have no entries of their own and must be
    // created on the way.
    EXPECT_EQ(static_cast<unsigned>(fs::status(app).permissions()), 0755u);
    EXPECT_EQ(readFile(app / "share/zendrik/data.txt"), std::string(5000, 'x'));
}

TEST(ArchiveUnpacker, RefusesHostileOrOversizedArchivesWithoutLeavingAnything) {
    const std::string kb(1024, 'z');
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        // The byte limit comes first, then the number of entries. Four entries exceed a limit of
        // 3. Two files of 1024 bytes each stay below 1500 alone but reach 2048 together, so the
        // limit applies to the sum.
        UnpackLimits limits;
        // Looked for inside the error. The empty one, for the archive without entries, matches any
        // text, so that case only demands a failure.
        const char* reason;
    } cases[] = {
        {"a parent reference",
         {{"Zendrik.app/x", "1"}, {"../escaped", "2"}},
         {},
         "path with \"..\": ../escaped"},
        {"a parent reference inside", {{"Zendrik.app/../../escaped", "2"}}, {}, "path with \"..\""},
        {"an absolute path", {{"/tmp/zendrik-escaped", "2"}}, {}, "absolute path: /tmp/zendrik-escaped"},
        {"a symbolic link",
         {{"Zendrik.app/etc", "", AE_IFLNK | 0777, "/etc"}},
         {},
         "neither a folder nor a regular file"},
        {"a name twice", {{"Zendrik.app/a", "1"}, {"Zendrik.app/a", "2"}}, {}, "the name appears twice"},
        {"too many entries",
         {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"d", "1"}},
         {1 << 20, 3},
         "more than 3 entries"},
        {"too many bytes", {{"a", kb}, {"b", kb}}, {1500, 100}, "unpacks to more than 1500 bytes"},
        {"nothing in it", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The extra level leaves room to see an escape: the checks below look at the base, its
        // parent and the temporary folder.
        fs::create_directories(dir / "base/inner");
        writeZip(dir / "a.zip", c.entries);
        const UnpackResult r = ArchiveUnpacker(dir / "base/inner").unpack(dir / "a.zip", c.limits);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
        // Even the new private folder must be gone, including in the first case, where a good
        // entry comes before the refused one.
        EXPECT_TRUE(namesIn(dir / "base/inner").empty());
        EXPECT_EQ(namesIn(dir / "base"), std::vector<std::string>{"inner"});
        // Just the base folder and a.zip.
        EXPECT_EQ(namesIn(dir.path()).size(), 2u);
    }
}

TEST(ArchiveUnpacker, SaysWhenTheFileIsNoZip) {
    TempDir dir;
    // Starts like a zip entry and then breaks off, so recognising the first bytes is not enough.
    writeFile(dir / "a.zip", "PK\x03\x04 but nothing after that");
    const UnpackResult r = ArchiveUnpacker(dir.path()).unpack(dir / "a.zip", {});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_FALSE(ArchiveUnpacker(dir.path()).unpack(dir / "missing.zip", {}).ok());
    // The archive lies in the base folder here, so it must survive both failures and be the only
    // thing left.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.zip"});
}

}  // namespace
}  // namespace zendrik::update
