#pragma once

#include <QAbstractButton>
#include <functional>

namespace zendrik::views {

// The magnifier-with-chevron button at the left of the bar; a press opens the options menu.
class MenuButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit MenuButton(QWidget* parent = nullptr);

    // Runs while the button is drawn pressed; the options menu is shown from here.
    std::function<void()> onPress;

    bool hovering() const { return hovering_; }
    bool highlighted() const { return highlighted_; }
    // Tinted in the accent colour when a non-default match option is on.
    void setAccented(bool on);
    bool accented() const { return accented_; }
    QSize sizeHint() const override { return {40, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override {}

  private:
    bool hovering_ = false;
    bool highlighted_ = false;
    bool accented_ = false;
};

}  // namespace zendrik::views
