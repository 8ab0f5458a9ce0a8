#include "app/desktop_services.h"

#include <gio/gio.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "base/l10n.h"
#include "base/log.h"

namespace zendrik::app {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A boolean of a GSettings schema, when the schema and key are installed; GLib aborts on unknown
// schemas, so look first.
std::optional<bool> gsettingsBool(const char* schemaId, const char* key) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return std::nullopt;
    const bool has = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!has) return std::nullopt;
    GSettings* s = g_settings_new(schemaId);
    const bool v = g_settings_get_boolean(s, key);
    g_object_unref(s);
    return v;
}

// gtk-enable-animations of the user's GTK 3 settings file, where desktops without GSettings keep it.
std::optional<bool> gtkAnimations() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config && *config ? config : std::string(home ? home : "") + "/.config";
    std::ifstream in(base + "/gtk-3.0/settings.ini");
    std::string line;
    while (std::getline(in, line)) {
        std::erase_if(line, [](unsigned char c) { return std::isspace(c); });
        if (!line.starts_with("gtk-enable-animations=")) continue;
        const std::string v = line.substr(std::strlen("gtk-enable-animations="));
        return !(v == "0" || v == "false" || v == "FALSE");
    }
    return std::nullopt;
}

}  // namespace

bool DesktopServices::reduceMotion() const {
    if (auto v = gsettingsBool("org.gnome.desktop.interface", "enable-animations")) return !*v;
    if (auto v = gtkAnimations()) return !*v;
    return false;
}

bool DesktopServices::increaseContrast() const {
    if (auto v = gsettingsBool("org.gnome.desktop.a11y.interface", "high-contrast")) return *v;
    const char* theme = std::getenv("GTK_THEME");
    return theme && std::string(theme).find("HighContrast") != std::string::npos;
}

void DesktopServices::openScreenRecordingSettings() {
    QMessageBox::information(
        nullptr, q(L("Zendrik")),
        q(L("Zendrik reads the screen through the X server. Start it inside your X11 desktop "
            "session so that it can see the displays.")));
}

void DesktopServices::openAccessibilitySettings() {
    offerAccessibility();
}

void DesktopServices::openSettingsWindow() {
    if (onOpenSettings) onOpenSettings();
}

void DesktopServices::startScrollMonitor(std::function<void()> onScroll) {
    stopScrollMonitor();
    // Each start gets its own generation; reports of an earlier monitor still queued are dropped.
    const int generation = ++*scrollGeneration_;
    std::weak_ptr<int> current = scrollGeneration_;
    auto onMain = [onScroll = std::move(onScroll), generation, current] {
        if (auto g = current.lock(); g && *g == generation) onScroll();
    };
    if (!scrollMonitor_.start([onMain] {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, onMain, Qt::QueuedConnection);
        }))
        logLine("Zendrik: no global scroll monitor; scrolling is noticed through screen changes only");
}

void DesktopServices::stopScrollMonitor() {
    scrollMonitor_.stop();
    ++*scrollGeneration_;
}

namespace {

// The accessibility bus's own switch, and the GNOME setting that keeps it on across logins.
bool switchAccessibilityOn() {
    const int rc = QProcess::execute(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("--print-reply"),
         QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
         QStringLiteral("variant:boolean:true")});
    if (rc != 0)
        logLine("Zendrik: could not switch the accessibility bus on (dbus-send " + std::to_string(rc) + ")");
    if (gsettingsBool("org.gnome.desktop.interface", "toolkit-accessibility")) {
        GSettings* s = g_settings_new("org.gnome.desktop.interface");
        g_settings_set_boolean(s, "toolkit-accessibility", TRUE);
        g_settings_sync();
        g_object_unref(s);
    }
    return rc == 0;
}

}  // namespace

void offerAccessibility() {
    // One offer at a time; asking again brings the open one forward.
    static QPointer<QMessageBox> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* box = new QMessageBox();
    open = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(q(L("Zendrik")));
    box->setIcon(QMessageBox::Information);
    box->setText(q(L("Turn on accessibility to read exact text and to scroll and click")));
    box->setInformativeText(
        q(L("Zendrik reads the exact text of applications through the desktop's accessibility "
            "service. Applications started after it is switched on take part.")));
    QPushButton* on = box->addButton(q(L("Turn On Accessibility")), QMessageBox::AcceptRole);
    box->addButton(q(L("Not Now")), QMessageBox::RejectRole);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [on](QAbstractButton* clicked) {
        if (clicked == on) switchAccessibilityOn();
    });
    box->show();
}

}  // namespace zendrik::app
