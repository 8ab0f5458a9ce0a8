#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "session/ports/views.h"
#include "session/views/view_style.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zendrik {
class Settings;
}

namespace zendrik::views {

class MenuButton;

// The bar row and its translucent rounded background: magnifier, query field, status label and
// status button. It is the panel's content view and reports to the session through SessionEvents.
class SearchBar : public QWidget, public BarView {
    Q_OBJECT
  public:
    explicit SearchBar(const ViewEnvironment& env, QWidget* parent = nullptr);
    ~SearchBar() override;

    // With a settings store the magnifier opens the options menu built from it; without one, a
    // press is reported to the session as optionsPressed.
    void setOptionsSource(Settings* settings) { optionsSource_ = settings; }
    // The panel's handler of command-key shortcuts, asked before the field's own commands.
    void setShortcutTarget(SessionEvents* target) { shortcutTarget_ = target; }

    // BarView
    void setEventTarget(SessionEvents* target) override { target_ = target; }
    void setPlaceholder(const std::string& text) override;
    void setStatusToolTip(const std::string& text) override;
    std::string text() const override;
    void setText(const std::string& text) override;
    void focusAndSelectAll() override;
    void showStatus(const std::string& text, bool asButton) override;
    Size statusFittingSize() const override;
    double fieldFittingHeight() const override;
    void setFrames(const BarFrames& frames) override;
    void setOptionsIndicator(bool wordStart, bool caseSensitive) override;
    void setFooterText(const std::string& text) override;
    void setFooterFrame(const std::optional<Rect>& frame) override;

    QLineEdit* field() const { return field_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* statusButton() const { return statusButton_; }
    MenuButton* menuButton() const { return icon_; }
    QLabel* footer() const { return footer_; }
    // The border colour follows the appearance: light on dark, dark on light.
    QColor borderColor() const;
    bool isDark() const;

    // Puts a recent search into the field with the insertion point at its end, then searches as
    // typing does.
    void useRecentSearch(const std::string& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void openOptions();
    // The rounded background with its border, drawn straight or (at whole scales) from `background_`.
    void drawBackground(QPainter& p, const QColor& fill, const QColor& border, bool opaque) const;

    ViewEnvironment env_;
    SessionEvents* target_ = nullptr;
    SessionEvents* shortcutTarget_ = nullptr;
    Settings* optionsSource_ = nullptr;
    MenuButton* icon_;
    QLineEdit* field_;
    QLabel* status_;
    QPushButton* statusButton_;
    QLabel* footer_;
    bool programmaticEdit_ = false;
    // The background drawn once for the bar's size and colours; a keystroke repaints most of the
    // bar, and the rounded path with its border took a millisecond and more to fill each time.
    QImage background_;
    QColor backgroundFill_, backgroundBorder_;
    bool backgroundOpaque_ = false;
    QSize lastPainted_;  // in pixels
};

}  // namespace zendrik::views
