/*
 * Checks signatures and hashes files through libsodium, whose initialisation in the constructor
 * has to succeed before either is used. Both methods report failure through their result, false or
 * an empty string, without saying why.
 */
#include "platform/update/sodium_signatures.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "update/bundle_manifest.h"

namespace zendrik::update {

SodiumSignatures::SodiumSignatures() {
    // Safe to call more than once and from several threads.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

bool SodiumSignatures::verify(std::string_view message, std::span<const std::uint8_t> signature,
                              std::span<const std::uint8_t> publicKey) const {
    // libsodium takes bare pointers and reads fixed lengths, 64 bytes of signature and 32 of key,
    // so shorter spans would be read past their end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       publicKey.data()) == 0;
}

std::string SodiumSignatures::sha256File(const std::filesystem::path& file) const {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came; the hash state is unchanged, so
            // the read is repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    // A partial hash is not returned. An empty file is no error and gives the digest of zero
    // bytes.
    if (!ok) return {};
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return toHex(digest);
}

}  // namespace zendrik::update
