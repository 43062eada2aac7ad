#include "zunhost/banded_decode.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "zunhost/parallel_runner.h"
#include "zunhost/spliced_stream.h"

namespace zunhost {

namespace {

// A band's rows are asked for in pieces of about this many bytes, each finished while it is
// still in the core's cache.
constexpr size_t kPieceBytes = size_t{256} << 10;

bool decodeBand(const PluginModule& module, const uint8_t* bytes, const zuntga::TgaHeader& header, uint64_t dataStart,
                const BandStart& band, size_t index, const BandTarget& target, const BandRowsFn& finish) {
    SplicedStream stream(bandHead(bytes, header, dataStart, band), bytes + band.offset,
                         static_cast<size_t>(band.end - band.offset));
    PluginInstance instance = module.openReader(stream.host());
    if (!instance) return false;
    HeaderInfo info{};
    info.size = sizeof(HeaderInfo);
    if (instance.readHeader(&info) == 0 || static_cast<uint32_t>(info.height) != band.rows) return false;
    if (stream.position() != stream.headSize() - band.leadBytes) return false;  // not where its pixels begin
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(target.rowBytes);
    const std::ptrdiff_t stride = target.bottomUp ? -rowBytes : rowBytes;
    const uint32_t pieceRows =
        static_cast<uint32_t>(std::max<size_t>(1, kPieceBytes / std::max<size_t>(1, target.rowBytes)));
    for (uint32_t done = 0; done < band.rows;) {
        const uint32_t n = std::min(pieceRows, band.rows - done);
        const uint32_t row = band.firstRow + done;  // in the file's order
        uint8_t* first = target.image + target.rowBytes * (target.bottomUp ? target.height - 1 - row : row);
        if (instance.readLines(n, first, static_cast<int32_t>(stride)) != static_cast<int32_t>(n)) return false;
        if (finish) finish(index, first, stride, n);
        done += n;
    }
    return !stream.shortRead();
}

}  // namespace

bool decodeBands(const PluginModule& module, const uint8_t* bytes, const zuntga::TgaHeader& header, uint64_t dataStart,
                 const BandPlan& plan, unsigned threads, const BandTarget& target, const BandRowsFn& finish,
                 const BandFn& begin) {
    std::atomic<bool> ok{true};
    runParallel(plan.bands.size(), threads, [&](size_t k) {
        // Nothing may leave a thread: a band that runs out of memory is a band not read.
        try {
            if (begin) begin(k);
            if (!decodeBand(module, bytes, header, dataStart, plan.bands[k], k, target, finish)) ok = false;
        } catch (const std::exception&) {
            ok = false;
        }
    });
    return ok;
}

}  // namespace zunhost
