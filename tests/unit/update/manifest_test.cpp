/*
 * Builds a bundle, signs it, spoils it in one way and checks that checkBundle returns the matching
 * reason, or an empty string for an untouched bundle. One table edits the bundle after signing, a
 * second signs it with a different key or different manifest options. Each case makes its own
 * folder and bundle, so no change carries over to the next. Two smaller tests cover the app path
 * itself and the form of the paths that a manifest may list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/update/sodium_signatures.h"
#include "update/updater.h"
#include "update_support.h"

namespace zendrik::update {
namespace {

using namespace testing;

// A bundle signed by the development key, changed afterwards in one way, checked against the
// development key: each change must be caught, with a reason that says which.
TEST(BundleSignature, AcceptsExactlyTheSignedFilesOfOurKeyAndIdentifier) {
    const KeyPair ours = KeyPair::development();
    // Used only by the second table, where a bundle has a signature that matches its own manifest
    // but was not made with the trusted key.
    const KeyPair other = KeyPair::generate();
    // Both parts must match: the second table has a bundle signed with the right key that still
    // fails because its manifest names another identifier.
    const BundleTrust trust{ours.publicKey, "app.zendrik.linux"};
    const SodiumSignatures signatures;
    struct Case {
        const char* name;
        // Receives the bundle's root folder. It runs between signBundle and checkBundle, so the
        // manifest still describes the state before the change.
        std::function<void(const fs::path& app)> change;  // after signing with `ours`
        // Compared as a substring, so checkBundle may add more text around it. Where a path is
        // given, it is relative to the bundle's root.
        const char* reason;                               // empty: accepted
    } cases[] = {
        {"untouched", [](const fs::path&) {}, ""},
        {"one file changed", [](const fs::path& app) { writeFile(app / "Info.json", "{}", fs::perms(0644)); },
         "contents differ from the manifest: Info.json"},
        {"a byte appended to the executable",
         [](const fs::path& app) { std::ofstream(app / "bin/zendrik", std::ios::app) << "x"; },
         "contents differ from the manifest: bin/zendrik"},
        {"an extra file",
         [](const fs::path& app) { writeFile(app / "bin/helper", "#!/bin/sh\n", fs::perms(0755)); },
         "file not in the manifest: bin/helper"},
        {"an extra folder", [](const fs::path& app) { fs::create_directory(app / "plugins"); },
         "folder not in the manifest: plugins"},
        {"a listed file removed",
         [](const fs::path& app) { fs::remove(app / "share/zendrik/extension/manifest.json"); },
         "listed file missing: share/zendrik/extension/manifest.json"},
        {"a symbolic link",
         [](const fs::path& app) { fs::create_symlink("/etc/passwd", app / "bin/passwd"); },
         "symbolic link: bin/passwd"},
        {"a listed file replaced by a link",
         [](const fs::path& app) {
             // The file has to go first, because create_symlink fails when the name exists. The
             // expected reason is the link itself, not differing contents, so a listed name does
             // not excuse a link.
             fs::remove(app / "Info.json");
             fs::create_symlink("/etc/hostname", app / "Info.json");
         },
         "symbolic link: Info.json"},
        {"a mode widened", [](const fs::path& app) { fs::permissions(app / "Info.json", fs::perms(0666)); },
         "mode differs from the manifest: Info.json"},
        {"the set-user-id bit", [](const fs::path& app) { ::chmod((app / "bin/zendrik").c_str(), 04755); },
         "set-id or sticky bit on bin/zendrik"},
        {"a named pipe", [](const fs::path& app) { ::mkfifo((app / "bin/pipe").c_str(), 0644); },
         "special file: bin/pipe"},
        {"signature damaged",
         [](const fs::path& app) {
             // Changes one character and keeps the length: a '0' at index 10 becomes '1', anything
             // else becomes '0', so the signature differs whatever it was.
             auto j = nlohmann::json::parse(readFile(app / "Manifest.json"));
             std::string sig = j["signature"];
             sig[10] = sig[10] == '0' ? '1' : '0';
             j["signature"] = sig;
             writeFile(app / "Manifest.json", j.dump());
         },
         "signature does not check"},
        {"signed text edited",
         [](const fs::path& app) {
             // The value of "signed" is a string that itself holds JSON, hence the second parse.
             // The signature covers that string, so it has to be written back as text and not as a
             // nested object.
             auto j = nlohmann::json::parse(readFile(app / "Manifest.json"));
             auto inner = nlohmann::json::parse(j["signed"].get<std::string>());
             // The added file does not exist in the bundle, yet the expected reason is the
             // signature and not a missing file. The signature therefore has to be judged before
             // the listed files are.
             inner["files"].push_back(
                 {{"path", "bin/extra"}, {"mode", "0755"}, {"sha256", std::string(64, '0')}});
             j["signed"] = inner.dump(1);
             writeFile(app / "Manifest.json", j.dump());
         },
         "signature does not check"},
        {"no manifest", [](const fs::path& app) { fs::remove(app / "Manifest.json"); },
         "no readable Manifest.json"},
        {"manifest is a link",
         [](const fs::path& app) {
             // The link leads to the unchanged, correctly signed manifest, so following it would
             // find nothing wrong. The case passes only if the link itself is refused. The target
             // sits beside the bundle, so it does not count as an extra file inside.
             fs::rename(app / "Manifest.json", app.parent_path() / "elsewhere.json");
             fs::create_symlink(app.parent_path() / "elsewhere.json", app / "Manifest.json");
         },
         "no readable Manifest.json"},
        {"manifest not JSON",
         [](const fs::path& app) { writeFile(app / "Manifest.json", "signed by us, honestly"); },
         "no signed text and signature"},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path app = makeBundle(dir.path(), "2.0.0");
        signBundle(app, ours);
        // Must come after signing: a change made earlier would be written into the manifest and
        // accepted.
        c.change(app);
        const std::string reason = checkBundle(app, trust, signatures);
        // Accepted cases need an exact comparison, because searching for an empty string succeeds
        // in any text and would let every reason pass.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // Signed by someone else, or for something else.
    struct Signing {
        const char* name;
        // A pointer, so the table refers to the two key pairs above without copying them. They
        // have to outlive the loop below.
        const KeyPair* key;
        // Fields not named in a case keep the defaults of ManifestOptions, so each case departs
        // from a normal manifest only in what it names.
        ManifestOptions options;
        // Never empty here, so the loop needs no branch for accepted bundles. The case that claims
        // our key id expects the same reason as a plain foreign key: the id alone does not make a
        // signature valid.
        const char* reason;
    } signings[] = {
        {"another key", &other, {}, "signature does not check"},
        {"another key claiming our key id",
         &other,
         {.keyID = keyIDFor(ours.publicKey)},
         "signature does not check"},
        {"the macOS identifier", &ours, {.bundleID = "app.zendrik.mac"}, "another identifier"},
        {"another key id", &ours, {.keyID = "0011223344556677"}, "another key"},
        {"a later format", &ours, {.format = 2}, "not of format 1"},
    };
    for (const Signing& s : signings) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const fs::path app = makeBundle(dir.path(), "2.0.0");
        signBundle(app, *s.key, s.options);
        const std::string reason = checkBundle(app, trust, signatures);
        EXPECT_NE(reason.find(s.reason), std::string::npos) << reason;
    }
}

// The link leads to a bundle that is properly signed, so the refusal can only come from the path
// being a link. A path that does not exist gives the same reason.
TEST(BundleSignature, TheAppMustBeARealFolder) {
    const KeyPair ours = KeyPair::development();
    const SodiumSignatures signatures;
    TempDir dir;
    const fs::path app = makeBundle(dir / "real", "2.0.0");
    signBundle(app, ours);
    fs::create_symlink(app, dir / "Zendrik.app");
    EXPECT_EQ(checkBundle(dir / "Zendrik.app", {ours.publicKey, "app.zendrik.linux"}, signatures),
              "the app is not a folder");
    EXPECT_EQ(checkBundle(dir / "missing", {ours.publicKey, "app.zendrik.linux"}, signatures),
              "the app is not a folder");
    // Without a key nothing is trusted.
    EXPECT_NE(checkBundle(app, {{}, "app.zendrik.linux"}, signatures), "");
}

// Spaces, non-ASCII letters and a leading dot in a name are allowed.
TEST(BundleSignature, ManifestPathsArePlainAndRelative) {
    for (const char* good : {"bin/zendrik", "Info.json", "share/a b/ü.txt", ".hidden"})
        EXPECT_TRUE(isPlainRelativePath(good)) << good;
    // Refused are the empty path, a leading or trailing slash, a doubled slash, a control
    // character, and "." or ".." as a component. "bin/../../x" shows that ".." is looked for at
    // every depth, not just at the start.
    for (const char* bad :
         {"", "/etc/passwd", "../x", "bin/../../x", "bin//zendrik", "./bin", "bin/", "a\nb", ".."})
        EXPECT_FALSE(isPlainRelativePath(bad)) << bad;
}

}  // namespace
}  // namespace zendrik::update
