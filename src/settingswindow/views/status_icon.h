#pragma once

#include <QWidget>

#include "settingswindow/settings_window_ports.h"

class QTimer;

namespace zendrik::views {

// A 16 × 16 status picture: a green check, an orange warning, an empty circle, or a spinner that
// turns while something is being checked. The text is its accessible name, not shown.
class StatusIcon : public QWidget {
    Q_OBJECT
  public:
    explicit StatusIcon(QWidget* parent = nullptr);

    void show(StatusState state, const QString& text);
    StatusState state() const { return state_; }
    bool spinning() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StatusState state_ = StatusState::off;
    QTimer* spin_;
    int angle_ = 0;
};

// The tab pictures: a gear and a magnifying glass, drawn in the given colour.
QIcon tabIcon(std::string_view symbol, const QColor& color);

}  // namespace zendrik::views
