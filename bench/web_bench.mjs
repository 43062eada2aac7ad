// The page's decode in Chromium against the same calls compiled natively, and against the
// browser's own decode of the same image as PNG: what a user of the page waits for.
//
// For each image: zunweb_decode in the page's WebAssembly (the module and the host's
// conversion to RGBA, on the page's main thread, as a worker runs it), the same calls in
// the native web_api_bench, and Chromium's createImageBitmap of the PNG of the same pixels
// (written by zuntga decode), then with getImageData, which is what gives a page the
// pixels. Medians of interleaved rounds. Prints the machine and one Markdown table.
//
//   node bench/web_bench.mjs [ROUNDS]     (after npm ci in web/; the paths come from
//   ZUNTGA_WEB_SITE, ZUNTGA_TOOL, ZUNTGA_CHROMIUM and ZUNTGA_WEB_API_BENCH, else build/)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import * as h from '../web/test/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.argv[2] || 15);
const nativeBench = path.resolve(
  process.env.ZUNTGA_WEB_API_BENCH || path.join(here, '..', 'build', 'release', 'bench', 'web_api_bench'),
);

const work = h.tempDir('bench');
// The test chart in the forms people meet, and a photograph-like image of 4096 x 4096
// (smooth shading under a little noise: RLE finds few runs in it).
h.toolOk(['demo', path.join(work, 'demo')]);
const images = [];
for (const form of ['rgb24', 'rgb24-rle', 'rgb32-rle', 'palette8-rle', 'grey8'])
  images.push({ name: `chart ${form} (640 x 400)`, tga: path.join(work, 'demo', `chart-${form}.tga`) });
{
  const side = 4096;
  const header = Buffer.from(`P7\nWIDTH ${side}\nHEIGHT ${side}\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n`);
  const pixels = Buffer.alloc(side * side * 3);
  let seed = 1;
  for (let y = 0, i = 0; y < side; y++)
    for (let x = 0; x < side; x++, i += 3) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const n = (seed >>> 29) - 4;
      pixels[i] = Math.max(0, Math.min(255, ((x * 255) / side + n) | 0));
      pixels[i + 1] = Math.max(0, Math.min(255, ((y * 255) / side + n) | 0));
      pixels[i + 2] = Math.max(0, Math.min(255, (((x + y) * 127) / side + n) | 0));
    }
  const pam = path.join(work, 'photo.pam');
  fs.writeFileSync(pam, Buffer.concat([header, pixels]));
  h.toolOk(['encode', pam, path.join(work, 'photo-rgb24.tga')]);
  h.toolOk(['encode', pam, path.join(work, 'photo-rgb24-rle.tga'), '--rle']);
  images.push({ name: 'photo rgb24 (4096 x 4096)', tga: path.join(work, 'photo-rgb24.tga') });
  images.push({ name: 'photo rgb24-rle (4096 x 4096)', tga: path.join(work, 'photo-rgb24-rle.tga') });
}
for (const image of images) {
  image.png = image.tga.replace(/\.tga$/, '.png');
  h.toolOk(['decode', image.tga, image.png]);
}

const native = JSON.parse(execFileSync(nativeBench, [String(rounds), ...images.map((i) => i.tga)], { encoding: 'utf8' }));

const server = await h.serve();
const { browser, close } = await h.launch();
const p = await h.openPage(browser, server.origin);
const chromium = await browser.version();
await p.page.addScriptTag({ url: 'zunweb.js' });
await p.page.addScriptTag({ url: 'zunweb_calls.js' });
await p.page.evaluate(async () => {
  window.calls = await self.ZunWebCalls.create();
  window.files = [];
});
for (const image of images) {
  const tga = fs.readFileSync(image.tga).toString('base64');
  const png = fs.readFileSync(image.png).toString('base64');
  await p.page.evaluate(
    (t, q) => {
      const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      window.files.push({ tga: bytes(t), png: new Blob([bytes(q)], { type: 'image/png' }) });
    },
    tga,
    png,
  );
}
const browserTimes = await p.page.evaluate(async (n) => {
  const median = (t) => t.sort((a, b) => a - b)[t.length >> 1];
  const times = window.files.map(() => ({ wasm: [], bitmap: [], pixels: [] }));
  for (let r = 0; r < n; r++) {
    // Untimed: the first call after the large images' rounds pays for their garbage.
    window.calls.decode(window.files[0].tga, 'bench');
    for (const [i, f] of window.files.entries()) {
      let t0 = performance.now();
      const d = window.calls.decode(f.tga, 'bench');
      times[i].wasm.push(performance.now() - t0);
      if (!d.ok) throw new Error(d.message);
      t0 = performance.now();
      const bitmap = await createImageBitmap(f.png, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      times[i].bitmap.push(performance.now() - t0);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.drawImage(bitmap, 0, 0);
      g.getImageData(0, 0, bitmap.width, bitmap.height);
      times[i].pixels.push(performance.now() - t0);
      bitmap.close();
    }
  }
  return times.map((t) => ({ wasm: median(t.wasm), bitmap: median(t.bitmap), pixels: median(t.pixels) }));
}, rounds);
await p.page.close();
await close();
await server.close();

const cpu = (fs.readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/) || [, 'unknown'])[1];
console.log(`Machine: ${cpu}, ${fs.readFileSync('/proc/cpuinfo', 'utf8').match(/^processor/gm).length} logical CPUs`);
console.log(`Browser: ${chromium} (headless, --disable-gpu); node ${process.version}; ${rounds} interleaved rounds, medians`);
console.log('');
console.log('| image | TGA bytes | PNG bytes | wasm in Chromium, ms | native, ms | wasm / native | PNG: createImageBitmap, ms | PNG: + getImageData, ms |');
console.log('|---|---:|---:|---:|---:|---:|---:|---:|');
for (const [i, image] of images.entries()) {
  const b = browserTimes[i];
  const n = native[image.tga];
  const f = (v) => v.toFixed(2);
  console.log(
    `| ${image.name} | ${fs.statSync(image.tga).size} | ${fs.statSync(image.png).size} | ${f(b.wasm)} | ${f(n)} | ` +
      `${(b.wasm / n).toFixed(2)} | ${f(b.bitmap)} | ${f(b.pixels)} |`,
  );
}
fs.rmSync(work, { recursive: true, force: true });
