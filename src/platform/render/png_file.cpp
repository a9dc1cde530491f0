// PNG files through libpng: screenshots out, and back in for tests and tools.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/render/window.h"

namespace engine::render {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through a callback that must not return: it keeps the message and jumps
// back to the setjmp of the call in progress. Only plain data lives between setjmp and longjmp.
struct ErrorSink {
    char message[256] = {};
};

// Reaches the sink through the error pointer given when the png struct was created. A message
// longer than 255 characters is cut, and the jump makes setjmp return 1.
void on_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink != nullptr) std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

// Takes the place of libpng's own handler, which would print to stderr; a warning does not stop
// the read or write.
void on_warning(png_structp, png_const_charp) {}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// The limits libpng itself accepts by default, so that a file claiming a huge size is refused
// before anything is allocated for it.
constexpr png_uint_32 kMaxSide = 1000000;
// 268,435,456 pixels, which is 1 GiB as RGBA. The side limit alone would still let through an
// image of 1000000 x 1000000.
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// Needs width * height * 4 bytes at `rgba`, top row first, which write_png checks beforehand. On
// false, the sink's message may be empty.
bool write_rows(std::FILE* file, int width, int height, const unsigned char* rgba,
                ErrorSink& sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Returns 0 when first called and 1 when on_error jumps here, so it must come before the calls
    // that can fail. png and info were set earlier and still hold their values after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Screenshots are written while the game runs: a fast compression level.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgba + stride * static_cast<std::size_t>(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Decodes the whole image into `rgba`, whatever the file's own pixel format. The size is handed
// out only at the end, but `rgba` may already be partly filled when it returns false, so read_png
// passes a local buffer.
bool read_rows(std::FILE* file, int& width, int& height, std::vector<unsigned char>& rgba,
               ErrorSink& sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A damaged or cut-off file lands here from the calls below, and both structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // An image of 20000 x 20000 passes the side limit but is refused here, with 400,000,000
    // pixels.
    if (static_cast<std::size_t>(w) * h > kMaxPixels) {
        std::snprintf(sink.message, sizeof sink.message, "image of %ux%u pixels is too large",
                      static_cast<unsigned>(w), static_cast<unsigned>(h));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Whatever the file holds, hand out 8-bit RGBA.
    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    // These calls only register conversions, which are applied as rows are read. The tests use the
    // type and depth stored in the file, not the converted ones.
    if (bit_depth == 16) png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Transparency kept in a separate tRNS chunk becomes a real alpha channel, which is why the
    // filler below is skipped for such files.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // With no alpha from either source, an opaque byte goes after each RGB triple to make four
    // bytes.
    if (!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Gives 7 passes for an interlaced file and 1 otherwise. It must come before
    // png_read_update_info, which settles the row size checked next.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Each png_read_row below writes this many bytes, so any other size would not fit the rows
    // laid out in `rgba`.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) {
        std::snprintf(sink.message, sizeof sink.message, "unsupported pixel layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    // Row by row (each pass of an interlaced file over the same rows), so that nothing with a
    // destructor lives in this frame when libpng jumps out of it.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, rgba.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
        }
    }
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Both sides are at most kMaxSide, so they fit an int.
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

// Returns true only once the finished file stands at `path`; otherwise `error` names the path and
// the cause.
bool write_png(const std::filesystem::path& path, int width, int height,
               const std::vector<unsigned char>& rgba, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "cannot write " + quoted(path) + ": the image has no pixels (" +
                std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    // The cast comes first so that the product is not worked out in int: 20000 x 30000 pixels need
    // 2,400,000,000 bytes, more than a 32-bit int holds.
    const std::size_t expected = static_cast<std::size_t>(width) * height * 4;
    if (rgba.size() != expected) {
        error = "cannot write " + quoted(path) + ": " + std::to_string(rgba.size()) +
                " bytes given for " + std::to_string(width) + "x" + std::to_string(height) +
                " RGBA pixels (" + std::to_string(expected) + " expected)";
        return false;
    }
    // Written beside the target and renamed over it, so that a failed write leaves any earlier
    // file as it was.
    std::filesystem::path partial = path;
    partial += ".partial";
    File file(std::fopen(partial.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    ErrorSink sink;
    const bool written = write_rows(file.get(), width, height, rgba.data(), sink);
    // Buffered data may fail to reach the disk only at the flush or the close, so both results
    // count. Both run even after a failed write, so the file is closed before it is removed.
    const bool flushed = std::fflush(file.get()) == 0;
    // release() gives up ownership, so FileCloser does not close the file a second time.
    const bool closed = std::fclose(file.release()) == 0;
    std::error_code ec;
    if (!written || !flushed || !closed) {
        // The sink stays empty when only the flush or the close failed, hence the general text.
        error = "cannot write " + quoted(path) + ": " +
                (sink.message[0] != '\0' ? std::string(sink.message) : "write failed");
        std::filesystem::remove(partial, ec);
        return false;
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + quoted(path) + ": " + ec.message();
        // This reuses `ec`, so the rename's message has to be taken first.
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}

// The three outputs change only on success; after a failure they hold what the caller had in them.
bool read_png(const std::filesystem::path& path, int& width, int& height,
              std::vector<unsigned char>& rgba, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    // A file shorter than 8 bytes is turned away here too, with a plainer message than libpng
    // would give.
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        error = "cannot read " + quoted(path) + ": not a PNG file";
        return false;
    }
    // read_rows does not tell libpng that the signature was consumed, so libpng must find it at
    // the start of the file.
    std::rewind(file.get());
    ErrorSink sink;
    std::vector<unsigned char> pixels;
    int w = 0;
    int h = 0;
    if (!read_rows(file.get(), w, h, pixels, sink)) {
        error = "cannot read " + quoted(path) + ": " +
                (sink.message[0] != '\0' ? std::string(sink.message) : "read failed");
        return false;
    }
    width = w;
    height = h;
    rgba = std::move(pixels);
    return true;
}

}  // namespace engine::render
