#include "screen/tesseract/image_file.h"

#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zendrik {
namespace {

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

std::optional<Image> fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<Image> readImageFile(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail(error, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, "not a regular file");

    // Leptonica reports its own complaints on stderr; the caller gives the one line that matters.
    setMsgSeverity(L_SEVERITY_NONE);
    PixPtr pix(pixRead(path.c_str()));
    if (!pix) return fail(error, "not an image file");
    PixPtr rgb(pixConvertTo32(pix.get()));
    if (!rgb) return fail(error, "unsupported image format");

    const int w = static_cast<int>(pixGetWidth(rgb.get()));
    const int h = static_cast<int>(pixGetHeight(rgb.get()));
    if (w <= 0 || h <= 0) return fail(error, "empty image");
    Image image(w, h);
    const l_uint32* data = pixGetData(rgb.get());
    const int wpl = pixGetWpl(rgb.get());
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        std::uint8_t* out = image.row(y);
        for (int x = 0; x < w; ++x) {
            const l_uint32 px = line[x];  // 0xRRGGBBAA
            out[4 * x + 0] = static_cast<std::uint8_t>((px >> L_BLUE_SHIFT) & 0xff);
            out[4 * x + 1] = static_cast<std::uint8_t>((px >> L_GREEN_SHIFT) & 0xff);
            out[4 * x + 2] = static_cast<std::uint8_t>((px >> L_RED_SHIFT) & 0xff);
            out[4 * x + 3] = 255;
        }
    }
    return image;
}

}  // namespace zendrik
