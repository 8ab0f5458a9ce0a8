#include "app/app_delegate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/update_glue.h"
#include "base/l10n.h"
#include "base/log.h"
#include "bridge/native_host_installer.h"
#include "platform/input/x11_connection.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"
#include "settingswindow/login_item.h"
#include "text/scan_file.h"
#include "text/text_index.h"

// The icon lives in this static library's resources, which must be registered by hand.
static void initResources() {
    Q_INIT_RESOURCE(zendrik);
}

namespace zendrik::app {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QIcon appIcon() {
    initResources();
    return QIcon::fromTheme(QStringLiteral("zendrik"), QIcon(QStringLiteral(":/zendrik/zendrik.svg")));
}

// Whether the executable sits where packages and user installs put programs (not a build tree).
bool isInstalled() {
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const char* home = std::getenv("HOME");
    return exe.starts_with("/usr/") || exe.starts_with("/opt/") ||
           (home && exe.starts_with(std::string(home) + "/.local/"));
}

// Whether the peer of a local socket runs as this user.
bool peerIsSameUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

}  // namespace

std::string instanceSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir =
        runtime && *runtime ? std::string(runtime) + "/zendrik" : "/tmp/zendrik-" + std::to_string(getuid());
    ::mkdir(dir.c_str(), 0700);
    // Only a folder of our own that nobody else can enter: in a shared /tmp another user could
    // have made it first.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        logLine("Zendrik: not using " + dir + " for other starts: not a private folder of this user");
        return {};
    }
    return dir + "/instance";
}

InstanceLock::InstanceLock() {
    const std::string socket = instanceSocketPath();
    if (socket.empty()) {
        owned_ = true;
        return;
    }
    fd_ = ::open((socket + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    owned_ = fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool handOverToRunningInstance(InstanceRequest request) {
    const std::string path = instanceSocketPath();
    if (path.empty()) return false;
    QLocalSocket s;
    s.connectToServer(q(path));
    if (!s.waitForConnected(500)) return false;
    s.write(request == InstanceRequest::openSettings ? "settings\n" : "activate\n");
    s.waitForBytesWritten(500);
    // The answer says the request was taken.
    s.waitForReadyRead(1000);
    return s.readAll().startsWith("ok");
}

AppDelegate::AppDelegate(Settings& settings)
    : settings_(settings),
      desktop_(makeDesktopBackend()),
      displays_(desktop_->displays()),
      capture_(scheduler_),
      ocr_(makeRecognizer(scheduler_)),
      ax_(desktop_->accessibilityToPoints(), desktop_->accessibilityWindowOrigin()),
      input_(desktop_->input()),
      apps_(desktop_->applications()),
      windows_(&desktop_->windows()) {
    Scheduler::setShared(&scheduler_);
    Capturer::shared().setPort(&desktop_->capturePort());
    screen::ChangeWatcher::setFrameSource(&desktop_->frameSource());
    env_.reduceMotion = [this] { return system_.reduceMotion(); };
    env_.primaryHeight = [this] { return displays_.primaryHeight(); };
    desktop_->adaptViews(env_);
    bar_ = std::make_unique<views::SearchBar>(env_);
    bar_->setOptionsSource(&settings_);
    results_ = new views::ResultsArea(*bar_, env_);
    views::installPreviewAccessibility();
    preview_ = new views::Preview(results_->previewSlot());
    auto* previewLayout = new QVBoxLayout(results_->previewSlot());
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(preview_);
    icons_ = desktop_->makeListIcons();
    views_ = desktop_->makeViews(*bar_, env_);
    system_.onOpenSettings = [this] { openSettings(); };
    system_.accessibilityEnabled = [this] { return ax_.isTrusted(); };
    windowText_ = std::make_unique<WindowTextGlue>(*ocr_, ax_.pixelTree());
    OtherWindows::shared().setPorts(&desktop_->windowListPort(), windowText_.get());
    SessionPorts ports{scheduler_, displays_, capture_,   *ocr_,    ax_,
                       watchers_,  input_,    clipboard_, apps_,    system_,
                       *bar_,      *views_,   &browser_,  windows_, &OtherWindows::shared()};
    ports.results = results_;
    ports.icons = icons_.get();
    ports.preview = preview_;
    search_ = std::make_unique<SearchController>(ports, settings_);
    idle_ = std::make_unique<IdlePreparation>(
        IdlePreparation::Ports{scheduler_, displays_, capture_, watchers_, *ocr_}, settings_);
}

AppDelegate::~AppDelegate() {
    hotKey_.reset();
    idle_.reset();  // stops its reading between two parts
    // Scans still running use the recogniser and the capture adapters: let them end first.
    scheduler_.drainBackground();
    OtherWindows::shared().setPorts(nullptr, nullptr);  // waits for readings in flight
    settingsWindow_.reset();
    search_.reset();
    views_.reset();
    bar_.reset();
    screen::ChangeWatcher::setFrameSource(nullptr);
    Capturer::shared().setPort(nullptr);
    if (Scheduler* s = &Scheduler::shared(); s == &scheduler_) Scheduler::setShared(nullptr);
}

bool AppDelegate::listenForOtherInstances() {
    const std::string socketPath = instanceSocketPath();
    if (socketPath.empty()) return true;
    const QString path = q(socketPath);
    if (handOverToRunningInstance(InstanceRequest::search)) return false;
    QLocalServer::removeServer(path);  // a socket left behind by a process that died
    instanceServer_ = new QLocalServer(this);
    instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!instanceServer_->listen(path)) {
        logLine("Zendrik: cannot listen for other starts: " + instanceServer_->errorString().toStdString());
        return true;
    }
    connect(instanceServer_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* c = instanceServer_->nextPendingConnection()) {
            connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            if (!peerIsSameUser(c)) {
                c->disconnectFromServer();
                continue;
            }
            connect(c, &QLocalSocket::readyRead, this, [this, c] {
                if (!c->canReadLine()) return;
                const QByteArray line = c->readLine(64).trimmed();
                if (line == "activate") {
                    c->write("ok\n");
                    if (!(hotKey_ && hotKey_->isEcho())) findOnScreen();
                } else if (line == "settings") {
                    c->write("ok\n");
                    QTimer::singleShot(0, this, [this] { openSettings(); });
                } else {
                    c->write("unknown\n");
                }
                c->flush();
                c->disconnectFromServer();
            });
        }
    });
    return true;
}

