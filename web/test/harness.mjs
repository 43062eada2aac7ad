// What the page's tests share: the built site served on 127.0.0.1, Debian's chromium
// driven headless by puppeteer-core with every request of the page recorded, the native
// tool run for the answers the page must give, and the image files both read.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

// The built site (ZUNTGA_WEB_SITE, else build/web/site), the native tool (ZUNTGA_TOOL, else
// build/release/bin/zuntga) and the browser (ZUNTGA_CHROMIUM, else /usr/bin/chromium).
export const siteDir = path.resolve(process.env.ZUNTGA_WEB_SITE || path.join(repo, 'build', 'web', 'site'));
export const toolPath = path.resolve(process.env.ZUNTGA_TOOL || path.join(repo, 'build', 'release', 'bin', 'zuntga'));
export const chromiumPath = process.env.ZUNTGA_CHROMIUM || '/usr/bin/chromium';
// The sample corpus beside the checkout (or under $ZUNTGA_SHARED_ROOT); absent in a bare clone.
const sharedRoot = process.env.ZUNTGA_SHARED_ROOT || path.resolve(repo, '..', 'shared');
export const corpusDir = path.join(sharedRoot, 'corpus');

export function require(condition, what) {
  if (!condition) throw new Error(what);
}

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `zuntga-web-${label}-`));
}

// The files of the site, the only ones the page may ask for.
export function siteFiles() {
  return new Set(fs.readdirSync(siteDir));
}

