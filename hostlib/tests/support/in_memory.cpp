/*
 * Runs the host library's TGA calls on byte vectors, so tests need no files. Decoding and
 * inspecting wrap the bytes in a Source for the length of one call; encoding collects what is
 * written in a memory stream and returns it.
 */
#include "hostlib/tests/support/in_memory.h"

#include "tests/support/module.h"
#include "zunhost/memory_limits.h"
#include "zunhost/memory_stream.h"

namespace hosttest {

namespace {

// The shortRead callback captures this, so a Source must stay where it was built: a copy would
// still ask the stream of the first object.
struct Source {
    explicit Source(const std::vector<uint8_t>& file) : stream(zunhost::MemoryStream::view(file.data(), file.size())) {
        source.stream = stream.host();
        source.size = file.size();
        source.shortRead = [this] { return stream.shortRead(); };
    }
    zunhost::MemoryStream stream;
    zunhost::TgaSource source;
};

}  // namespace

zunhost::DecodedTga decodeBytes(const std::vector<uint8_t>& file, zunhost::DecodeOptions options) {
    // Zero counts as not set, so a caller cannot ask for a limit of zero through this helper.
    if (options.maxMemory == 0) options.maxMemory = zunhost::kDefaultMaxMemory;
    Source s(file);
    return zunhost::decodeTga(zuntest::module(), s.source, options);
}

zunhost::TgaFacts inspectBytes(const std::vector<uint8_t>& file) {
    Source s(file);
    return zunhost::inspectTga(zuntest::module(), s.source);
}

std::vector<uint8_t> encodeBytes(const zunhost::HostImage& image, const zunhost::EncodeOptions& options) {
    zunhost::MemoryStream out;
    zunhost::encodeTga(zuntest::module(), out.host(), image, options);
    return out.bytes();
}

}  // namespace hosttest
