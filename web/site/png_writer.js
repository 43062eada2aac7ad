// PNG files of decoded images, written here rather than by canvas.toBlob: a canvas holds
// its pixels premultiplied by alpha, so it cannot give back the colour of a pixel whose
// alpha is 0 or the exact colour of one partly transparent. These PNGs hold the pixels
// exactly as `zuntga decode` delivers them (deflate by the browser's CompressionStream).
'use strict';

self.PngWriter = (function () {
  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function chunk(type, body) {
    const out = new Uint8Array(12 + body.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(body, 8);
    view.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
    return out;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // A PNG of width x height RGBA pixels (top row first): grey when `layout` is grey, RGB
  // when the image has no alpha, RGBA when it has.
  async function encode(rgba, width, height, layout) {
    const channels = layout === 'grey' ? 1 : layout === 'rgba' ? 4 : 3;
    const colourType = channels === 1 ? 0 : channels === 3 ? 2 : 6;
    const rowBytes = width * channels;
    const raw = new Uint8Array((rowBytes + 1) * height);
    for (let y = 0, o = 0; y < height; y++) {
      raw[o++] = 0; // no filter
      let p = y * width * 4;
      for (let x = 0; x < width; x++, p += 4) {
        raw[o++] = rgba[p];
        if (channels === 1) continue;
        raw[o++] = rgba[p + 1];
        raw[o++] = rgba[p + 2];
        if (channels === 4) raw[o++] = rgba[p + 3];
      }
    }
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header[8] = 8; // bits per sample
    header[9] = colourType;
    const signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
    const parts = [signature, chunk('IHDR', header), chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array(0))];
    return new Blob(parts, { type: 'image/png' });
  }

  return { encode };
})();
