#pragma once

#include "update/update_ports.h"

namespace zendrik::update {

// Replaces an installed bundle folder by renames in its parent folder: the new copy is exchanged
// with the old one atomically (renameat2 RENAME_EXCHANGE) where the file system allows it, else
// the old one is renamed aside first and put back if the new one cannot take its place.
class BundleReplacer final : public Replacer {
  public:
    // `exchange` false forces the two-rename way (for tests).
    explicit BundleReplacer(bool exchange = true) : exchange_(exchange) {}
    StageResult stage(const std::filesystem::path& replacement,
                      const std::filesystem::path& installed) override;
    std::string commit(const std::filesystem::path& staged, const std::filesystem::path& installed) override;
    void discard(const std::filesystem::path& staged) override;

  private:
    bool exchange_;
};

}  // namespace zendrik::update
