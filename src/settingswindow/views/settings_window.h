#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settingswindow/settings_window_controller.h"
#include "settingswindow/settings_window_ports.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolBar;
class QVariantAnimation;

namespace zendrik::views {

class StatusIcon;

// Names a key pressed while recording a shortcut, from what the platform reports (the native scan
// code and virtual key of the event): its stored key code, none for a key a shortcut cannot use,
// and its label.
struct KeyIdentity {
    std::optional<std::uint32_t> code;
    std::string label;
};
using KeyIdentifier =
    std::function<KeyIdentity(std::uint32_t nativeScanCode, std::uint32_t nativeVirtualKey)>;

// What the window needs to know about the desktop.
struct SettingsWindowEnvironment {
    std::function<bool()> reduceMotion = [] { return false; };
    KeyIdentifier identifyKey;
};

// The settings window: a toolbar of tabs over the selected pane. Built from the table of panes;
// it reports to the controller and shows what the controller tells it.
class SettingsWindow : public QWidget, public SettingsWindowView {
    Q_OBJECT
  public:
    explicit SettingsWindow(SettingsWindowEnvironment env, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Connects the controls to the controller and shows its state (once, before first use).
    void setController(SettingsWindowController* controller);

    // For tests and diagnostics.
    QCheckBox* toggleBox(int tag) const;
    QCheckBox* loginBox() const { return loginBox_; }
    QPushButton* hotKeyButton() const { return hotKeyButton_; }
    QLabel* hotKeyMessage() const { return hotKeyMessage_; }
    QPushButton* clearRecentsButton() const { return clearRecents_; }
    QPushButton* openButton(StatusRow row) const;
    StatusIcon* statusIcon(StatusRow row) const;
    QWidget* pane(SettingsTab tab) const;
    bool capturingKeys() const { return capturing_; }
    bool animating() const;

    // SettingsWindowView
    void setToggle(int tag, bool on) override;
    void setClearRecentsEnabled(bool enabled) override;
    void setLoginBox(bool on) override;
    void setHotKeyTitle(const std::string& title) override;
    void setHotKeyMessage(const std::string& message) override;
    void showStatus(StatusRow row, StatusState state, const std::string& text) override;
    void setOpenButtonHidden(StatusRow row, bool hidden) override;
    bool extensionHintHidden() const override;
    void setExtensionHintHidden(bool hidden) override;
    void showAlert(const std::string& message, const std::string& informative) override;
    void beep() override;
    void setKeyCapture(bool on) override;
    bool isShown() const override;
    Rect frame() const override;
    double contentHeight() const override;
    double frameWidth(double contentWidth) const override;
    Size paneFittingSize(SettingsTab tab) const override;
    SettingsTab selectedTab() const override { return selected_; }
    void showTab(SettingsTab tab) override;
    void setTitle(const std::string& title) override;
    void setFrame(const Rect& frame) override;
    void animateFrame(const Rect& target, std::function<void()> alongside,
                      std::function<void()> done) override;
    void centre() override;
    void activate() override;
    void closeWindow() override;

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildPane(const SettingsPaneSpec& paneSpec);
    QWidget* buildGroup(const SettingsGroup& group);
    QWidget* buildOption(const SettingsItem& item);
    QWidget* buildPermissions();
    bool captureKey(QKeyEvent* event);
    double headerHeight() const;
    void applySize(const QSize& size);

    SettingsWindowEnvironment env_;
    SettingsWindowController* controller_ = nullptr;
    QToolBar* toolbar_;
    QWidget* paneArea_;
    std::map<SettingsTab, QWidget*> panes_;
    std::map<SettingsTab, QAction*> tabActions_;
    SettingsTab selected_ = SettingsTab::general;

    std::vector<QCheckBox*> toggleBoxes_;
    QCheckBox* loginBox_ = nullptr;
    QPushButton* hotKeyButton_ = nullptr;
    QLabel* hotKeyMessage_ = nullptr;
    QPushButton* clearRecents_ = nullptr;
    std::map<StatusRow, StatusIcon*> icons_;
    std::map<StatusRow, QPushButton*> openButtons_;
    QLabel* chromeDetail_ = nullptr;
    bool capturing_ = false;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace zendrik::views
