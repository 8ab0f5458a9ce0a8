#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "app/update_http.h"
#include "platform/update/archive_unpacker.h"
#include "platform/update/bundle_replacer.h"
#include "platform/update/restart_process.h"
#include "platform/update/sodium_signatures.h"
#include "update/updater.h"

namespace zendrik {
class Scheduler;
class Settings;
}  // namespace zendrik

namespace zendrik::app {

// The updater's alerts as Qt message boxes, not modal, plain text only (release notes come from
// outside).
class QtUpdateAlerts final : public update::Alerts {
  public:
    void show(const update::Alert& alert, std::function<void(int)> chosen) override;
    void reveal(const std::filesystem::path& path) override;
};

// The build's and this installation's settings for the updater. The environment may name another
// feed (ZENDRIK_UPDATE_FEED_URL, https only), more trusted certificate authorities for it
// (ZENDRIK_UPDATE_CA_FILE, PEM) and the delay of the first automatic check in seconds
// (ZENDRIK_UPDATE_FIRST_CHECK); every update is still checked against the built-in key.
UpdaterConfig updaterConfig();

// The updater of the running app with its adapters; installed as Updater::shared() while it lives.
class UpdateGlue {
  public:
    UpdateGlue(Settings& settings, Scheduler& scheduler);
    ~UpdateGlue();

    Updater& updater() { return *updater_; }

  private:
    QtUpdateHttp http_;
    update::ArchiveUnpacker unpacker_;
    update::SodiumSignatures signatures_;
    update::BundleReplacer replacer_;
    update::RestartProcess process_;
    QtUpdateAlerts alerts_;
    std::unique_ptr<Updater> updater_;
};

// `zendrik --verify-update ARCHIVE`: checks the archive as a downloaded update is checked and
// prints "UPDATE OK " + the unpacked app's path (status 0) or "UPDATE REJECTED " + the reason
// (status 1).
int verifyUpdate(const std::string& archive);

}  // namespace zendrik::app
