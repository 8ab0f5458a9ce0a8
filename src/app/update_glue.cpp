/*
 * Connects the updater to this application: it collects its configuration from build constants,
 * the installed bundle and the environment, and shows its alerts through Qt. UpdateGlue owns the
 * adapters and the updater that works on them, and publishes that updater as the shared one. The
 * command line check builds its own unpacker and signature checker but uses the same
 * configuration, so it judges an archive by the same key and version as the running app.
 */
#include "app/update_glue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "base/app_bundle.h"
#include "base/l10n.h"
#include "base/log.h"
#include "base/version.h"
#include "update/build_config.h"

namespace zendrik::app {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string environment(const char* name) {
    // getenv returns null for an unset variable; callers get an empty string and so treat unset
    // and empty alike.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

QtUpdateHttp::Options httpOptions() {
    QtUpdateHttp::Options options;
    if (const std::string ca = environment("ZENDRIK_UPDATE_CA_FILE"); !ca.empty()) {
        options.extraAuthorities = QtUpdateHttp::certificatesFrom(ca);
        // A file that yields no certificate is only logged. The list stays empty and the system's
        // authorities remain the only ones.
        if (options.extraAuthorities.isEmpty())
            logLine("Zendrik: no certificate in ZENDRIK_UPDATE_CA_FILE " + ca);
    }
    return options;
}

}  // namespace

void QtUpdateAlerts::show(const update::Alert& alert, std::function<void(int)> chosen) {
    auto* box = new QMessageBox(QMessageBox::Information, q(L("Zendrik")), q(alert.message));
    // The box has no parent and nobody keeps a pointer to it, so it must delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(q(alert.informative));
    // Release notes and versions come from outside: never read as markup, in either label.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        buttons.push_back(
            box->addButton(q(alert.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    // Enter picks the first button and Escape the last. With a single button both are the same
    // one.
    if (!buttons.empty()) {
        box->setDefaultButton(buttons.front());
        box->setEscapeButton(buttons.back());
    }
    // Not modal: a search started while the alert is open still takes the keyboard.
    box->setWindowModality(Qt::NonModal);
    // The box is also the context object, so the connection ends with it. With two buttons,
    // clicking the first reports 0, and clicking the second or closing the box reports 1; an alert
    // without buttons reports -1.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, chosen = std::move(chosen)] {
        int index = static_cast<int>(buttons.size()) - 1;  // closed without a choice: the last one
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box->clickedButton() == buttons[i]) index = static_cast<int>(i);
        if (chosen) chosen(index);
    });
    box->show();
    box->raise();
    box->activateWindow();
}

void QtUpdateAlerts::reveal(const fs::path& path) {
    // Opens the folder that holds the path, not the file itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(q(path.parent_path().string())));
}

UpdaterConfig updaterConfig() {
    UpdaterConfig config;
    config.feedURL = update::build::feedURL;
    if (const std::string feed = environment("ZENDRIK_UPDATE_FEED_URL"); !feed.empty()) config.feedURL = feed;
    config.trust = {update::fromHex(update::build::publicKey).value_or(std::vector<std::uint8_t>{}),
                    std::string(Updater::bundleID)};
    config.currentVersion = kVersion;

    // Inside a bundle, the bundle's own version replaces the compiled-in one set above, or "0"
    // when it states none. Outside a bundle installedBundle keeps its default.
    const fs::path exe = AppBundle::runningExecutable();
    if (const auto bundle = AppBundle::containing(exe)) {
        config.installedBundle = *bundle;
        config.currentVersion = AppBundle::version(*bundle).value_or("0");
    }
    // Goes by the path alone: /usr/bin/zendrik counts as package managed, a copy under a home
    // folder does not.
    config.packageManaged = exe.string().starts_with("/usr/");
    if (const std::string delay = environment("ZENDRIK_UPDATE_FIRST_CHECK"); !delay.empty()) {
        char* end = nullptr;
        const long seconds = std::strtol(delay.c_str(), &end, 10);
        // The whole text must be a number that is not negative: "90" gives 90 seconds, while "90s"
        // and "-5" are ignored and the default delay stays.
        if (end && *end == '\0' && seconds >= 0) config.firstCheckDelay = std::chrono::seconds(seconds);
    }
    return config;
}

UpdateGlue::UpdateGlue(Settings& settings, Scheduler& scheduler)
    : http_(httpOptions()), process_([] { QCoreApplication::quit(); }) {
    // Built last, once every adapter it is handed exists.
    updater_ =
        std::make_unique<Updater>(UpdatePorts{http_, unpacker_, signatures_, replacer_, process_, alerts_},
                                  settings, scheduler, updaterConfig());
    Updater::setShared(updater_.get());
}

UpdateGlue::~UpdateGlue() {
    // The updater goes first, while the adapters it works on are still alive.
    updater_.reset();
}

int verifyUpdate(const std::string& archive) {
    const update::ArchiveUnpacker unpacker;
    const update::SodiumSignatures signatures;
    const PreparedUpdate prepared = Updater::prepare(archive, unpacker, signatures, updaterConfig());
    if (prepared.ok()) {
        std::cout << "UPDATE OK " << prepared.app.string() << std::endl;
        return 0;
    }
    // The detail goes to standard error, so standard output carries just the one verdict line for
    // scripts.
    std::cerr << "zendrik: " << prepared.error->detail << "\n";
    std::cout << "UPDATE REJECTED " << prepared.error->message << std::endl;
    return 1;
}

}  // namespace zendrik::app
