/*
 * Checks detached signatures over messages in memory and hashes files by path, keeping no state of
 * its own between calls.
 */
#pragma once

#include "update/update_ports.h"

namespace zendrik::update {

// Ed25519 and SHA-256 through libsodium.
class SodiumSignatures final : public Signatures {
  public:
    SodiumSignatures();
    bool verify(std::string_view message, std::span<const std::uint8_t> signature,
                std::span<const std::uint8_t> publicKey) const override;
    std::string sha256File(const std::filesystem::path& file) const override;
};

}  // namespace zendrik::update
