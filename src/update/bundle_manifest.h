#pragma once

// The signed manifest of an app bundle, `Zendrik.app/Manifest.json`:
//
//   {"signed": "<manifest text>", "signature": "<128 hex digits>"}
//
// The signature is Ed25519 over the bytes of the manifest text, which is itself JSON:
//
//   {"format": 1, "CFBundleIdentifier": "app.zendrik.linux", "keyID": "<16 hex digits>",
//    "files": [{"path": "bin/zendrik", "mode": "0755", "sha256": "<64 hex digits>"}, ...]}
//
// "files" lists every regular file of the bundle except Manifest.json itself, by its path
// relative to the bundle (with "/"), its permission bits in octal and the SHA-256 of its contents.
// `scripts/make-update-archive` writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_ports.h"

namespace zendrik::update {

inline constexpr std::string_view manifestFileName = "Manifest.json";

// Whom a bundle must come from.
struct BundleTrust {
    std::vector<std::uint8_t> publicKey;  // Ed25519, 32 bytes
    std::string bundleID;                 // "CFBundleIdentifier" the manifest must name
};

// The key id a manifest names for `publicKey`: its first 8 bytes in lower-case hex.
std::string keyIDFor(std::span<const std::uint8_t> publicKey);
std::string toHex(std::span<const std::uint8_t> bytes);
// Bytes of a hex string (either case); none when it is not hex of an even length.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex);
// Whether `path` is a plain relative path: no leading "/", no empty, "." or ".." piece, no
// control character.
bool isPlainRelativePath(std::string_view path);

// Empty when `app` is a folder whose manifest is signed by the trusted key, names the trusted
// identifier and key id, and lists exactly the regular files the folder holds with their modes and
// hashes: no file more or less, no symbolic link, no device or other special file, no set-user-id,
// set-group-id or sticky bit, no folder that leads to no listed file. Otherwise why not, in words
// for the log.
std::string checkBundle(const std::filesystem::path& app, const BundleTrust& trust,
                        const Signatures& signatures);

}  // namespace zendrik::update