void AppDelegate::start() {
    buildMenu();
    updates_ = std::make_unique<UpdateGlue>(settings_, scheduler_);
    updates_->updater().start();
    // An automatic update offer waits while the search is open: its alert would take the keyboard.
    search_->setSessionObserver([this](bool open) {
        if (updates_) updates_->updater().holdOffers(open);
        if (idle_) idle_->sessionChanged(open);
    });
    registerHotKey();
    settingsObserver_ = settings_.observe(Delivery::mainQueue, [this] { settingsChanged(); });
    auto invalidate = [] { Capturer::shared().invalidate(); };
    auto watchScreen = [this, invalidate](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, invalidate);
        connect(s, &QScreen::availableGeometryChanged, this, invalidate);
    };
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    connect(qApp, &QGuiApplication::screenAdded, this, [invalidate, watchScreen](QScreen* s) {
        watchScreen(s);
        invalidate();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, invalidate);
    desktop_->watchDisplays(invalidate);
    firstLaunchSetup();
    NativeHostInstaller::install();
    warmUp();
    idle_->start();
}

void AppDelegate::buildMenu() {
    menu_ = std::make_unique<QMenu>();
    findItem_ = menu_->addAction(q(L("Search the Screen (%@)", settings_.hotKeyLabel())));
    connect(findItem_, &QAction::triggered, this, &AppDelegate::findOnScreen);
    connect(menu_->addAction(q(L("Copy Text on Screen"))), &QAction::triggered, this,
            &AppDelegate::copyScreenText);
    // Tray menus cannot show an alternate while Alt is held: the diagnostic item is a plain one.
    connect(menu_->addAction(q(L("Save Last Scan to Desktop"))), &QAction::triggered, this,
            &AppDelegate::saveLastScan);
    menu_->addSeparator();
    QAction* settingsItem = menu_->addAction(q(L("Settings…")));
    settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsItem, &QAction::triggered, this, &AppDelegate::openSettings);
    updateItem_ = menu_->addAction(q(L("Check for Updates…")));
    connect(updateItem_, &QAction::triggered, this, &AppDelegate::checkForUpdates);
    menu_->addSeparator();
    QAction* quit = menu_->addAction(q(L("Quit Zendrik")));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        updateItem_->setText(q(updates_ ? updates_->updater().updateItemTitle() : L("Check for Updates…")));
    });

    tray_ = new QSystemTrayIcon(appIcon(), this);
    tray_->setToolTip(q(L("Zendrik")));
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) findOnScreen();
    });
    // Without a tray host Zendrik still works: the hot key and a second start open the search.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
    else
        logLine("Zendrik: no system tray; the hot key and starting zendrik again open the search");
}

