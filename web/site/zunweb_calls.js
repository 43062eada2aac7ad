// The page's calls of the module's WebAssembly build (zunweb.h), for a worker or, where
// workers cannot run, for the page itself. One instance of the module per caller.
'use strict';

self.ZunWebCalls = (function () {
  // Copies bytes and strings into the instance's memory for one call and frees them after.
  function withInputs(M, bytes, names, call) {
    const held = [];
    try {
      const at = M._malloc(Math.max(1, bytes.length));
      held.push(at);
      M.HEAPU8.set(bytes, at);
      const texts = names.map((text) => {
        const size = M.lengthBytesUTF8(text) + 1;
        const p = M._malloc(size);
        held.push(p);
        M.stringToUTF8(text, p, size);
        return p;
      });
      return call(at, texts);
    } finally {
      for (const p of held) M._free(p);
    }
  }

  // Everything a result holds, copied out of the instance's memory; the result is freed.
  function take(M, r) {
    try {
      const size = M._zunweb_size(r);
      const data = M._zunweb_data(r);
      return {
        ok: M._zunweb_ok(r) === 1,
        message: M.UTF8ToString(M._zunweb_message(r)),
        text: M.UTF8ToString(M._zunweb_text(r)),
        warnings: M.UTF8ToString(M._zunweb_warnings(r)).split('\n').filter((w) => w !== ''),
        width: M._zunweb_width(r),
        height: M._zunweb_height(r),
        layout: M.UTF8ToString(M._zunweb_layout(r)),
        data: size !== 0 ? M.HEAPU8.slice(data, data + size) : new Uint8Array(0),
      };
    } finally {
      M._zunweb_free(r);
    }
  }

  class Calls {
    constructor(instance) {
      this.M = instance;
    }

    static async create() {
      return new Calls(await self.createZunWeb());
    }

    // Rows done of total in the call under way go to `fn` (or nowhere).
    onProgress(fn) {
      this.M.onProgress = fn;
    }

    decode(bytes, name) {
      return withInputs(this.M, bytes, [name], (at, [n]) => take(this.M, this.M._zunweb_decode(at, bytes.length, n)));
    }

    info(bytes, name) {
      return withInputs(this.M, bytes, [name], (at, [n]) => take(this.M, this.M._zunweb_info(at, bytes.length, n)));
    }

    check(bytes, name) {
      return withInputs(this.M, bytes, [name], (at, [n]) => take(this.M, this.M._zunweb_check(at, bytes.length, n)));
    }

    encode(rgba, width, height, type, depth, rle) {
      return withInputs(this.M, rgba, [type], (at, [t]) =>
        take(this.M, this.M._zunweb_encode(at, width, height, t, depth, rle ? 1 : 0)),
      );
    }

    // What the page shows of a TGA file: its pixels, what `zuntga info` and `zuntga check`
    // say. `progress(fraction)` hears of the decode and the check, each half of the work.
    examine(bytes, name, progress) {
      const part = (base) => (done, total) => progress(base + (total ? done / total : 1) / 2);
      this.onProgress(part(0));
      const decoded = this.decode(bytes, name);
      const info = this.info(bytes, name);
      this.onProgress(part(0.5));
      const check = this.check(bytes, name);
      this.onProgress(null);
      progress(1);
      return { decoded, info, check };
    }
  }

  return Calls;
})();
