// One worker, one instance of the module: takes a file's bytes (or an image's pixels to
// convert) from the page and answers with what the module made of them.
'use strict';

importScripts('zunweb.js', 'zunweb_calls.js');

const ready = self.ZunWebCalls.create();

self.onmessage = async (event) => {
  const job = event.data;
  let calls;
  try {
    calls = await ready;
  } catch (e) {
    self.postMessage({ id: job.id, kind: 'failed', message: 'the module could not be started: ' + e });
    return;
  }
  const progress = (fraction) => self.postMessage({ id: job.id, kind: 'progress', fraction });
  try {
    let tga = job.bytes;
    let encoded = null;
    if (job.op === 'encode') {
      calls.onProgress((done, total) => progress((total ? done / total : 1) / 3));
      encoded = calls.encode(job.rgba, job.width, job.height, job.type, job.depth, job.rle);
      calls.onProgress(null);
      if (!encoded.ok) {
        self.postMessage({ id: job.id, kind: 'done', encoded });
        return;
      }
      tga = encoded.data;
    }
    const base = job.op === 'encode' ? 1 / 3 : 0;
    const share = 1 - base;
    const shown = calls.examine(tga, job.name, (f) => progress(base + share * f));
    const transfer = [shown.decoded.data.buffer];
    if (encoded) transfer.push(encoded.data.buffer);
    self.postMessage({ id: job.id, kind: 'done', encoded, ...shown }, transfer);
  } catch (e) {
    self.postMessage({ id: job.id, kind: 'failed', message: String(e && e.message ? e.message : e) });
  }
};
