// The page in a real browser (Debian's chromium, headless), against the native tool: what
// the page shows of every file must be what `zuntga` says of it.
//
//   node --test test/            (in web/, after npm ci; the environment variables of
//                                 harness.mjs name the site, the tool and the browser)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import * as h from './harness.mjs';

let server, browser, closeBrowser;
const work = h.tempDir('work');
const demoDir = path.join(work, 'demo');

before(async () => {
  h.require(fs.existsSync(path.join(h.siteDir, 'index.html')), `no built site at ${h.siteDir} (build web/ first)`);
  h.require(fs.existsSync(h.toolPath), `no zuntga at ${h.toolPath} (set ZUNTGA_TOOL)`);
  // Every form the tool writes, from its own test chart.
  h.toolOk(['demo', demoDir]);
  server = await h.serve();
  ({ browser, close: closeBrowser } = await h.launch());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) await server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// A page for one test; at its end nothing may have left the page, broken its policy or
// thrown.
async function withPage(body) {
  const p = await h.openPage(browser, server.origin);
  try {
    await body(p);
    assert.deepEqual(p.outside, [], 'requests that would leave the page');
    assert.deepEqual(await p.page.evaluate(() => window.__violations), [], 'security policy violations');
    assert.deepEqual(p.errors, [], 'errors on the page');
  } finally {
    await p.page.close();
    fs.rmSync(p.downloads, { recursive: true, force: true });
  }
}

// The tool's message for a file it refuses, as decode prints it, less the prefix and the
// hint about a flag of its own (the page has no flags).
function toolMessage(stderr, name) {
  const line = stderr.split('\n').find((l) => l.startsWith(`zuntga: ${name}: `) && !l.includes(': warning: '));
  assert.ok(line, `the tool says nothing of ${name}: ${stderr}`);
  return line.slice(`zuntga: ${name}: `.length);
}
function withoutFlagHint(message) {
  return message.replace(/ \(--[a-z-]+ [^)]*\)$/, '').replace(/; --[a-z-]+ .*$/, '');
}

// Checks one shown TGA file against the tool: its canvas and its PNG download against
// `zuntga decode`, its info and check text against `zuntga info` and `zuntga check`.
async function expectSameAsTool(p, dir, name) {
  const shown = await h.card(p.page, name);
  const decode = h.tool(['decode', name, path.join(work, 'expected.pam')], dir);
  if (decode.status !== 0) {
    assert.equal(shown.state, 'refused', `${name}: the tool refuses it: ${decode.stderr}`);
    assert.ok(
      [toolMessage(decode.stderr, name), withoutFlagHint(toolMessage(decode.stderr, name))].includes(shown.message),
      `${name}: "${shown.message}" where the tool says "${toolMessage(decode.stderr, name)}"`,
    );
  } else {
    assert.equal(shown.state, 'shown', `${name}: ${shown.message}`);
    const expected = h.pamAsRgba(path.join(work, 'expected.pam'));
    const canvas = await h.canvasPixels(p.page, name);
    assert.equal(h.firstDifference(canvas, expected.rgba, true), '', `${name}: canvas`);
    const png = await h.download(p, name, '.download-png');
    const decoded = h.pngAsRgba(png.bytes);
    assert.equal(decoded.width, expected.width);
    assert.equal(decoded.height, expected.height);
    assert.equal(h.firstDifference(decoded.rgba, expected.rgba), '', `${name}: downloaded PNG`);
    const warnings = decode.stderr
      .split('\n')
      .filter((l) => l.startsWith(`zuntga: ${name}: warning: `))
      .map((l) => l.slice(`zuntga: ${name}: warning: `.length));
    assert.deepEqual(shown.warnings, warnings, `${name}: warnings`);
  }
  const info = h.tool(['info', name], dir);
  if (info.status === 0) assert.equal(shown.info, info.stdout, `${name}: info`);
  const check = h.tool(['check', name], dir);
  assert.equal(shown.check, check.stdout || toolMessage(check.stderr, name), `${name}: check`);
}

function tgaFiles(dir) {
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.tga'))
    .sort();
}

