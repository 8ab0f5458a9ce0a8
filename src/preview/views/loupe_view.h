#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"

namespace zendrik::views {

class Fade;

// The magnified picture: a part of a captured image drawn once per change of picture or size into
// a bitmap the size of the view, with the matched words outlined; a new picture cross-fades over
// what is on screen. Inside a rounded, clipped container with a hairline border.
class LoupeView : public QWidget {
    Q_OBJECT
  public:
    struct Source {
        ImagePtr image;
        Rect screenFrame;  // global points (or the window's own rectangle), y up
        double scale = 1;
        std::vector<Rect> boxes;  // in the frame's coordinates
        friend bool operator==(const Source&, const Source&) = default;
    };
    static constexpr double cornerRadius = 10;

    explicit LoupeView(QWidget* parent = nullptr);
    ~LoupeView() override;

    using QWidget::show;
    // Shows the picture (no boxes: clears instead). The same source again only fades it in.
    void show(const ImagePtr& image, const Rect& screenFrame, double scale, const std::vector<Rect>& boxes);
    void clear();

    // One picture: the crop of the image for this view size at `pixelRatio` device pixels per
    // point, background and outlines included; null when there is nothing to draw.
    static QImage render(const Source& source, QSizeF viewSize, double pixelRatio, const QPalette& palette);

    // What is on screen, for tests and benchmarks.
    const std::optional<Source>& source() const { return source_; }
    int generation() const { return generation_; }
    int renders() const { return renders_; }
    bool isAccessible() const { return accessible_; }
    double contentOpacity() const;
    double frontOpacity() const;
    bool crossFading() const;
    const QImage& frontImage() const { return front_; }
    const QImage& backImage() const { return back_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    // Draws the current source again at once, without a cross-fade.
    void redraw();
    QImage snapshot() const;
    void setAccessible(bool on);
    double pixelRatio() const;

    std::optional<Source> source_;
    int generation_ = 0;
    int renders_ = 0;
    bool accessible_ = false;
    QImage back_, front_;
    double renderedRatio_ = 0;
    Fade* content_;
    Fade* frontFade_;
};

}  // namespace zendrik::views
