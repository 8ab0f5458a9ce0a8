#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

class QWidget;

namespace zendrik::views {

// One animated opacity of a view that draws itself (a layer's opacity, in the toolkit's terms):
// the value now on screen, the value it is heading for, and the ease-out animation between them.
// Every change repaints the widget.
class Fade : public QObject {
    Q_OBJECT
  public:
    Fade(QWidget* widget, double initial);
    ~Fade() override;

    double value() const { return value_; }    // on screen, mid-animation included
    double target() const { return target_; }  // where it ends
    bool running() const { return animation_ != nullptr; }

    // From the value on screen to `target`, taking that part of `duration` (a fade half-way there
    // takes half the time); nothing runs when it is there already.
    void fadeTo(double target, double duration);
    // From `from` to `to` over `seconds`, whatever is on screen; `done` runs when it ends, not when
    // it is replaced or stopped.
    void animate(double from, double to, double seconds, std::function<void()> done = {});
    // At once, without animation.
    void set(double value);

  private:
    void stop();

    QPointer<QWidget> widget_;
    double value_;
    double target_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace zendrik::views
