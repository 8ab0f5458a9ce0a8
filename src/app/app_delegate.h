#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_backend.h"
#include "app/desktop_services.h"
#include "app/other_windows_glue.h"
#include "app/qt_scheduler.h"
#include "app/session_glue.h"
#include "app/settings_window_glue.h"
#include "platform/input/qt_clipboard.h"
#include "platform/input/x11_applications.h"
#include "platform/input/x11_hot_key.h"
#include "platform/input/xtest_input.h"
#include "platform/x11/qt_display_list.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_frame_source.h"
#include "platform/x11/x11_window_list.h"
#include "preview/views/preview.h"
#include "session/idle_preparation.h"
#include "session/scan_once.h"
#include "session/search_controller.h"
#include "session/views/results_area.h"
#include "session/views/search_bar.h"
#include "session/views/view_factory.h"
#include "settings/settings.h"

class QAction;
class QLocalServer;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace zendrik::app {

class UpdateGlue;

// One scan of a display outside a session (menu, command line): lines and timings.
struct DisplayScan {
    ScreenInfo screen;
    ImagePtr image;
    std::optional<std::string> failure;
    std::vector<TextLinePtr> quick;
    std::vector<TextLinePtr> detailed;
    double captureSeconds = 0;
    double quickSeconds = 0;
    double detailedSeconds = 0;
};

// The application: owns the one search controller, the tray menu, the hot key and the adapters
// the controller drives.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    explicit AppDelegate(Settings& settings = Settings::shared());
    ~AppDelegate() override;

    // The normal start: menu, hot key, observers, first-launch actions, host manifests, warm-up.
    void start();
    // Takes requests of later starts ("activate") on the per-user socket; false when another
    // instance already listens there.
    bool listenForOtherInstances();

    SearchController& search() { return *search_; }
    QtScheduler& scheduler() { return scheduler_; }
    TextRecognizer& recognizer() { return *ocr_; }
    DisplayList& displays() { return displays_; }
    bool trayShown() const;
    bool hotKeyRegistered() const { return hotKey_ && hotKey_->isRegistered(); }

    // Menu commands.
    void findOnScreen();
    void copyScreenText();
    void saveLastScan();
    void openSettings();
    // The settings window, made on first use.
    SettingsWindowHost& settingsWindow();
    void checkForUpdates();
    // Grabs the hot key from the settings again (the old grab goes first).
    void registerHotKey();
    // While suspended (a new combination is being recorded) the hot key is not grabbed and
    // settings changes leave it alone; resuming grabs it from the settings again.
    void setHotKeySuspended(bool suspended);

    // Every display in app order, captured and recognised (quick and detailed), blocking; for the
    // command line and the self test. Call on the main thread.
    std::vector<DisplayScan> scanEveryDisplay(bool detailed);
    // The adapters a one-off scan of every display runs on, as a session's first scan does.
    ScanOncePorts scanPorts();
    AccessibilityText& accessibility() { return ax_; }

  private:
    void buildMenu();
    void settingsChanged();
    void firstLaunchSetup();
    void warmUp();
    void showMessage(const std::string& text);
    // A short word to the user that needs no answer (through the notifier).
    void tell(const std::string& text);

    Settings& settings_;
    QtScheduler scheduler_;
    std::unique_ptr<DesktopBackend> desktop_;  // the adapters of this session's kind of desktop
    DisplayList& displays_;
    CaptureGlue capture_;
    std::unique_ptr<TextRecognizer> ocr_;
    AccessibilityGlue ax_;
    std::unique_ptr<WindowTextGlue> windowText_;
    WatchersGlue watchers_;
    Input& input_;
    input::QtClipboard clipboard_;
    Applications& apps_;
    DesktopServices system_;
    BrowserGlue browser_;
    WindowList* windows_;
    views::ViewEnvironment env_;
    std::unique_ptr<views::SearchBar> bar_;
    views::ResultsArea* results_ = nullptr;  // a child of the bar, which deletes it
    views::Preview* preview_ = nullptr;      // in the area's place for it
    std::unique_ptr<ListIcons> icons_;
    std::unique_ptr<ViewFactory> views_;
    std::unique_ptr<SearchController> search_;
    std::unique_ptr<IdlePreparation> idle_;  // made with the controller, started by start()

    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    QAction* findItem_ = nullptr;
    QAction* updateItem_ = nullptr;
    std::unique_ptr<HotKey> hotKey_;
    std::uint32_t hotKeyCode_ = 0;  // the combination hotKey_ grabbed
    std::uint32_t hotKeyModifiers_ = 0;
    bool hotKeySuspended_ = false;
    input::GrabFocusFilter grabFocusFilter_;
    std::unique_ptr<SettingsWindowHost> settingsWindow_;
    ObserverToken settingsObserver_;
    QLocalServer* instanceServer_ = nullptr;
    Notifier notifier_;
    QPointer<QMessageBox> messageBox_;
    std::unique_ptr<UpdateGlue> updates_;  // made by start()
};

// The per-user socket of the running instance: $XDG_RUNTIME_DIR/zendrik/instance (folder 0700).
std::string instanceSocketPath();
// What a later start asks the running instance to do.
enum class InstanceRequest { search, openSettings };
// Asks a running instance to open the search (or the settings window); true when one answered.
bool handOverToRunningInstance(InstanceRequest request = InstanceRequest::search);

// The per-user instance lock ($XDG_RUNTIME_DIR/zendrik/instance.lock, flock), held for the life of
// the process that owns the instance socket. Two starts at the same moment cannot both become the
// instance: the second waits for the first to listen and hands over.
class InstanceLock {
  public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // True when this process holds the lock (or no private folder exists to lock in).
    bool owned() const { return owned_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace zendrik::app
