#include "screen/tesseract/image_file.h"

// jpeglib.h uses FILE without including <stdio.h>.
// clang-format off
#include <stdio.h>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <leptonica/allheaders.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zendrik {
namespace {

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::optional<Image> fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return std::nullopt;
}

// Why an image of this size is not read, or nothing when it may be.
std::optional<std::string> sizeProblem(long long width, long long height) {
    if (width <= 0 || height <= 0) return "empty image";
    if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels)
        return std::nullopt;
    return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than can be read (at most " + std::to_string(kMaxImageSide) +
           " pixels on a side and " + std::to_string(kMaxImagePixels / 1'000'000) + " million in all)";
}

// PNG through libpng's simplified interface, which keeps its warnings and errors in the image
// structure instead of printing them.
std::optional<Image> readPng(const std::string& path, const unsigned char* head, std::string* error) {
    // The size stands in the first chunk, IHDR, right after the signature; libpng would read on to
    // the pixels before it tells.
    auto be32 = [](const unsigned char* p) {
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    if (std::memcmp(head + 12, "IHDR", 4) != 0) return fail(error, "not a readable PNG image");
    if (auto problem = sizeProblem(be32(head + 16), be32(head + 20))) return fail(error, *problem);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return fail(error, "not a readable PNG image");
    if (auto problem = sizeProblem(png.width, png.height)) {
        png_image_free(&png);
        return fail(error, *problem);
    }
    png.format = PNG_FORMAT_BGRA;
    Image image(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!png_image_finish_read(&png, nullptr, image.bytes.data(), image.stride, nullptr)) {
        png_image_free(&png);
        return fail(error, "damaged PNG image");
    }
    // Transparency is not kept; what lies behind a screenshot is not known.
    for (std::size_t k = 3; k < image.bytes.size(); k += 4) image.bytes[k] = 255;
    return image;
}

// JPEG through libjpeg with an error manager that prints nothing: errors jump back here, and a file
// that ends before its pixels do counts as damaged.
class JpegReader {
  public:
    explicit JpegReader(std::FILE* file) {
        jpeg_std_error(&errors_.mgr);
        errors_.mgr.error_exit = [](j_common_ptr c) {
            std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1);
        };
        errors_.mgr.emit_message = [](j_common_ptr c, int level) {
            // Most damage (stray bytes between markers) leaves the picture whole; data that ends
            // early leaves the rest of it grey.
            if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF)
                reinterpret_cast<Errors*>(c->err)->cutShort = true;
        };
        errors_.mgr.output_message = [](j_common_ptr) {};
        info_.err = &errors_.mgr;
        jpeg_create_decompress(&info_);
        jpeg_stdio_src(&info_, file);
    }
    ~JpegReader() { jpeg_destroy_decompress(&info_); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // The size from the frame header; false when the file is no JPEG.
    bool header(long long& width, long long& height) {
        if (setjmp(errors_.jump)) return false;
        if (jpeg_read_header(&info_, TRUE) != JPEG_HEADER_OK) return false;
        width = info_.image_width;
        height = info_.image_height;
        return true;
    }

    // The pixels into `image` (of the header's size); false when the data is damaged.
    bool decode(Image& image) {
        if (setjmp(errors_.jump)) return false;
        info_.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info_);
        while (info_.output_scanline < info_.output_height) {
            JSAMPROW row = image.row(static_cast<int>(info_.output_scanline));
            jpeg_read_scanlines(&info_, &row, 1);
        }
        jpeg_finish_decompress(&info_);
        return !errors_.cutShort;
    }

  private:
    struct Errors {
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
        bool cutShort = false;
    };
    Errors errors_{};
    jpeg_decompress_struct info_{};
};

std::optional<Image> readJpeg(const std::string& path, std::string* error) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(error, std::strerror(errno));
    JpegReader reader(file.get());
    long long width = 0, height = 0;
    if (!reader.header(width, height)) return fail(error, "not a readable JPEG image");
    if (auto problem = sizeProblem(width, height)) return fail(error, *problem);
    Image image(static_cast<int>(width), static_cast<int>(height));
    if (!reader.decode(image)) return fail(error, "damaged JPEG image");
    return image;
}

// Every other format Leptonica reads (TIFF, BMP, PNM, WebP, GIF, ...), its size read first.
std::optional<Image> readOther(const std::string& path, std::string* error) {
    l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
    if (pixReadHeader(path.c_str(), &format, &width, &height, &bps, &spp, &colormap) != 0)
        return fail(error, "not an image file");
    if (auto problem = sizeProblem(width, height)) return fail(error, *problem);
    PixPtr pix(pixRead(path.c_str()));
    if (!pix) return fail(error, "damaged or unsupported image file");
    PixPtr rgb(pixConvertTo32(pix.get()));
    if (!rgb) return fail(error, "unsupported image format");

    const int w = static_cast<int>(pixGetWidth(rgb.get()));
    const int h = static_cast<int>(pixGetHeight(rgb.get()));
    if (auto problem = sizeProblem(w, h)) return fail(error, *problem);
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

}  // namespace

std::optional<Image> readImageFile(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail(error, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(error, "not a regular file");

    unsigned char head[24] = {};
    std::size_t got = 0;
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file) return fail(error, std::strerror(errno));
        got = std::fread(head, 1, sizeof head, file.get());
    }
    if (got < 3) return fail(error, "not an image file");
    if (png_sig_cmp(head, 0, 8) == 0) {
        if (got < sizeof head) return fail(error, "not a readable PNG image");
        return readPng(path, head, error);
    }
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return readJpeg(path, error);
    // Leptonica reports its own complaints on stderr; the caller gives the one line that matters.
    setMsgSeverity(L_SEVERITY_NONE);
    return readOther(path, error);
}

}  // namespace zendrik