bool AppDelegate::trayShown() const {
    return tray_ && tray_->isVisible();
}

void AppDelegate::settingsChanged() {
    // Every write (a recent search, an option) announces a change: the grab is made again only when
    // the combination itself changed.
    if (hotKeySuspended_) return;
    if (hotKey_ && hotKeyCode_ == settings_.hotKeyCode() && hotKeyModifiers_ == settings_.hotKeyModifiers())
        return;
    registerHotKey();
}

void AppDelegate::setHotKeySuspended(bool suspended) {
    hotKeySuspended_ = suspended;
    if (suspended)
        hotKey_.reset();
    else
        registerHotKey();
}

void AppDelegate::registerHotKey() {
    hotKey_.reset();
    hotKeyCode_ = settings_.hotKeyCode();
    hotKeyModifiers_ = settings_.hotKeyModifiers();
    QPointer<AppDelegate> self(this);
    hotKey_ = desktop_->makeHotKey(settings_.hotKeyCode(), settings_.hotKeyModifiers(), [self] {
        if (self) self->search().activate();
    });
    if (hotKey_->isRegistered()) logLine("Zendrik: hot key " + settings_.hotKeyLabel() + " registered");
    if (findItem_) findItem_->setText(q(L("Search the Screen (%@)", settings_.hotKeyLabel())));
}

void AppDelegate::firstLaunchSetup() {
    // Failures are silent here; the settings window reports those of the user's own changes.
    if (isInstalled() && settings_.once("loginItem")) XdgAutostart::forUser(ownExecutable()).setEnabled(true);
    if (settings_.useAccessibility() && !ax_.isTrusted() && settings_.once("axPrompt")) {
        QTimer::singleShot(0, this, [] { offerAccessibility(); });
    }
}

void AppDelegate::warmUp() {
    TextRecognizer* r = ocr_.get();
    scheduler_.postBackground([r] { warmUpRecognizer(*r); });
    const auto list = displays_.displays();
    if (list.empty() || !capture_.isPermitted()) return;
    const ScreenInfo main = Screens::info(0, list.front());
    // On the pool, so that it has ended before the capture adapter goes away.
    scheduler_.postSerial(Queues::capture, [main] { Capturer::shared().warmUp(main); });
}

void AppDelegate::findOnScreen() {
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->search().activate();
    });
}

std::vector<DisplayScan> AppDelegate::scanEveryDisplay(bool detailed) {
    std::vector<DisplayScan> out;
    const auto list = Screens::ordered(displays_.displays());
    for (std::size_t i = 0; i < list.size(); ++i) {
        DisplayScan scan;
        scan.screen = Screens::info(static_cast<int>(i), list[i]);
        double t = seconds();
        const CaptureResult r = CaptureGlue::captureNow(scan.screen);
        scan.captureSeconds = seconds() - t;
        if (!r.ok()) {
            scan.failure = r.failure ? r.failure->description : std::string("no image");
            out.push_back(std::move(scan));
            continue;
        }
        scan.image = r.image;
        t = seconds();
        scan.quick = ocr_->recognize(*r.image, scan.screen);
        scan.quickSeconds = seconds() - t;
        if (detailed) {
            t = seconds();
            scan.detailed = ocr_->recognizeDetailed(*r.image, scan.screen, 4);
            scan.detailedSeconds = seconds() - t;
        }
        out.push_back(std::move(scan));
    }
    return out;
}

ScanOncePorts AppDelegate::scanPorts() {
    return ScanOncePorts{scheduler_, displays_, capture_, *ocr_, &ax_, &apps_, settings_.useAccessibility()};
}

