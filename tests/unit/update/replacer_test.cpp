/*
 * Runs BundleReplacer on small bundles in a temporary folder: stage copies the new bundle next to
 * the installed one, then commit swaps the copy in. Both tests repeat everything with the exchange
 * and with the two renames, since the outcome has to be the same. After each step they compare
 * file contents and the names left in the folder, so leftovers show up as well as wrong contents.
 */
#include <gtest/gtest.h>

#include "platform/update/bundle_replacer.h"
#include "update_support.h"

namespace zendrik::update {
namespace {

using namespace testing;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Both ways of putting a bundle in place: one atomic exchange, and two renames where the file
// system cannot exchange.
TEST(BundleReplacer, PutsTheNewBundleInPlaceAndKeepsTheOldOneUntilThen) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "two renames");
        TempDir dir;
        const fs::path installed = makeBundle(dir / "opt", "1.0");
        // Set explicitly so that the root's mode does not depend on the umask; the staged root is
        // expected to have 0755 too.
        fs::permissions(installed, fs::perms(0755));
        const fs::path fresh = makeBundle(dir / "runtime", "2.0");
        // Exists only in the new bundle, so finding it after commit shows that the whole tree was
        // replaced.
        writeFile(fresh / "share/zendrik/new.txt", "new\n");
        BundleReplacer replacer(exchange);

        const StageResult staged = replacer.stage(fresh, installed);
        ASSERT_TRUE(staged.ok()) << staged.error;
        // A rename works only within one file system, so the copy has to lie beside its target
        // before commit.
        EXPECT_EQ(staged.staged.parent_path(), installed.parent_path())
            << "on the installed bundle's file system";
        EXPECT_TRUE(staged.staged.filename().string().starts_with(".Zendrik.app.new-"));
        EXPECT_EQ(static_cast<unsigned>(fs::status(staged.staged / "bin/zendrik").permissions()), 0755u);
        EXPECT_EQ(static_cast<unsigned>(fs::status(staged.staged).permissions()), 0755u);
        EXPECT_EQ(readFile(installed / "bin/zendrik"), "#!/bin/sh\necho 1.0\n") << "nothing changed yet";

        // An empty string means success; otherwise commit returns the reason.
        EXPECT_EQ(replacer.commit(staged.staged, installed), "");
        EXPECT_EQ(readFile(installed / "bin/zendrik"), "#!/bin/sh\necho 2.0\n");
        EXPECT_EQ(readFile(installed / "share/zendrik/new.txt"), "new\n");
        EXPECT_EQ(namesIn(dir / "opt"), std::vector<std::string>{"Zendrik.app"}) << "the old one is gone";
    }
}

TEST(BundleReplacer, AFailedReplacementLeavesTheInstalledBundleAsItWas) {
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "two renames");
        TempDir dir;
        const fs::path installed = makeBundle(dir / "opt", "1.0");
        BundleReplacer replacer(exchange);
        // The staged copy vanished: the second rename fails and the old bundle is put back.
        EXPECT_NE(replacer.commit(dir / "opt/.Zendrik.app.new-gone", installed), "");
        EXPECT_EQ(readFile(installed / "bin/zendrik"), "#!/bin/sh\necho 1.0\n");
        // A bundle left under a temporary name would appear here as a second entry.
        EXPECT_EQ(namesIn(dir / "opt"), std::vector<std::string>{"Zendrik.app"});

        // A copy that holds a link is refused, and nothing of it stays.
        const fs::path fresh = makeBundle(dir / "runtime", "2.0");
        // The same replacer is used again after its failed commit, so that failure must not affect
        // a later stage.
        fs::create_symlink("/etc", fresh / "etc");
        const StageResult staged = replacer.stage(fresh, installed);
        EXPECT_FALSE(staged.ok());
        EXPECT_EQ(namesIn(dir / "opt"), std::vector<std::string>{"Zendrik.app"});
        // The new bundle holds a link here as well, so this stage call has two grounds for
        // failing.
        EXPECT_FALSE(replacer.stage(fresh, dir / "opt/missing.app").ok());
    }
}

}  // namespace
}  // namespace zendrik::update
