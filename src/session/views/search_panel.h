#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <memory>

#include "session/ports/views.h"
#include "session/views/search_bar.h"
#include "session/views/view_style.h"
#include "session/views/window_fader.h"

namespace zendrik::views {

// The floating, borderless panel that holds the bar. It stays above the overlays (both bypass the
// window manager, and the panel is raised after them), takes the keyboard although it has no
// frame, and reports command-key shortcuts to the session before the field sees them.
class SearchPanel : public QWidget, public PanelView, private SessionEvents {
    Q_OBJECT
  public:
    // The bar becomes the panel's content; it is handed back (unparented) when the panel goes.
    SearchPanel(SearchBar& bar, const ViewEnvironment& env);
    ~SearchPanel() override;

    // PanelView
    Rect frame() const override;
    void setFrame(const Rect& frame, double seconds) override;
    void setEventTarget(SessionEvents* target) override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    bool sendStandardAction(StandardAction action) override;
    double alpha() const override { return fader_.alpha(); }
    void animateAlpha(double target, double seconds, std::function<void()> done) override;

    SearchBar& bar() { return bar_; }
    // Puts the panel (and its shadow right under it) above every other window.
    void orderAbove();
    // The window that draws the panel's shadow while a compositing manager runs; null before.
    QWidget* shadowWindow() const;

  protected:
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    // Shortcuts reach the session only while a session has the panel.
    void textDidChange() override {}
    bool doCommand(FieldCommand, KeyModifiers) override { return false; }
    bool performShortcut(const std::string& key, KeyModifiers modifiers) override;
    void panelDidResignKey() override {}
    void statusClicked() override {}
    void optionsPressed() override {}

    // The rounded shape without a compositing manager (else the corners come out black), the
    // shadow with one; checked at every showing, since the manager may come or go meanwhile.
    void updateShape();
    void placeShadow();

    SearchBar& bar_;
    ViewEnvironment env_;
    SessionEvents* target_ = nullptr;
    WindowFader fader_;
    QPointer<QPropertyAnimation> resize_;
    std::unique_ptr<QWidget> shadow_;
    std::unique_ptr<WindowFader> shadowFader_;
};

}  // namespace zendrik::views