describe('TGA files are shown as the tool reads them', () => {
  test('every form the tool writes, opened at once, the bar at its end', async () => {
    await withPage(async (p) => {
      const names = tgaFiles(demoDir);
      assert.equal(names.length, 10);
      await h.openFiles(
        p.page,
        names.map((n) => path.join(demoDir, n)),
      );
      const bar = await p.page.$eval('#progress', (e) => [e.value, e.max]);
      assert.deepEqual(bar, [names.length, names.length]);
      for (const name of names) await expectSameAsTool(p, demoDir, name);
    });
  });

  test('the sample corpus', async (t) => {
    const dir = path.join(h.corpusDir, 'truevision');
    if (!fs.existsSync(dir)) {
      t.skip(`no corpus at ${dir}`);
      return;
    }
    await withPage(async (p) => {
      const names = tgaFiles(dir);
      await h.openFiles(
        p.page,
        names.map((n) => path.join(dir, n)),
      );
      for (const name of names) await expectSameAsTool(p, dir, name);
    });
  });
});

describe('small files for what the forms above do not hold', () => {
  // An uncompressed true-colour file of 8 x 3 pixels: `bits` 16, 24 or 32, `descriptor` its
  // row order, column order and attribute bits.
  function trueColour(bits, descriptor) {
    const [w, hgt] = [8, 3];
    const bytes = Buffer.alloc(18 + w * hgt * (bits / 8));
    bytes[2] = 2;
    bytes.writeUInt16LE(w, 12);
    bytes.writeUInt16LE(hgt, 14);
    bytes[16] = bits;
    bytes[17] = descriptor;
    for (let i = 0; i < w * hgt; i++) {
      const at = 18 + i * (bits / 8);
      if (bits === 16) bytes.writeUInt16LE((i * 2731) & 0x7fff, at);
      else for (let c = 0; c < bits / 8; c++) bytes[at + c] = (i * 37 + c * 91) & 0xff;
      if (bits === 32) bytes[at + 3] = [0, 1, 127, 128, 254, 255][i % 6];
    }
    return bytes;
  }

  test('alpha at every step, rows stored top first and right to left, 5-bit channels', async () => {
    const dir = path.join(work, 'small');
    fs.mkdirSync(dir, { recursive: true });
    const files = {
      'alpha-steps.tga': trueColour(32, 0x08),
      'top-first.tga': trueColour(24, 0x20),
      'right-to-left.tga': trueColour(24, 0x10),
      'right-to-left-top.tga': trueColour(32, 0x38),
      'five-bit.tga': trueColour(16, 0x00),
    };
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    await withPage(async (p) => {
      await h.openFiles(
        p.page,
        Object.keys(files).map((n) => path.join(dir, n)),
      );
      for (const name of Object.keys(files)) await expectSameAsTool(p, dir, name);
    });
  });
});

describe('files the module refuses or misreads', () => {
  test('truncated, misread, empty and not-TGA files get the tool’s message, and the others are shown', async () => {
    const dir = path.join(work, 'bad');
    fs.mkdirSync(dir, { recursive: true });
    const chart = fs.readFileSync(path.join(demoDir, 'chart-rgb24.tga'));
    const chartRle = fs.readFileSync(path.join(demoDir, 'chart-rgb24-rle.tga'));
    fs.writeFileSync(path.join(dir, 'cut.tga'), chart.subarray(0, chart.length >> 1));
    fs.writeFileSync(path.join(dir, 'cut-rle.tga'), chartRle.subarray(0, chartRle.length >> 1));
    // Grey with alpha (16 bits a pixel), which the module reads as 5-5-5 colour.
    const grey16 = Buffer.alloc(18 + 16);
    grey16.set([0, 0, 3], 0);
    grey16.writeUInt16LE(4, 12);
    grey16.writeUInt16LE(2, 14);
    grey16[16] = 16;
    fs.writeFileSync(path.join(dir, 'grey16.tga'), grey16);
    fs.writeFileSync(path.join(dir, 'notes.tga'), 'hello, this is not an image at all\n'.repeat(3));
    fs.writeFileSync(path.join(dir, 'empty.tga'), '');
    fs.copyFileSync(path.join(demoDir, 'chart-palette8.tga'), path.join(dir, 'good.tga'));
    await withPage(async (p) => {
      const names = ['cut.tga', 'cut-rle.tga', 'grey16.tga', 'notes.tga', 'empty.tga', 'good.tga'];
      await h.openFiles(
        p.page,
        names.map((n) => path.join(dir, n)),
      );
      for (const name of names) await expectSameAsTool(p, dir, name);
      assert.equal((await h.card(p.page, 'good.tga')).state, 'shown');
      assert.equal((await h.card(p.page, 'notes.tga')).state, 'refused');
    });
  });
});

