/*
 * Connects the app to the desktop around it: motion and contrast preferences, screen and
 * accessibility access, wheel events and short messages to the user. Most requests work down a
 * chain, from a desktop service or setting to a simpler source or a plain dialog.
 * enableAccessibilityBus serves both the settings path and the separate offer, and it blocks its
 * caller while it waits for D-Bus. Callbacks that may arrive late are checked against a shared
 * counter or token, so they do nothing once their monitor is stopped or their notifier is gone.
 * Notifications also need Qt to run on GLib's event loop, because their answer arrives there.
 */
#include "app/desktop_services.h"

#include <gio/gio.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/l10n.h"
#include "base/log.h"
#include "platform/input/x11_connection.h"
#include "settingswindow/desktop_settings.h"

namespace zendrik::app {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A boolean of a GSettings schema, when the schema and key are installed; GLib aborts on unknown
// schemas, so look first.
std::optional<bool> gsettingsBool(const char* schemaId, const char* key) {
    // The default source is borrowed and must not be released; it is null where no schemas are
    // installed. An empty result means "no such setting", which callers keep apart from a stored
    // false.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    // TRUE searches the parent sources as well. The schema returned is a reference of our own,
    // released below before either return.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return std::nullopt;
    const bool has = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!has) return std::nullopt;
    // GLib aborts on a missing schema or key, and both are known to exist by now. The type is not
    // checked, so callers must name a key that holds a boolean.
    GSettings* s = g_settings_new(schemaId);
    const bool v = g_settings_get_boolean(s, key);
    g_object_unref(s);
    return v;
}

// gtk-enable-animations of the user's GTK 3 settings file, where desktops without GSettings keep it.
std::optional<bool> gtkAnimations() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u the file is then
    // /home/u/.config/gtk-3.0/settings.ini; if it cannot be opened, the loop reads nothing and the
    // result is empty.
    const std::string base = config && *config ? config : std::string(home ? home : "") + "/.config";
    std::ifstream in(base + "/gtk-3.0/settings.ini");
    std::string line;
    while (std::getline(in, line)) {
        // Removing all white space lets "gtk-enable-animations = 0" match the prefix below. The
        // unsigned char parameter matters, since isspace is undefined for negative values.
        std::erase_if(line, [](unsigned char c) { return std::isspace(c); });
        if (!line.starts_with("gtk-enable-animations=")) continue;
        const std::string v = line.substr(std::strlen("gtk-enable-animations="));
        // The first matching line decides, whatever section it stands in. Only these three
        // spellings mean off; "1" and even an empty value count as on.
        return !(v == "0" || v == "false" || v == "FALSE");
    }
    return std::nullopt;
}

// unique_ptr does not call its deleter for a null pointer, so this and the two deleters below need
// no null test.
struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// A message that waits for the user without blocking anything else (the hot key and the bar keep
// working while it shows).
void showInformation(const std::string& text, const std::string& informative) {
    // The box has no parent and nobody keeps the pointer: WA_DeleteOnClose frees it when the user
    // closes it. show() returns at once, where exec() would hold the caller.
    auto* box = new QMessageBox(QMessageBox::Information, q(L("Zendrik")), q(text), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setInformativeText(q(informative));
    box->show();
}

}  // namespace

bool DesktopServices::reduceMotion() const {
    // Both sources say whether animations are on, hence the negation: enable-animations=false
    // gives true. An installed key ends the search whatever its value, so the GTK file counts only
    // where the key is absent.
    if (auto v = gsettingsBool("org.gnome.desktop.interface", "enable-animations")) return !*v;
    if (auto v = gtkAnimations()) return !*v;
    return false;
}

bool DesktopServices::increaseContrast() const {
    if (auto v = gsettingsBool("org.gnome.desktop.a11y.interface", "high-contrast")) return *v;
    const char* theme = std::getenv("GTK_THEME");
    // Matches part of the name, so a variant such as "HighContrastInverse" counts too.
    return theme && std::string(theme).find("HighContrast") != std::string::npos;
}

