/*
 * zunweb.h - the C interface that the page's JavaScript calls in zunTga's WebAssembly
 * build. The module is linked into the same wasm and driven through its two exports and
 * its operation table, exactly as a host drives zunTga.fll; what a call reports (the
 * text of `zuntga info` and `zuntga check`, the messages and warnings, the pixels of
 * `zuntga decode`, the bytes of `zuntga encode`) is what the command-line tool reports
 * for the same bytes.
 *
 * Every call returns a result that the caller releases with zunweb_free; its strings
 * and bytes stay valid until then. Strings are UTF-8 and never null. The module itself
 * may be used by one thread at a time per instance; a page runs one wasm instance per
 * worker.
 */
#ifndef ZUNWEB_H
#define ZUNWEB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZunWebResult ZunWebResult;

/* Decodes the TGA file in bytes[0, size) as `zuntga decode` does: on success the
 * result's data is width x height pixels of 4 bytes, red, green, blue, alpha, top row
 * first (alpha 255 where the image has none), and its layout names the image's own form.
 * name is the file's name as the messages show it. */
ZunWebResult* zunweb_decode(const uint8_t* bytes, uint32_t size, const char* name);

/* What `zuntga info NAME` prints for the file (its text), or the tool's message when
 * the module refuses it. */
ZunWebResult* zunweb_info(const uint8_t* bytes, uint32_t size, const char* name);

/* What `zuntga check NAME` prints for the file (its text: "NAME: ok" or one line per
 * finding); ok is 0 when the module refuses the file (message) or when there are
 * findings. */
ZunWebResult* zunweb_check(const uint8_t* bytes, uint32_t size, const char* name);

/* Encodes width x height pixels of 4 bytes (red, green, blue, alpha; top row first) as
 * `zuntga encode` stores an image with these choices: type "rgb", "grey" or "palette"
 * (or "" for the image's own kind: RGB), depth 16, 24 or 32 for RGB, rle 0 or 1. The
 * image is taken as RGB when every alpha byte is 255, else as RGB with alpha. On success
 * the result's data is the TGA file. */
ZunWebResult* zunweb_encode(const uint8_t* rgba, uint32_t width, uint32_t height, const char* type, int32_t depth,
                            int32_t rle);

/* 1 when the call did what it was asked (check: and the file is clean), else 0. */
int32_t zunweb_ok(const ZunWebResult* result);
/* The tool's message for a failure, without the "zuntga: NAME: " it prints before it;
 * "" on success. */
const char* zunweb_message(const ZunWebResult* result);
/* info and check: what the tool prints on its standard output. */
const char* zunweb_text(const ZunWebResult* result);
/* The tool's warnings, one a line, each without the "zuntga: NAME: warning: " prefix. */
const char* zunweb_warnings(const ZunWebResult* result);
/* decode: the image's size and its form as decode writes it: "grey", "palette", "rgb"
 * or "rgba". */
uint32_t zunweb_width(const ZunWebResult* result);
uint32_t zunweb_height(const ZunWebResult* result);
const char* zunweb_layout(const ZunWebResult* result);
/* decode: the RGBA pixels; encode: the file's bytes. */
const uint8_t* zunweb_data(const ZunWebResult* result);
uint32_t zunweb_size(const ZunWebResult* result);
/* Releases the result; null is ignored. */
void zunweb_free(ZunWebResult* result);

/* Implemented by the JavaScript side: rows done of total in a long call, so that a
 * worker can tell the page. */
extern void zunweb_progress(uint32_t done, uint32_t total);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZUNWEB_H */