describe('other images converted to TGA', () => {
  const forms = [];
  for (const rle of [false, true]) {
    for (const depth of [16, 24, 32]) forms.push({ type: 'rgb', depth, rle });
    forms.push({ type: 'grey', depth: 24, rle });
    forms.push({ type: 'palette', depth: 24, rle });
  }

  // Sets the page's choices of form.
  async function choose(page, form) {
    await page.click(`input[name="type"][value="${form.type}"]`);
    if (form.type === 'rgb') await page.select('#depth', String(form.depth));
    const rle = await page.$eval('#rle', (e) => e.checked);
    if (rle !== form.rle) await page.click('#rle');
  }

  function encodeArgs(png, out, form) {
    const args = ['encode', png, out, '--type', form.type];
    if (form.type === 'rgb') args.push('--depth', String(form.depth));
    if (form.rle) args.push('--rle');
    return args;
  }

  test('a PNG converted to each form is byte for byte what zuntga encode writes', async () => {
    // The tool's chart (thousands of colours) for RGB and grey; for a palette, an image of
    // 200 colours in runs and single pixels.
    const chart = path.join(demoDir, 'chart.png');
    const [w, hgt] = [203, 61];
    const rgb = new Uint8Array(w * hgt * 3);
    for (let i = 0; i < w * hgt; i++) {
      const c = i % 7 === 0 ? (i * 31) % 200 : Math.floor(i / 23) % 200;
      rgb.set([c, (c * 5) & 0xff, 255 - c], 3 * i);
    }
    const few = path.join(work, 'few.png');
    fs.writeFileSync(few, h.rgbPng(w, hgt, rgb));
    await withPage(async (p) => {
      for (const form of forms) {
        const png = form.type === 'palette' ? few : chart;
        const name = path.basename(png);
        await choose(p.page, form);
        await h.openFiles(p.page, [png]);
        const shown = await h.card(p.page, name);
        assert.equal(shown.state, 'shown', `${JSON.stringify(form)}: ${shown.message}`);
        const got = await h.download(p, name, '.download-tga');
        assert.equal(got.name, name.replace('.png', '.tga'));
        const out = path.join(work, 'expected.tga');
        h.toolOk(encodeArgs(png, out, form));
        assert.ok(got.bytes.equals(fs.readFileSync(out)), `${JSON.stringify(form)}: the page's TGA differs`);
      }
    });
  });

  test('an image that does not fit the form gets the tool’s message', async () => {
    const chart = path.join(demoDir, 'chart.png');
    await withPage(async (p) => {
      await choose(p.page, { type: 'palette', rle: false });
      await h.openFiles(p.page, [chart]);
      const shown = await h.card(p.page, 'chart.png');
      const r = h.tool(encodeArgs(chart, path.join(work, 'refused.tga'), { type: 'palette' }));
      assert.notEqual(r.status, 0);
      assert.equal(shown.state, 'refused');
      assert.equal(shown.message, withoutFlagHint(toolMessage(r.stderr, chart)));
    });
  });
});

describe('a page that keeps answering', () => {
  test('a 4096 x 4096 RLE file decodes while the page answers', async () => {
    // A PAM of bands and noise, so that the RLE file has runs and literal packets.
    const side = 4096;
    const header = Buffer.from(`P7\nWIDTH ${side}\nHEIGHT ${side}\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n`);
    const pixels = Buffer.alloc(side * side * 3);
    let seed = 12345;
    for (let i = 0; i < side * side; i++) {
      const y = Math.floor(i / side);
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noisy = y % 64 < 8;
      pixels[3 * i] = noisy ? seed >>> 24 : y & 0xff;
      pixels[3 * i + 1] = noisy ? (seed >>> 16) & 0xff : (i % side) >> 4;
      pixels[3 * i + 2] = 0x40;
    }
    const pam = path.join(work, 'large.pam');
    fs.writeFileSync(pam, Buffer.concat([header, pixels]));
    const tga = path.join(work, 'large.tga');
    h.toolOk(['encode', pam, tga, '--rle']);
    await withPage(async (p) => {
      const input = await p.page.$('#file-input');
      await input.uploadFile(tga);
      // The page answers this poll while the bar is part way: the decode runs elsewhere.
      await p.page.waitForFunction(
        () => {
          const bar = document.querySelector('#progress');
          return bar.value > 0 && bar.value < bar.max;
        },
        { polling: 10, timeout: 60000 },
      );
      await h.waitForCards(p.page, 1);
      const shown = await h.card(p.page, 'large.tga');
      assert.equal(shown.state, 'shown', shown.message);
      const size = await p.page.$eval('canvas.image', (c) => [c.width, c.height]);
      assert.deepEqual(size, [side, side]);
    });
  });
});