bool DesktopServices::screenCaptureGranted() const {
    // Only wlroots compositors get this far on Wayland, and they copy the screen for every client.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return true;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return input::qtConnection() != nullptr;
    // Drawn elsewhere (the off-screen platform): whether the session's X server can be reached.
    input::Connection c;
    return c.ok();
}

void DesktopServices::openScreenRecording() {
    showInformation(L("Zendrik"),
                    L("Zendrik reads the screen through the X server. Start it inside your X11 desktop "
                      "session so that it can see the displays."));
}

void DesktopServices::openAccessibility() {
    // Blocks the calling thread until the bus has answered or the call has timed out. An empty
    // result means success.
    const auto error = enableAccessibilityBus();
    if (!error) {
        showInformation(L("Accessibility is on"),
                        L("Applications started from now on offer their exact text to Zendrik. Restart the "
                          "ones that are open to include them."));
        return;
    }
    logLine("Zendrik: could not switch accessibility on: " + *error);
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // The callback lets the choice depend on which programs are installed: findExecutable returns
    // an empty string for one it cannot find.
    const auto command = accessibilitySettingsCommand(desktop ? desktop : "", [](const std::string& program) {
        return !QStandardPaths::findExecutable(q(program)).isEmpty();
    });
    if (!command.empty()) {
        QStringList args;
        for (std::size_t i = 1; i < command.size(); ++i) args << q(command[i]);
        // The first element is the program and the rest are its arguments, passed as a list
        // without a shell, so they need no quoting. If the start fails, the written instructions
        // below still appear.
        if (QProcess::startDetached(q(command[0]), args)) return;
    }
    showInformation(L("Switch on your desktop’s accessibility support"),
                    L("Zendrik reads exact text through the desktop’s accessibility service (AT-SPI), which "
                      "is not running or could not be switched on. Install the package at-spi2-core, switch "
                      "on “Assistive Technologies” (or “Accessibility”) in your desktop’s settings, and log "
                      "in again."));
}

void DesktopServices::openSettingsWindow() {
    // Calling an empty std::function would throw, so the request is ignored until a handler is
    // set.
    if (onOpenSettings) onOpenSettings();
}

void DesktopServices::startScrollMonitor(std::function<void()> onScroll) {
    stopScrollMonitor();
    // Each start gets its own generation; reports of an earlier monitor still queued are dropped.
    // On Wayland no client sees the wheel outside its own windows (and Xwayland only its own X
    // clients'): scrolling shows through the change watcher.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return;
    const int generation = ++*scrollGeneration_;
    std::weak_ptr<int> current = scrollGeneration_;
    // Captures no this: a queued report may run after this object is destroyed, and then the weak
    // pointer fails to lock. The counter is a plain int, so start and stop belong on the main
    // thread, where this runs.
    auto onMain = [onScroll = std::move(onScroll), generation, current] {
        if (auto g = current.lock(); g && *g == generation) onScroll();
    };
    if (!scrollMonitor_.start([onMain] {
            // Posts the report to the application's thread, whichever thread the monitor calls
            // from. Without an application object the report is dropped.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, onMain, Qt::QueuedConnection);
        }))
        logLine("Zendrik: no global scroll monitor; scrolling is noticed through screen changes only");
}

void DesktopServices::stopScrollMonitor() {
    scrollMonitor_.stop();
    // Stopping the source cannot recall reports already in the event queue; the new number makes
    // them void.
    ++*scrollGeneration_;
}

std::optional<std::string> enableAccessibilityBus() {
    GError* raw = nullptr;
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    // Takes over whatever error the call left, so it is freed on each return path.
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (!bus) return error ? std::string(error->message) : std::string("no session bus");
    // raw is still null here, as GLib requires of an error pointer passed in, because a missing
    // bus has already returned. The call waits two seconds at most.
    std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw));
    error.reset(raw);
    if (!reply) return error ? std::string(error->message) : std::string("no answer from org.a11y.Bus");
    // GNOME keeps the bus on across logins through this setting.
    if (gsettingsBool("org.gnome.desktop.interface", "toolkit-accessibility")) {
        // The condition above tests that the key exists, not its value, so a stored false gets
        // here too and is switched on.
        std::unique_ptr<GSettings, GObjectUnref> s(g_settings_new("org.gnome.desktop.interface"));
        g_settings_set_boolean(s.get(), "toolkit-accessibility", TRUE);
        // GSettings writes are asynchronous; this waits until they have been handed to the
        // backend.
        g_settings_sync();
    }
    return std::nullopt;
}

