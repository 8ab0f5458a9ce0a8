/*
 * Checks an app folder against the signed manifest inside it and reports the first mismatch as a
 * sentence; an empty string means that it matched. Data passes through in a fixed order: the outer
 * JSON yields a text and a signature, the text is parsed as the manifest only once the signature
 * verifies, and its entries fill a table. A walk of the folder then marks entries as found, and
 * hashing comes last. The helpers turn malformed input into an empty optional or false, which the
 * check turns into a reason.
 */
#include "update/bundle_manifest.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

namespace zendrik::update {

namespace fs = std::filesystem;

namespace {

// 16 MiB, that is 16,777,216 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t maxManifestBytes = 16u << 20;

// The manifest's claim about one file; `found` stays false until the folder walk meets that file.
struct Listed {
    unsigned mode = 0;
    std::string sha256;
    bool found = false;
};

// Reads octal digits, so "755" goes 7, 61, 493, which is 0755. Four digits can still carry the
// bits above 0777; checkBundle refuses those itself.
std::optional<unsigned> parseMode(const std::string& text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return mode;
}

// Upper case is refused because the hash is later compared as it stands, without case conversion.
bool isLowerHex(const std::string& s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> readSmallFile(const fs::path& file) {
    std::error_code ec;
    // The link itself is examined, not its target, so a manifest that is a symbolic link yields
    // nothing.
    const fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > maxManifestBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    // A failed open sets the fail bit without the end-of-file bit, and ends here.
    if (!in && !in.eof()) return std::nullopt;
    return out.str();
}

}  // namespace

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Takes both cases, unlike isLowerHex: "4a" and "4A" both give 4 * 16 + 10 = 74. Empty input gives
// an empty vector, not a failure, so callers must check the length.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string keyIDFor(std::span<const std::uint8_t> publicKey) {
    // Eight bytes make 16 hex digits. The minimum is needed because `first` must not be asked for
    // more bytes than the span holds.
    return toHex(publicKey.first(std::min<std::size_t>(8, publicKey.size())));
}

bool isPlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    std::size_t start = 0;
    // `<=` lets the loop see the empty piece after a trailing slash: for "a/" the second round
    // starts at 2, the size, and refuses the path.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string checkBundle(const fs::path& app, const BundleTrust& trust, const Signatures& signatures) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(app, ec))) return "the app is not a folder";

    // The signature first: nothing of the manifest is believed before it checks.
    const std::optional<std::string> outerText = readSmallFile(app / manifestFileName);
    if (!outerText) return "no readable " + std::string(manifestFileName);
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and
    // fails the next test.
    const nlohmann::json outer = nlohmann::json::parse(*outerText, nullptr, false);
    if (!outer.is_object() || !outer.contains("signed") || !outer["signed"].is_string() ||
        !outer.contains("signature") || !outer["signature"].is_string())
        return "the manifest has no signed text and signature";
    // The manifest travels as a string inside the outer JSON, so the signature covers exact bytes
    // and does not depend on how JSON is laid out again.
    const std::string signedText = outer["signed"].get<std::string>();
    const auto signature = fromHex(outer["signature"].get<std::string>());
    if (!signature || signature->size() != 64) return "the manifest's signature is not 64 bytes of hex";
    if (trust.publicKey.size() != 32) return "no public key to check the signature with";
    if (!signatures.verify(signedText, *signature, trust.publicKey))
        return "the manifest's signature does not check with the trusted key";

    const nlohmann::json manifest = nlohmann::json::parse(signedText, nullptr, false);
    // A missing key reads as null, which differs from any expected value, so absence and mismatch
    // end alike here and in the next two checks.
    if (!manifest.is_object() || manifest.value("format", nlohmann::json()) != 1)
        return "the signed manifest is not of format 1";
    if (manifest.value("CFBundleIdentifier", nlohmann::json()) != trust.bundleID)
        return "the manifest names another identifier than " + trust.bundleID;
    if (manifest.value("keyID", nlohmann::json()) != keyIDFor(trust.publicKey))
        return "the manifest names another key";
    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_array()) return "the manifest lists no files";

    std::map<std::string, Listed> listed;
    std::set<std::string> folders;  // every folder that leads to a listed file
    for (const nlohmann::json& f : *files) {
        if (!f.is_object() || !f.contains("path") || !f["path"].is_string() || !f.contains("mode") ||
            !f["mode"].is_string() || !f.contains("sha256") || !f["sha256"].is_string())
            return "a manifest entry lacks its path, mode or hash";
        const std::string path = f["path"].get<std::string>();
        const auto mode = parseMode(f["mode"].get<std::string>());
        const std::string sha = f["sha256"].get<std::string>();
        // The manifest cannot list itself, since it would have to contain its own hash; the walk
        // skips it for the same reason.
        if (!isPlainRelativePath(path) || path == manifestFileName)
            return "the manifest lists a bad path: " + path;
        if (!mode || (*mode & ~0777u) != 0) return "the manifest lists a bad mode for " + path;
        if (!isLowerHex(sha, 64)) return "the manifest lists a bad hash for " + path;
        if (!listed.emplace(path, Listed{*mode, sha, false}).second)
            return "the manifest lists twice: " + path;
        // "a/b/c" adds "a" and "a/b". An empty folder on disk is therefore refused, as no listed
        // file leads to it.
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }

    // What the folder holds, without following any link.
    for (fs::recursive_directory_iterator it(app, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(app).generic_string();
        const fs::file_status st = fs::symlink_status(it->path(), ec);
        if (ec) return "cannot read " + rel;
        if (fs::is_symlink(st)) return "symbolic link: " + rel;
        if (fs::is_directory(st)) {
            if (!folders.contains(rel)) return "folder not in the manifest: " + rel;
            continue;
        }
        if (!fs::is_regular_file(st)) return "special file: " + rel;
        // `rel` is the whole path below the app, so a file of this name in a subfolder is still
        // looked up like any other.
        if (rel == manifestFileName) continue;
        const auto entry = listed.find(rel);
        if (entry == listed.end()) return "file not in the manifest: " + rel;
        const auto perms = static_cast<unsigned>(st.permissions());
        if ((perms & 07000u) != 0) return "set-id or sticky bit on " + rel;
        if ((perms & 0777u) != entry->second.mode) return "mode differs from the manifest: " + rel;
        entry->second.found = true;
    }
    // The loop ends on an error as well as at the end; without this test, entries not reached
    // would go unnoticed.
    if (ec) return "cannot list the app's folder: " + ec.message();
    // The walk refuses what is extra; this pass refuses what is absent.
    for (const auto& [path, entry] : listed)
        if (!entry.found) return "listed file missing: " + path;
    // Hashing reads whole files, so it waits until the cheaper checks have passed.
    for (const auto& [path, entry] : listed)
        if (signatures.sha256File(app / path) != entry.sha256)
            return "contents differ from the manifest: " + path;
    return {};
}

}  // namespace zendrik::update