describe('the page itself', () => {
  test('files dropped and pasted are read too', async () => {
    const bytes = [...fs.readFileSync(path.join(demoDir, 'chart-grey8-rle.tga'))];
    await withPage(async (p) => {
      await p.page.evaluate((data) => {
        const file = new File([new Uint8Array(data)], 'dropped.tga');
        const dropped = new DataTransfer();
        dropped.items.add(file);
        document.querySelector('#drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true }));
        const pasted = new DataTransfer();
        pasted.items.add(new File([new Uint8Array(data)], 'pasted.tga'));
        document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: pasted, bubbles: true }));
      }, bytes);
      await h.waitForCards(p.page, 2);
      assert.equal((await h.card(p.page, 'dropped.tga')).state, 'shown');
      assert.equal((await h.card(p.page, 'pasted.tga')).state, 'shown');
    });
  });

  test('keyboard: the picker is reached by Tab, and + - 0 zoom the focused image', async () => {
    await withPage(async (p) => {
      await p.page.keyboard.press('Tab');
      assert.equal(await p.page.evaluate(() => document.activeElement.id), 'file-input');
      const label = await p.page.evaluate(() => document.activeElement.labels[0].textContent);
      assert.match(label, /Choose files/);
      await h.openFiles(p.page, [path.join(demoDir, 'chart-rgb16.tga')]);
      await p.page.focus('.frame');
      const zoom = async () => p.page.$eval('.zoom-level', (e) => e.textContent);
      const width = async () => p.page.$eval('canvas.image', (c) => c.style.width);
      assert.equal(await zoom(), '100%');
      await p.page.keyboard.press('+');
      assert.equal(await zoom(), '200%');
      assert.equal(await width(), '1280px');
      await p.page.keyboard.press('-');
      await p.page.keyboard.press('-');
      assert.equal(await zoom(), '50%');
      await p.page.keyboard.press('0');
      assert.equal(await zoom(), '100%');
    });
  });

  test('opened as a file:// page, it says where it cannot work and reads files on the page itself', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    try {
      await page.goto(pathToFileURL(path.join(h.siteDir, 'index.html')).href, { waitUntil: 'load' });
      const notice = await page.$eval('#notice', (e) => (e.hidden ? null : e.textContent));
      assert.match(notice || '', /file:\/\/.*python3 -m http\.server/);
      await h.openFiles(page, [path.join(demoDir, 'chart-palette8-rle.tga')]);
      assert.equal((await h.card(page, 'chart-palette8-rle.tga')).state, 'shown');
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test('no request leaves the page: only the site’s own files are asked for', async () => {
    await withPage(async (p) => {
      await h.openFiles(p.page, [path.join(demoDir, 'chart-rgb32-rle.tga'), path.join(demoDir, 'chart.png')]);
      await h.download(p, 'chart-rgb32-rle.tga', '.download-png');
      await h.download(p, 'chart.png', '.download-tga');
      const site = h.siteFiles();
      const own = (url) => url.startsWith(server.origin + '/') && site.has(new URL(url).pathname.slice(1));
      const local = (url) => url.startsWith('data:') || url.startsWith('blob:');
      assert.deepEqual(
        p.requests.filter((u) => !own(u) && !local(u)),
        [],
      );
      for (const name of server.log) assert.ok(site.has(name), `the server was asked for ${name}`);
      const policy = await p.page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
      assert.match(policy, /default-src 'none'/);
      assert.match(policy, /connect-src 'none'/);
    });
  });
});