namespace {

// The notification call's answer, or the reason it failed, handed back to the notifier if it
// still exists.
struct NotifyCall {
    // Expires with the notifier. done uses the notifier's this pointer, so this has to be tested
    // before done is called.
    std::weak_ptr<int> alive;
    // Receives the notification's id, or nothing when the call failed.
    std::function<void(std::optional<std::uint32_t>)> done;
};

void notifyAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership of the object notify allocated, so it is freed however the call ended.
    std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::optional<std::uint32_t> id;
    if (reply) {
        guint32 value = 0;
        // The format fits because the call demanded a reply of type "(u)"; any other reply arrives
        // as an error.
        g_variant_get(reply, "(u)", &value);
        id = value;
        g_variant_unref(reply);
    } else if (error) {
        logDebug(std::string("Zendrik: no desktop notification: ") + error->message);
        g_error_free(error);
    }
    if (!call->alive.expired() && call->done) call->done(id);
}

// Whether GLib's main context runs in Qt's event loop (Qt's default dispatcher on Linux), so
// that an asynchronous D-Bus answer arrives.
bool glibLoop() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // inherits() goes by class name and accepts derived dispatchers. instance() looks at the
    // calling thread, so ask from the main one.
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

}  // namespace

void Notifier::notify(const std::string& text) {
    // Without a session bus address GLib would try to start a bus of its own: no notification.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    GDBusConnection* bus = nullptr;
    if (address && *address && glibLoop()) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Null for three reasons: no bus address, another event loop, or a failed connection. Each
    // leads to the same fallback.
    if (!bus) {
        fallBack(text);
        return;
    }
    // Belongs to notifyAnswered from the call below onwards. If that call fails, say because no
    // notification service runs, the text goes through fallBack and still reaches the user.
    auto* call = new NotifyCall{alive_, [this, text](std::optional<std::uint32_t> id) {
                                    if (id)
                                        lastId_ = *id;
                                    else
                                        fallBack(text);
                                }};
    // Stays empty, since no buttons are offered, but the signature needs the array. g_variant_new
    // consumes both builders, so neither is cleared here.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("zendrik"));
    const std::string title = L("Zendrik");
    // lastId_ is 0 at first, which asks for a new notification. If the service answers 7, the next
    // call sends 7 and replaces that one. The -1 leaves the display time to the service.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Zendrik", lastId_, "zendrik", title.c_str(),
                                         text.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, notifyAnswered,
                           call);
    // Gives up only our own reference; the pending call keeps the connection alive until it is
    // answered.
    g_object_unref(bus);
}

void Notifier::fallBack(const std::string& text) {
    // A tray handler that is unset or returns false passes the text on to the box.
    if (trayMessage && trayMessage(L("Zendrik"), text)) return;
    if (showBox) showBox(text);
}

void offerAccessibility() {
    // One offer at a time; asking again brings the open one forward.
    static QPointer<QMessageBox> open;
    // QPointer turns null by itself when closing deletes the box, so the next offer builds a new
    // one.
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
    box->setText(q(L("Turn on accessibility to read exact text")));
    box->setInformativeText(
        q(L("Zendrik reads the exact text of applications through the desktop's accessibility "
            "service. Applications started after it is switched on take part.")));
    QPushButton* on = box->addButton(q(L("Turn On Accessibility")), QMessageBox::AcceptRole);
    box->addButton(q(L("Not Now")), QMessageBox::RejectRole);
    // With box as the context object the connection ends when the box is deleted, so the captured
    // button, a child of the box, is not used after that.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [on](QAbstractButton* clicked) {
        if (clicked != on) return;
        // A failure here is only logged, whereas openAccessibility goes on to the desktop's
        // settings or to written instructions.
        if (const auto error = enableAccessibilityBus())
            logLine("Zendrik: could not switch accessibility on: " + *error);
    });
    box->show();
}

}  // namespace zendrik::app
