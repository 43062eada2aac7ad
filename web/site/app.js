// The page: takes files (picker, drop, paste), has them read in workers by the zunTga
// module (one instance per worker), and shows each TGA with what `zuntga info` and
// `zuntga check` say; other images are converted to TGA with the chosen form.
'use strict';

(function () {
  const $ = (selector, root = document) => root.querySelector(selector);
  const notice = $('#notice');
  const progress = $('#progress');
  const progressLabel = $('#progress-label');
  const status = $('#status');
  const results = $('#results');
  const template = $('#result-template');
  $('#version').textContent = self.ZUNTGA_VERSION || '';

  function say(text) {
    notice.textContent = text;
    notice.hidden = false;
  }

  // ---- Where the module runs: workers, or the page itself where workers are refused ----

  const workerCount = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
  let nextJobId = 1;
  const waiting = []; // jobs no worker has taken yet
  const pending = new Map(); // job id -> { onProgress, resolve, reject }
  let workers = null; // idle flags by worker, or null before the first job
  let inPage = null; // a promise of the page's own instance, once workers failed

  function startWorkers() {
    workers = [];
    if (location.protocol === 'file:') return false;
    try {
      for (let i = 0; i < workerCount; i++) {
        const w = new Worker('worker.js');
        const entry = { worker: w, job: null };
        w.onmessage = (event) => answered(entry, event.data);
        w.onerror = (event) => {
          event.preventDefault();
          failedWorker(entry, 'the worker stopped: ' + (event.message || 'unknown error'));
        };
        workers.push(entry);
      }
      return true;
    } catch (e) {
      workers = [];
      return false;
    }
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error('could not load ' + src));
      document.head.appendChild(s);
    });
  }

  function startInPage() {
    if (!inPage) {
      say(
        location.protocol === 'file:'
          ? 'This page is opened as a file (file://), where the browser starts no workers for it: files are ' +
              'read on the page itself, which stops answering while a large one is read. Serve the folder ' +
              'with a static server (python3 -m http.server in it) and open the address it gives.'
          : 'This browser started no worker for the page: files are read on the page itself, which stops ' +
              'answering while a large one is read.',
      );
      inPage = loadScript('zunweb.js')
        .then(() => loadScript('zunweb_calls.js'))
        .then(() => self.ZunWebCalls.create());
    }
    return inPage;
  }

  function run(job, onProgress) {
    if (workers === null && !startWorkers()) startInPage();
    if (workers.length === 0) return runInPage(job, onProgress);
    return new Promise((resolve, reject) => {
      job.id = nextJobId++;
      pending.set(job.id, { onProgress, resolve, reject });
      waiting.push(job);
      dispatch();
    });
  }

  function dispatch() {
    for (const entry of workers) {
      if (entry.job || waiting.length === 0) continue;
      entry.job = waiting.shift();
      const transfer = [entry.job.bytes ? entry.job.bytes.buffer : entry.job.rgba.buffer];
      entry.worker.postMessage(entry.job, transfer);
    }
  }

  function answered(entry, message) {
    const p = pending.get(message.id);
    if (!p) return;
    if (message.kind === 'progress') {
      p.onProgress(message.fraction);
      return;
    }
    pending.delete(message.id);
    entry.job = null;
    if (message.kind === 'failed') p.reject(new Error(message.message));
    else p.resolve(message);
    dispatch();
  }

  function failedWorker(entry, why) {
    const job = entry.job;
    entry.job = null;
    if (job && pending.has(job.id)) {
      pending.get(job.id).reject(new Error(why));
      pending.delete(job.id);
    }
    dispatch();
  }

  async function runInPage(job, onProgress) {
    const calls = await startInPage();
    // One file at a time; the page draws between files.
    await new Promise((r) => setTimeout(r, 0));
    let tga = job.bytes;
    let encoded = null;
    if (job.op === 'encode') {
      encoded = calls.encode(job.rgba, job.width, job.height, job.type, job.depth, job.rle);
      if (!encoded.ok) return { encoded };
      tga = encoded.data;
    }
    return { encoded, ...calls.examine(tga, job.name, onProgress) };
  }

  // ---- The batch and its bar ----

  let batch = { files: 0, done: 0, fractions: [] };

  function showProgress() {
    const sum = batch.fractions.reduce((a, b) => a + b, 0);
    progress.max = Math.max(1, batch.files);
    progress.value = sum;
    progressLabel.textContent = `${batch.done} of ${batch.files} file${batch.files === 1 ? '' : 's'} done`;
  }

  function addFiles(files) {
    files = Array.from(files);
    if (files.length === 0) return;
    if (batch.done === batch.files) batch = { files: 0, done: 0, fractions: [] };
    status.textContent = `${files.length} file${files.length === 1 ? '' : 's'} added`;
    for (const file of files) {
      const index = batch.files++;
      batch.fractions.push(0);
      const card = newCard(file.name);
      results.appendChild(card.root);
      const onProgress = (fraction) => {
        batch.fractions[index] = Math.min(1, fraction);
        showProgress();
      };
      handle(file, card, onProgress)
        .catch((e) => card.fail(String(e && e.message ? e.message : e)))
        .finally(() => {
          batch.fractions[index] = 1;
          batch.done++;
          showProgress();
          if (batch.done === batch.files) status.textContent = `${batch.files} files done`;
        });
    }
    showProgress();
  }

  // ---- One file ----

  const tgaNames = /\.(tga|targa|tpic|icb|vda|vst)$/i;

  async function kindOf(file) {
    if (tgaNames.test(file.name)) return 'tga';
    const b = new Uint8Array(await file.slice(0, 12).arrayBuffer());
    const starts = (...bytes) => bytes.every((v, i) => b[i] === v);
    if (starts(0x89, 0x50, 0x4e, 0x47) || starts(0xff, 0xd8, 0xff) || starts(0x47, 0x49, 0x46, 0x38) || starts(0x42, 0x4d))
      return 'image';
    if (starts(0x52, 0x49, 0x46, 0x46) && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'image';
    return 'tga';
  }

  function convertChoices() {
    return {
      type: $('input[name="type"]:checked').value,
      depth: Number($('#depth').value),
      rle: $('#rle').checked,
    };
  }

  function tgaName(name) {
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.tga';
  }

  async function pixelsOf(file) {
    // The file's own pixel values: no colour management, alpha not premultiplied.
    const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(bitmap, 0, 0);
    bitmap.close();
    return g.getImageData(0, 0, canvas.width, canvas.height);
  }

  async function handle(file, card, onProgress) {
    const kind = await kindOf(file);
    if (kind === 'image') {
      const choices = convertChoices();
      let pixels;
      try {
        pixels = await pixelsOf(file);
      } catch (e) {
        card.fail('this browser cannot read this image');
        return;
      }
      const name = tgaName(file.name);
      const rgba = new Uint8Array(pixels.data.buffer);
      const job = { op: 'encode', name, rgba, width: pixels.width, height: pixels.height, ...choices };
      const answer = await run(job, onProgress);
      if (!answer.encoded.ok) {
        card.fail(answer.encoded.message, answer.encoded.warnings);
        return;
      }
      card.converted(name, answer.encoded);
      card.show(answer);
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    card.show(await run({ op: 'decode', name: file.name, bytes }, onProgress));
  }

  // ---- A file's card ----

  const zoomLevels = [0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];

  function newCard(name) {
    const root = template.content.firstElementChild.cloneNode(true);
    const article = $('article', root);
    $('.name', root).textContent = name;
    const titleId = 'file-' + nextCardId++;
    $('.name', root).id = titleId;
    article.setAttribute('aria-labelledby', titleId);
    root.dataset.state = 'reading';
    root.setAttribute('aria-busy', 'true');
    const settled = () => root.removeAttribute('aria-busy');
    const downloads = $('.downloads', root);

    function setWarnings(list) {
      const ul = $('.warnings', root);
      ul.replaceChildren(...list.map((w) => Object.assign(document.createElement('li'), { textContent: 'warning: ' + w })));
      ul.hidden = list.length === 0;
    }

    function fail(message, warnings = []) {
      const p = $('.message', root);
      p.textContent = message;
      p.hidden = false;
      setWarnings(warnings);
      root.dataset.state = 'refused';
      settled();
    }

    function converted(outName, encoded) {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([encoded.data], { type: 'image/x-tga' }));
      a.download = outName;
      a.className = 'download-tga';
      a.textContent = `Download ${outName} (${encoded.data.length} bytes)`;
      downloads.appendChild(a);
      root.dataset.converted = outName;
      if (encoded.warnings.length) setWarnings(encoded.warnings);
    }

    function show(answer) {
      const { decoded, info, check } = answer;
      if (info && info.ok) {
        $('.info', root).textContent = info.text;
        $('.info-part', root).hidden = false;
      }
      if (check) {
        $('.check', root).textContent = check.text || check.message;
        $('.check-part', root).hidden = !(check.text || check.message);
        root.dataset.clean = check.ok ? 'yes' : 'no';
      }
      if (!decoded.ok) {
        fail(decoded.message, decoded.warnings);
        return;
      }
      if (decoded.warnings.length) setWarnings(decoded.warnings);
      const { width, height, layout } = decoded;
      const rgba = decoded.data;
      const canvas = $('canvas', root);
      canvas.width = width;
      canvas.height = height;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `${name}: ${width} x ${height} pixels`);
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height), 0, 0);
      $('.view', root).hidden = false;
      setupZoom(root, canvas, width, height);

      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'download-png';
      const pngName = name.replace(/\.[^.]*$/, '') + '.png';
      button.textContent = `Download ${pngName}`;
      button.addEventListener('click', async () => {
        const blob = await self.PngWriter.encode(rgba, width, height, layout);
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = pngName;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      });
      downloads.appendChild(button);
      root.dataset.state = 'shown';
      settled();
    }

    return { root, fail, show, converted };
  }
  let nextCardId = 1;

  function setupZoom(root, canvas, width, height) {
    let level = zoomLevels.indexOf(1);
    const output = $('.zoom-level', root);
    const group = $('.zoom', root);
    group.setAttribute('aria-label', 'Zoom');
    $('.zoom-out', root).setAttribute('aria-label', 'Zoom out');
    $('.zoom-in', root).setAttribute('aria-label', 'Zoom in');
    const frame = $('.frame', root);
    frame.setAttribute('aria-label', 'Image; + and - zoom, 0 shows the actual size');
    function apply() {
      const z = zoomLevels[level];
      canvas.style.width = width * z + 'px';
      canvas.style.height = height * z + 'px';
      output.textContent = Math.round(z * 100) + '%';
    }
    const by = (step) => {
      level = Math.max(0, Math.min(zoomLevels.length - 1, level + step));
      apply();
    };
    $('.zoom-out', root).addEventListener('click', () => by(-1));
    $('.zoom-in', root).addEventListener('click', () => by(1));
    $('.zoom-reset', root).addEventListener('click', () => {
      level = zoomLevels.indexOf(1);
      apply();
    });
    frame.addEventListener('keydown', (e) => {
      if (e.key === '+' || e.key === '=') by(1);
      else if (e.key === '-') by(-1);
      else if (e.key === '0') by(zoomLevels.indexOf(1) - level);
      else return;
      e.preventDefault();
    });
    apply();
  }

  // ---- Intake: picker, drop, paste ----

  const input = $('#file-input');
  input.addEventListener('change', () => {
    addFiles(input.files);
    input.value = '';
  });
  const zone = $('#drop-zone');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    zone.classList.add('over');
  });
  document.addEventListener('dragleave', (e) => {
    if (e.target === document.documentElement || e.target === zone) zone.classList.remove('over');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
    if (e.dataTransfer) addFiles(e.dataTransfer.files);
  });
  document.addEventListener('paste', (e) => {
    const files = e.clipboardData ? Array.from(e.clipboardData.files) : [];
    if (files.length) {
      e.preventDefault();
      addFiles(files);
    }
  });
  // The form choices: depth applies to RGB only.
  const depth = $('#depth');
  for (const radio of document.querySelectorAll('input[name="type"]'))
    radio.addEventListener('change', () => {
      depth.disabled = convertChoices().type !== 'rgb';
    });
  if (typeof WebAssembly !== 'object' || typeof CompressionStream !== 'function') {
    say('This browser lacks what the page needs (WebAssembly, CompressionStream): it cannot read files here.');
    $('#file-input').disabled = true;
  } else if (location.protocol === 'file:') {
    startInPage();
  }
})();
