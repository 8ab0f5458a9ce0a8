/*
 * Runs the built program as a child process on update archives and judges it by exit status,
 * stdout, stderr and the files it leaves. A fixture lays out a directory tree and one good
 * archive, from which a Python script derives most of the bad ones. Status 0 goes with an "UPDATE
 * OK" line naming the unpacked app, status 1 with "UPDATE REJECTED" and a reason. The refusal
 * cases share one tree, so each compares snapshots taken just before and after its own run.
 */
#include <gtest/gtest.h>

#include "update/update_fixture.h"

namespace zendrik::update::testing {
namespace {

// `zendrik --verify-update` with a home, runtime folder and temporary folder of its own, so that
// anything an archive writes anywhere is seen.
class VerifyUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folders must exist before anything else here: the permissions call and the archive
        // below both use them.
        for (const char* d : {"home", "runtime", "outside", "work"}) fs::create_directory(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        makeUpdateArchive("99.0.0", root / "work/good.zip");
    }
    Ran verify(const fs::path& archive) {
        // XDG_RUNTIME_DIR and TMPDIR name the same folder, so whichever of the two the program
        // picks, its unpacked files land where the tests look.
        return run(
            {ZENDRIK_EXE, "--verify-update", archive.string()},
            {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "home/.config").string(),
             "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "TMPDIR=" + (root / "runtime").string()},
            root / "work");
    }
    fs::path hostile(const std::string& kind) {
        const fs::path out = root / "work" / (kind + ".zip");
        const Ran r =
            run({std::string(ZENDRIK_SOURCE_DIR) + "/tests/integration/update/hostile_archive.py", kind,
                 (root / "work/good.zip").string(), out.string(), (root / "outside").string()});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns a path.
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    TempDir root;
};

TEST_F(VerifyUpdate, ASignedNewerArchiveIsUnpackedIntoAPrivateFolder) {
    const Ran r = verify(root / "work/good.zip");
    EXPECT_EQ(r.status, 0) << r.err;
    // Must stop the test on a mismatch: substr below throws if the output is shorter than the
    // prefix.
    ASSERT_TRUE(r.out.starts_with("UPDATE OK " + (root / "runtime").string() + "/ZendrikUpdate-")) << r.out;
    // The prefix is 10 characters and the closing newline 1, so a length of size - 11 leaves just
    // the path.
    const fs::path app = r.out.substr(std::string("UPDATE OK ").size(), r.out.size() - 11);
    EXPECT_EQ(app.filename(), "Zendrik.app");
    EXPECT_TRUE(fs::exists(app / "bin/zendrik"));
    // An exact match: a single permission bit for group or others fails it.
    EXPECT_EQ(fs::status(app.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(treeOf(root / "outside").empty());
}

// Each hostile archive is refused with the message its fault calls for, and nothing lands outside
// the update's own folder, which is gone again.
TEST_F(VerifyUpdate, HostileArchivesAreRefusedAndLeaveNothingBehind) {
    const std::string unpacked = "The download couldn't be unpacked.";
    const std::string unsigned_ = "The download isn't signed by Zendrik.";
    struct Case {
        std::string name;
        // Called inside the loop, so a failure while building the archive is traced to its case.
        std::function<fs::path()> make;
        std::string message;
        std::string detail;  // what the diagnostic line on stderr names
    } cases[] = {
        {"not a zip", [&] { return hostile("not-a-zip"); }, unpacked, "not a zip archive"},
        {"no Zendrik.app at the top", [&] { return hostile("no-app-at-top"); }, unpacked,
         "no Zendrik.app folder"},
        {"../ entries", [&] { return hostile("dot-dot"); }, unpacked, "path with \"..\""},
        {"an absolute entry", [&] { return hostile("absolute"); }, unpacked, "absolute path"},
        {"a symlink pointing outside", [&] { return hostile("symlink-outside"); }, unpacked,
         "neither a folder nor a regular file: Zendrik.app/share/outside"},
        {"unsigned", [&] { return hostile("unsigned"); }, unsigned_, "no readable Manifest.json"},
        {"signed by another key",
         [&] {
             const fs::path key = root / "work/other.pem";
             EXPECT_EQ(run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()}).status, 0);
             // Keeps the newer version number, so the signing key is what sets this archive apart.
             makeUpdateArchive("99.0.0", root / "work/other.zip", {}, key.string());
             return root / "work/other.zip";
         },
         unsigned_, "signature does not check"},
        {"one file changed after signing", [&] { return hostile("changed-file"); }, unsigned_,
         "contents differ from the manifest: bin/zendrik"},
        {"an extra file after signing", [&] { return hostile("extra-file"); }, unsigned_,
         "file not in the manifest: bin/helper"},
        {"an older version",
         [&] {
             makeUpdateArchive("0.0.1", root / "work/older.zip");
             return root / "work/older.zip";
         },
         "The download isn't a newer version.", "version 0.0.1 is not newer than"},
        {"a zip bomb", [&] { return hostile("zip-bomb"); }, unpacked,
         "unpacks to more than 1073741824 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = c.make();
        // Taken after make(), which writes into work; an earlier snapshot would count the new
        // archive as something the program left.
        const auto before = treeOf(root.path());
        const Ran r = verify(archive);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "UPDATE REJECTED " + c.message + "\n");
        EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
        EXPECT_TRUE(treeOf(root / "runtime").empty()) << "the update's folder is removed";
        EXPECT_TRUE(treeOf(root / "outside").empty());
        auto after = treeOf(root.path());
        // Only the settings the program keeps in its home may have appeared.
        std::erase_if(after, [](const std::string& p) { return p.starts_with("home"); });
        // Filtered like the other side, since settings written in an earlier case are already in
        // this snapshot.
        auto expected = before;
        std::erase_if(expected, [](const std::string& p) { return p.starts_with("home"); });
        EXPECT_EQ(after, expected);
        // A fixed path outside root, which the tree comparison can't see.
        EXPECT_FALSE(fs::exists("/tmp/escaped-dot-dot.txt"));
    }
}

TEST_F(VerifyUpdate, WithoutItsArchiveTheSwitchIsPassedOver) {
    // Start-up goes on to the normal start, which needs a display.
    const Ran r = run({"/usr/bin/env", "-u", "DISPLAY", ZENDRIK_EXE, "--verify-update"},
                      {"HOME=" + (root / "home").string(), "XDG_RUNTIME_DIR=" + (root / "runtime").string()});
    EXPECT_EQ(r.out.find("UPDATE"), std::string::npos) << r.out;
    EXPECT_NE(r.status, 0);
    // Status 1 is what a refused archive gives, so another non-zero status shows the failure came
    // from elsewhere.
    EXPECT_NE(r.status, 1);
}

}  // namespace
}  // namespace zendrik::update::testing