// Serves the site folder as any static server does; `log` gets every path asked for.
export async function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const log = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    log.push(name);
    const file = path.join(siteDir, name);
    if (!file.startsWith(siteDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, log, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launch() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // Nothing but this machine can be reached, whatever the page tried.
    '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const userDataDir = tempDir('profile');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    userDataDir,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return { browser, close };
}

// A fresh page on the site. Every request it makes is recorded (`requests`); one that
// would leave the site is refused and recorded in `outside`, as is every breach of the
// page's security policy.
export async function openPage(browser, origin) {
  const page = await browser.newPage();
  const requests = [];
  const outside = [];
  await page.setRequestInterception(true);
  page.on('request', (req) => {
    const url = req.url();
    requests.push(url);
    if (url.startsWith(origin + '/') || url.startsWith('data:') || url.startsWith('blob:' + origin)) {
      req.continue();
    } else {
      outside.push(url);
      req.abort();
    }
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.evaluateOnNewDocument(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  const downloads = tempDir('downloads');
  const cdp = await page.createCDPSession();
  // Each download is saved under its own id; the events tell its name and its end.
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  await page.goto(origin + '/index.html', { waitUntil: 'load' });
  return { page, requests, outside, errors, downloads, cdp };
}

// Hands files to the page's picker and waits until every card has its answer and the bar
// is at its end.
export async function openFiles(page, files) {
  const before = await page.$$eval('#results > li', (l) => l.length);
  const input = await page.$('#file-input');
  await input.uploadFile(...files);
  await waitForCards(page, before + files.length);
}

export async function waitForCards(page, count, timeout = 120000) {
  await page.waitForFunction(
    (n) => {
      const cards = document.querySelectorAll('#results > li');
      const bar = document.querySelector('#progress');
      return cards.length >= n && [...cards].every((c) => c.dataset.state !== 'reading') && bar.value === bar.max;
    },
    { timeout, polling: 50 },
    count,
  );
}

// What one card shows, by the name it shows.
export async function card(page, name) {
  return page.$$eval(
    '#results > li',
    (cards, wanted) => {
      const c = [...cards].reverse().find((li) => li.querySelector('.name').textContent === wanted);
      if (!c) return null;
      const text = (sel) => {
        const e = c.querySelector(sel);
        return e && !e.closest('[hidden]') ? e.textContent : null;
      };
      return {
        state: c.dataset.state,
        message: text('.message'),
        info: text('.info'),
        check: text('.check'),
        warnings: [...c.querySelectorAll('.warnings li')].map((li) => li.textContent.replace(/^warning: /, '')),
      };
    },
    name,
  );
}

// The pixels of a card's canvas, RGBA.
export async function canvasPixels(page, name) {
  const b64 = await page.$$eval(
    '#results > li',
    (cards, wanted) => {
      const c = [...cards].reverse().find((li) => li.querySelector('.name').textContent === wanted);
      const canvas = c.querySelector('canvas');
      const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return btoa(s);
    },
    name,
  );
  return new Uint8Array(Buffer.from(b64, 'base64'));
}

// Clicks a card's download control and returns the name and bytes of the file it saves.
export async function download(p, name, selector) {
  const saved = new Promise((resolve, reject) => {
    let guid = null, suggested = null;
    const timer = setTimeout(() => reject(new Error(`no download from ${selector} of ${name}`)), 30000);
    const begin = (e) => {
      if (guid === null) ({ guid, suggestedFilename: suggested } = e);
    };
    const progress = (e) => {
      if (e.guid !== guid || (e.state !== 'completed' && e.state !== 'canceled')) return;
      clearTimeout(timer);
      p.cdp.off('Browser.downloadWillBegin', begin);
      p.cdp.off('Browser.downloadProgress', progress);
      if (e.state === 'canceled') reject(new Error(`the download of ${suggested} was cancelled`));
      else resolve({ name: suggested, bytes: fs.readFileSync(path.join(p.downloads, guid)) });
    };
    p.cdp.on('Browser.downloadWillBegin', begin);
    p.cdp.on('Browser.downloadProgress', progress);
  });
  // A click as a user makes it: a page may start a download on a gesture of the user's.
  const control = await p.page.evaluateHandle(
    (wanted, sel) => {
      const cards = [...document.querySelectorAll('#results > li')].reverse();
      return cards.find((li) => li.querySelector('.name').textContent === wanted).querySelector(sel);
    },
    name,
    selector,
  );
  await control.asElement().click();
  await control.dispose();
  return saved;
}

// The native tool: its status, standard output and standard error.
export function tool(args, cwd) {
  const r = spawnSync(toolPath, args, { cwd, encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

export function toolOk(args, cwd) {
  execFileSync(toolPath, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
}

// A PAM file as RGBA: grey and RGB get alpha 255.
export function pamAsRgba(file) {
  const bytes = fs.readFileSync(file);
  const end = bytes.indexOf('ENDHDR\n') + 7;
  const header = bytes.subarray(0, end).toString('latin1');
  const field = (k) => Number(new RegExp(`${k} (\\d+)`).exec(header)[1]);
  const width = field('WIDTH'), height = field('HEIGHT'), depth = field('DEPTH');
  const out = new Uint8Array(width * height * 4);
  for (let i = 0, p = end; i < width * height; i++, p += depth) {
    const q = i * 4;
    if (depth <= 2) {
      out[q] = out[q + 1] = out[q + 2] = bytes[p];
      out[q + 3] = depth === 2 ? bytes[p + 1] : 255;
    } else {
      out[q] = bytes[p];
      out[q + 1] = bytes[p + 1];
      out[q + 2] = bytes[p + 2];
      out[q + 3] = depth === 4 ? bytes[p + 3] : 255;
    }
  }
  return { width, height, depth, rgba: out };
}

// A PNG of 8-bit samples (grey, RGB, grey with alpha, RGBA; not interlaced) as RGBA.
export function pngAsRgba(bytes) {
  let at = 8;
  let width = 0, height = 0, colourType = 0, bitDepth = 0, interlace = 0;
  const idat = [];
  while (at < bytes.length) {
    const len = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString('latin1');
    const body = bytes.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      bitDepth = body[8];
      colourType = body[9];
      interlace = body[12];
    } else if (type === 'IDAT') idat.push(body);
    at += 12 + len;
  }
  require(bitDepth === 8 && interlace === 0, `PNG of ${bitDepth}-bit samples, interlace ${interlace}`);
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colourType];
  require(channels, `PNG colour type ${colourType}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const out = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const p = i * channels, q = i * 4;
    const grey = channels <= 2;
    out[q] = rows[p];
    out[q + 1] = grey ? rows[p] : rows[p + 1];
    out[q + 2] = grey ? rows[p] : rows[p + 2];
    out[q + 3] = channels === 2 ? rows[p + 1] : channels === 4 ? rows[p + 3] : 255;
  }
  return { width, height, colourType, rgba: out };
}

// Where two RGBA images first differ ('' when equal); `colourWhereOpaque` compares the colour
// only of pixels whose alpha is 255 (a canvas keeps its pixels premultiplied).
export function firstDifference(got, want, colourWhereOpaque = false) {
  if (got.length !== want.length) return `${got.length} bytes, not ${want.length}`;
  for (let i = 0; i < want.length; i += 4) {
    const alpha = want[i + 3];
    const colour = !colourWhereOpaque || alpha === 255;
    for (let c = 0; c < 4; c++) {
      if (c < 3 && !colour) continue;
      if (got[i + c] !== want[i + c])
        return `pixel ${i / 4}: ${Array.from(got.subarray(i, i + 4))} where ${Array.from(want.subarray(i, i + 4))}`;
    }
  }
  return '';
}

// A PNG of width x height 8-bit RGB pixels (`rgb`, top row first), unfiltered.
export function rgbPng(width, height, rgb) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) Buffer.from(rgb.subarray(y * width * 3, (y + 1) * width * 3)).copy(raw, y * (width * 3 + 1) + 1);
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
