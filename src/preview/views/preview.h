#pragma once

#include <QWidget>
#include <optional>

#include "preview/preview_view.h"

class QLabel;

namespace zendrik::views {

class LoupeView;
class TextCard;

// The preview strip under the bar (PreviewView::height points high): the location line (icon and
// text) at the top, under it the loupe or the text card, one at a time, switched with a fade.
class Preview : public QWidget, public PreviewView {
    Q_OBJECT
  public:
    explicit Preview(QWidget* parent = nullptr);
    ~Preview() override;

    using QWidget::show;
    void show(const std::optional<Location>& location, const Body& body) override;
    void clear() override;

    LoupeView& loupe() { return *loupe_; }
    TextCard& textCard() { return *card_; }
    bool showsPicture() const { return showsPicture_; }
    const std::optional<Location>& location() const { return location_; }
    QString locationText() const;
    bool showsIcon() const;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    class LocationLabel;
    void layoutParts();

    QLabel* icon_;
    LocationLabel* label_;
    LoupeView* loupe_;
    TextCard* card_;
    std::optional<Location> location_;
    bool showsPicture_ = false;
};

// Gives the loupe the image role and the card the static-text role in the accessibility tree.
// Called once by the application before the first preview is made.
void installPreviewAccessibility();

}  // namespace zendrik::views
