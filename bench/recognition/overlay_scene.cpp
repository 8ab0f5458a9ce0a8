/*
 * Draws the app's highlight view off screen and blends it over a test image. The view paints in
 * points into a transparent premultiplied picture, which is then laid over a copy of the image
 * pixel by pixel. The same picture is kept as the record handed to undoOverlay, so what is taken
 * out is exactly what was put in.
 */
#include "overlay_scene.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "platform/wayland/overlay_ledger.h"
#include "session/views/highlight_window.h"

namespace zendrik::bench {

Image underOverlay(const Image& image, const std::vector<Rect>& words, double scale, bool undo) {
    static std::unique_ptr<QApplication> app = [] {
        // Qt picks its platform when the application is built, so the variable is set first. argc
        // and argv are static because QApplication keeps referring to them.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_recognition";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    views::ViewEnvironment env;
    env.fillOpacityLimit = 0.35;
    views::HighlightView view(env, nullptr);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(static_cast<int>(image.width / scale), static_cast<int>(image.height / scale));
    view.setHost({[] { return true; }, [] {}});  // not on screen: every change at once
    std::vector<QRectF> boxes, current;
    for (std::size_t i = 0; i < words.size(); i += 4) {
        const Rect& r = words[i];
        (current.empty() ? current : boxes).push_back(QRectF(r.x, r.y, r.width, r.height));
    }
    view.update(boxes, current, false);

    QImage picture(image.width, image.height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.scale(scale, scale);
        view.paint(p);
    }
    // copy = overlay + below × (1 − alpha), as the compositor blends premultiplied pixels.
    Image out = image;
    wayland::OverlayPicture recorded{image.width, image.height, 4 * image.width, {}};
    recorded.pixels.resize(static_cast<std::size_t>(recorded.stride) * image.height);
    for (int y = 0; y < image.height; ++y) {
        const auto* o = reinterpret_cast<const std::uint8_t*>(picture.constScanLine(y));
        std::copy_n(o, 4 * image.width,
                    recorded.pixels.data() + static_cast<std::size_t>(y) * recorded.stride);
        std::uint8_t* px = out.row(y);
        for (int x = 0; x < image.width; ++x) {
            const int a = o[4 * x + 3];
            // With overlay 80, alpha 89 and 200 below, this gives 80 + (200 × 166 + 127) / 255 =
            // 210. A premultiplied colour is at most its alpha, so the sum stays within 255.
            for (int c = 0; c < 3; ++c)
                px[4 * x + c] =
                    static_cast<std::uint8_t>(o[4 * x + c] + (px[4 * x + c] * (255 - a) + 127) / 255);
        }
    }
    if (undo) wayland::undoOverlay(out, &recorded, {});
    return out;
}

}  // namespace zendrik::bench
