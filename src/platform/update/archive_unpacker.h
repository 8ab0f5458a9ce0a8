#pragma once

#include <filesystem>

#include "update/update_ports.h"

namespace zendrik::update {

// Unpacks zip archives with libarchive, in this process. Each archive is read twice: first every
// entry is checked (names, kinds, sizes, count) without writing anything, then it is written with
// libarchive's secure-extraction flags, counting the bytes actually unpacked.
class ArchiveUnpacker final : public Unpacker {
  public:
    // New folders are made under `base` (by default: defaultBase()).
    explicit ArchiveUnpacker(std::filesystem::path base = defaultBase());
    UnpackResult unpack(const std::filesystem::path& archive, const UnpackLimits& limits) const override;

    // $XDG_RUNTIME_DIR when it is a private folder of this user, else $TMPDIR, else /tmp.
    static std::filesystem::path defaultBase();
    // A new folder "<base>/ZendrikUpdate-XXXXXX" with mode 0700 (mkdtemp); empty on failure.
    static std::filesystem::path makePrivateFolder(const std::filesystem::path& base);

  private:
    std::filesystem::path base_;
};

}  // namespace zendrik::update