void AppDelegate::copyScreenText() {
    // Both passes of every display, as a session's first scan: the copy holds the better reading.
    ScanOncePorts ports = scanPorts();
    ports.ax = nullptr;  // only recognised text is copied
    QPointer<AppDelegate> self(this);
    scanOnce(ports, [self](ScanOnceResult scan) {
        if (!self) return;
        std::vector<TextLinePtr> lines;
        for (const TextLinePtr& l : scan.index->lines())
            if (l->source() == TextLine::Source::ocr) lines.push_back(l);
        if (lines.empty()) QApplication::beep();
        // Grouped by window: the window list is read on the capture queue.
        WindowList* windows = self->windows_;
        self->scheduler_.postSerial(Queues::capture, [self, windows, lines = std::move(lines)]() mutable {
            auto list = windows->windows();
            if (!self) return;
            self->scheduler_.postMain([self, lines = std::move(lines), list = std::move(list)]() mutable {
                if (self)
                    self->clipboard_.setText(SearchController::readingOrderText(std::move(lines), list));
            });
        });
    });
}

void AppDelegate::saveLastScan() {
    const auto& images = search_->lastImages();
    if (images.empty()) {
        tell(L("No scan yet. Press %@ first.", settings_.hotKeyLabel()));
        return;
    }
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    // A file that could not be written is said as such, not as saved.
    std::string failed;
    for (const auto& [screen, image] : images) {
        if (!image) continue;
        QImage img(image->bytes.data(), image->width, image->height, image->stride, QImage::Format_ARGB32);
        const QString path = desktop + QStringLiteral("/Zendrik-Scan-%1.png").arg(screen);
        if (!img.copy().save(path, "PNG")) failed = path.toStdString();
    }
    const auto& lines = search_->index().lines();
    std::vector<ScanLine> scan;
    for (const TextLinePtr& l : lines)
        scan.push_back(ScanLine{l->text(), l->box(), l->screen(), l->source(), {}});
    try {
        const std::string text = desktop.toStdString() + "/Zendrik-Scan.txt";
        std::ofstream out(text, std::ios::trunc);
        out << SearchController::readingOrderText(lines, windows_->windows()) << "\n";
        out.close();
        if (!out) failed = text;
        ScanFile::write(desktop.toStdString() + "/Zendrik-Scan.json", scan);
    } catch (const std::exception& e) {
        failed = e.what();
    }
    if (!failed.empty()) {
        logLine("Zendrik: saving the last scan failed: " + failed);
        tell(L("Could not save the last scan: %@", failed));
        return;
    }
    tell(L("Saved Zendrik-Scan-*.png and .txt to the Desktop"));
}

SettingsWindowHost& AppDelegate::settingsWindow() {
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindowHost>(settings_, scheduler_, system_,
                                                               [this] { return system_.reduceMotion(); });
        // While a shortcut is recorded the hot key is dropped, so that pressing the current one
        // records it instead of opening the search; it is registered again when recording ends.
        QPointer<AppDelegate> self(this);
        settingsWindow_->controller().onRecording = [self](bool recording) {
            if (self) self->setHotKeySuspended(recording);
        };
        settingsWindow_->controller().isHotKeyRegistered = [self] {
            return !self || self->hotKeyRegistered();
        };
    }
    return *settingsWindow_;
}

void AppDelegate::openSettings() {
    settingsWindow().controller().present();
}

void AppDelegate::checkForUpdates() {
    if (updates_) updates_->updater().updateItemChosen();
}

void AppDelegate::showMessage(const std::string& text) {
    // One box: a second message replaces the text of the one still open.
    if (messageBox_) {
        messageBox_->setText(q(text));
        messageBox_->raise();
        messageBox_->activateWindow();
        return;
    }
    messageBox_ = new QMessageBox(QMessageBox::Information, q(L("Zendrik")), q(text));
    messageBox_->setAttribute(Qt::WA_DeleteOnClose);
    messageBox_->open();
}

void AppDelegate::tell(const std::string& text) {
    if (!notifier_.showBox) {
        notifier_.trayMessage = [this](const std::string& title, const std::string& body) {
            if (!trayShown() || !QSystemTrayIcon::supportsMessages()) return false;
            tray_->showMessage(q(title), q(body), appIcon(), 6000);
            return true;
        };
        notifier_.showBox = [this](const std::string& body) { showMessage(body); };
    }
    notifier_.notify(text);
}

}  // namespace zendrik::app
