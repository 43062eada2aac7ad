// The C interface of zunweb.h over the calls of web_result.h. No exception crosses it: a
// failure the calls did not turn into a message (memory, above all) becomes one here.
#include "web/src/zunweb.h"

#ifdef __EMSCRIPTEN__
#  include <emscripten/emscripten.h>
#else
// Built natively too, for the benchmark that times the same calls outside a browser.
#  define EMSCRIPTEN_KEEPALIVE
#endif

#include <exception>
#include <new>

#include "web/src/web_result.h"

namespace {

// Each exported call goes through run, which allocates a blank result, lets the call fill it and
// hands the same object to the caller, who owns it until zunweb_free. The accessors then read that
// object without changing it, and the pointers they return point into its strings and vector. A
// null result stands for a failed allocation of the result itself, so the accessors accept null
// and answer with defaults.
template <typename Call>
ZunWebResult* run(Call call) {
    ZunWebResult* out = new (std::nothrow) ZunWebResult;
    if (out == nullptr) return nullptr;
    try {
        call(out);
    } catch (const std::bad_alloc&) {
        *out = ZunWebResult{};
        // The reset just before drops whatever the call had filled in, such as ok or half-written
        // pixels, so a failure carries only its message and ok stays false.
        out->message = "not enough memory";
    } catch (const std::exception& e) {
        *out = ZunWebResult{};
        out->message = e.what();
    }
    return out;
}

// Building a std::string from a null pointer is undefined, and encodeInto takes its type as one,
// so null becomes "" first.
const char* safe(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

// Capturing by reference is sound here because run invokes the lambda before it returns, while the
// parameters are still alive.
EMSCRIPTEN_KEEPALIVE ZunWebResult* zunweb_decode(const uint8_t* bytes, uint32_t size, const char* name) {
    return run([&](ZunWebResult* out) { zunweb::decodeInto(out, bytes, size, safe(name)); });
}

EMSCRIPTEN_KEEPALIVE ZunWebResult* zunweb_info(const uint8_t* bytes, uint32_t size, const char* name) {
    return run([&](ZunWebResult* out) { zunweb::infoInto(out, bytes, size, safe(name)); });
}

EMSCRIPTEN_KEEPALIVE ZunWebResult* zunweb_check(const uint8_t* bytes, uint32_t size, const char* name) {
    return run([&](ZunWebResult* out) { zunweb::checkInto(out, bytes, size, safe(name)); });
}

EMSCRIPTEN_KEEPALIVE ZunWebResult* zunweb_encode(const uint8_t* rgba, uint32_t width, uint32_t height, const char* type,
                                                 int32_t depth, int32_t rle) {
    // Any nonzero rle counts as true, so 2 or -1 acts like 1. A null type acts like "".
    return run([&](ZunWebResult* out) { zunweb::encodeInto(out, rgba, width, height, safe(type), depth, rle != 0); });
}

EMSCRIPTEN_KEEPALIVE int32_t zunweb_ok(const ZunWebResult* r) { return r != nullptr && r->ok ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const char* zunweb_message(const ZunWebResult* r) {
    // With no result to hold a message, a literal gives the same text that run stores for
    // bad_alloc.
    return r != nullptr ? r->message.c_str() : "not enough memory";
}
EMSCRIPTEN_KEEPALIVE const char* zunweb_text(const ZunWebResult* r) { return r != nullptr ? r->text.c_str() : ""; }
EMSCRIPTEN_KEEPALIVE const char* zunweb_warnings(const ZunWebResult* r) {
    return r != nullptr ? r->warnings.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE uint32_t zunweb_width(const ZunWebResult* r) { return r != nullptr ? r->width : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t zunweb_height(const ZunWebResult* r) { return r != nullptr ? r->height : 0; }
EMSCRIPTEN_KEEPALIVE const char* zunweb_layout(const ZunWebResult* r) { return r != nullptr ? r->layout.c_str() : ""; }
EMSCRIPTEN_KEEPALIVE const uint8_t* zunweb_data(const ZunWebResult* r) {
    // For an empty vector data() may or may not be null, so go by zunweb_size to tell whether
    // there are bytes.
    return r != nullptr ? r->data.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE uint32_t zunweb_size(const ZunWebResult* r) {
    // This counts bytes, not pixels: a decoded 2 x 3 image gives 2 * 3 * 4 = 24.
    return r != nullptr ? static_cast<uint32_t>(r->data.size()) : 0;
}
// Pairs with the new in run; pointers obtained earlier from this result dangle afterwards.
EMSCRIPTEN_KEEPALIVE void zunweb_free(ZunWebResult* r) { delete r; }

}  // extern "C"
