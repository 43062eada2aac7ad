/*
 * Decodes a PNG file to packed BGR bytes with libpng's simplified API, reading the header first
 * and the pixels second.
 */
#include "tests/support/png_reference.h"

#include <png.h>

namespace zuntest {

bool decodePngBgr(const std::string& path, BgrPicture* out, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from it: three bytes for
    // each pixel.
    image.format = PNG_FORMAT_BGR;
    out->width = image.width;
    out->height = image.height;
    out->bgr.assign(PNG_IMAGE_SIZE(image), 0);
    // Row stride 0: rows back to back, top row first.
    if (png_image_finish_read(&image, nullptr, out->bgr.data(), 0, nullptr) == 0) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    return true;
}

}  // namespace zuntest
