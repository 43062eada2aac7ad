// PNG in the page's build: the browser decodes and encodes PNG itself (createImageBitmap,
// and the page's own writer of exact pixels), so the host library's PNG calls, which the
// page never makes, say that this build has no PNG codec of its own.
#include "zunhost/errors.h"
#include "zunhost/png_io.h"

namespace zunhost {

namespace {

[[noreturn]] void noCodec() {
    throw Error(ErrorKind::Usage, ErrorCode::Unsupported, "PNG files are read and written by the browser here");
}

}  // namespace

RasterImage decodePng(ByteView, uint64_t) { noCodec(); }
std::vector<uint8_t> encodePng(const RasterImage&) { noCodec(); }
void writePng(std::FILE*, const RasterImage&, const RowProgress&) { noCodec(); }

}  // namespace zunhost
