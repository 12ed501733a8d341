// Browser test of the editor page: headless system Chromium driven by
// playwright-core, against the built page served on 127.0.0.1 by a small
// server of the test's own.
//
// Environment: ICONLIB_WEB_DIR (the built page), ICONLIB_WEB_REFERENCE (the
// native web_reference program), ICONLIB_ICONMAKER (optional), ICONLIB_SOURCE_DIR, ICONLIB_WEB_SCRATCH (a
// directory for files the test makes), optionally ICONLIB_WEB_SCREENSHOT
// (where to write the screenshot of the editor) and CHROMIUM.
// Exit status 0 passed, 1 failed, 77 skipped (something needed is missing).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openPage, run, setUp } from './harness.mjs';

const env = await setUp({ scratchPrefix: 'iconlib-web-', reference: true });
const { source, scratch, check, reference } = env;

// ---- the files the test opens ----

function has(program) {
  return spawnSync('sh', ['-c', `command -v ${program}`]).status === 0;
}

// Files with kept entries (32-bit bitmaps, PNG streams), made by the peers.
function peerFiles() {
  const made = [];
  const picture = path.join(scratch, 'picture.png');
  const big = path.join(scratch, 'picture256.png');
  const convert = '/usr/bin/convert';
  if (fs.existsSync(convert)) {
    // A picture of many colours with translucent edges, so the alpha bytes matter.
    execFileSync(convert, ['-seed', '3', '-size', '48x48', 'plasma:fractal', '(', '-size', '48x48',
      'radial-gradient:white-black', ')', '-alpha', 'off', '-compose', 'copy_opacity', '-composite', picture]);
    execFileSync(convert, ['-seed', '7', '-size', '256x256', 'plasma:fractal', big]);
    const out = path.join(scratch, 'im_kept.ico');
    execFileSync(convert, [picture, '(', big, '-alpha', 'set', ')', out]);
    made.push(out);
  }
  if (has('icotool') && fs.existsSync(picture)) {
    const out = path.join(scratch, 'it_kept.ico');
    execFileSync('icotool', ['-c', '-o', out, picture, '-r', big]);
    made.push(out);
    // A 32-bit bitmap and a 256-pixel PNG entry of 8-bit RGBA, each as the
    // option names it (ImageMagick, left to itself, has stored such a
    // picture as a PNG stream in one version and as a 32-bit bitmap in the
    // next): the file the editing checks below start from.
    const big32 = path.join(scratch, 'picture256-rgba.png');
    execFileSync(convert, [big, '-alpha', 'set', `PNG32:${big32}`]);
    const fixed = path.join(scratch, 'it_kept32.ico');
    execFileSync('icotool', ['-c', '-o', fixed, '-b', '32', picture, '-r', big32]);
    made.push(fixed);
  }
  if (fs.existsSync('/usr/bin/python3')) {
    const out = path.join(scratch, 'pil_kept.ico');
    const script = `
from PIL import Image
im = Image.new('RGBA', (64, 64))
for y in range(64):
    for x in range(64):
        im.putpixel((x, y), (x * 4, y * 4, 255 - x * 2, (x * y) % 256))
im.save(${JSON.stringify(out)}, sizes=[(16, 16), (32, 32), (64, 64)])
`;
    if (spawnSync('/usr/bin/python3', ['-c', script]).status === 0) made.push(out);
  }
  return made;
}

const examples = fs
  .readdirSync(path.join(source, 'examples'))
  .filter((name) => /\.(ico|cur)$/.test(name))
  .map((name) => path.join(source, 'examples', name))
  .concat([path.join(source, 'web/favicon.ico')]);
const peerDir = path.join(source, 'tests/data/peers');
const palettePeers = fs
  .readdirSync(peerDir)
  .filter((name) => /\.(ico|cur)$/.test(name))
  .map((name) => path.join(peerDir, name));
const keptPeers = peerFiles();

// icon_render_rgba of every image of a file, natively.
function referencePictures(file) {
  const dir = path.join(scratch, 'ref-' + path.basename(file));
  fs.mkdirSync(dir, { recursive: true });
  const lines = execFileSync(reference, ['render', file, dir], { encoding: 'utf8' }).trim();
  if (lines === '') return [];
  return lines.split('\n').map((line) => {
    const [index, width, height, status] = line.split(' ').map(Number);
    return { index, width, height, status, rgba: [...fs.readFileSync(path.join(dir, `${index}.rgba`))] };
  });
}

// ---- the server and the browser ----

// The module's memory, caught as the page instantiates it, so that the test
// can watch the heap's size across many opens.
const session = await openPage(env, (context) =>
  context.addInitScript(() => {
    const keep = (result) => {
      const exports = (result.instance ?? result).exports;
      window.wasmMemory = Object.values(exports).find((value) => value instanceof WebAssembly.Memory);
      return result;
    };
    const streaming = WebAssembly.instantiateStreaming;
    const plain = WebAssembly.instantiate;
    WebAssembly.instantiateStreaming = (...args) => streaming(...args).then(keep);
    WebAssembly.instantiate = (...args) => plain(...args).then(keep);
  }),
);
const { context, page, act } = session;
// Opening a file over unsaved changes asks first; this session answers yes
// (the editor test answers no as well).
page.on('dialog', (dialog) => dialog.accept());

function open(file) {
  return act(() => page.setInputFiles('input#open', file));
}

async function downloadOf(fn) {
  const [download] = await Promise.all([page.waitForEvent('download'), fn()]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

function save() {
  return downloadOf(() => page.click('[data-action=save]'));
}

// Opens a file whose first image is kept and starts the pencil on it: the
// page asks first, and the answer changes the image into a palette image
// of the given number of colours.
async function openAndConvertToPalette(file, colours) {
  await open(file);
  await page.click('[data-tool=pencil]');
  const at = await page.locator('#canvas').boundingBox();
  await page.mouse.click(at.x + 2, at.y + 2);
  await page.fill('#convert-colours', String(colours));
  await act(() => page.click('#convert button[value=palette]'));
}

// The thumbnails against the native pictures. A 2D canvas keeps its pixels
// premultiplied, so a translucent pixel's colour reads back rounded; the
// reference goes through the same store (put into a canvas and read back)
// before the two are compared. Where alpha is 0 only alpha is compared.
async function compareThumbnails(file) {
  const expected = referencePictures(file);
  const got = await page.evaluate((expected) => {
    const items = [...document.querySelectorAll('#images > div')];
    const result = { count: items.length, mismatches: [] };
    items.forEach((item, i) => {
      const canvas = item.querySelector('canvas');
      const want = expected[i];
      if (!want) return;
      const attrs = `${item.dataset.width}x${item.dataset.height}`;
      if (canvas.width !== want.width || canvas.height !== want.height || attrs !== `${want.width}x${want.height}`) {
        result.mismatches.push(`${i}: size ${canvas.width}x${canvas.height} (${attrs}), want ${want.width}x${want.height}`);
        return;
      }
      if (item.dataset.status === 'ok' && want.status !== 0)
        result.mismatches.push(`${i}: the native render of a whole image failed (${want.status})`);
      if (want.width === 0) return;
      const shown = canvas.getContext('2d').getImageData(0, 0, want.width, want.height).data;
      const scratch = document.createElement('canvas');
      scratch.width = want.width;
      scratch.height = want.height;
      const context = scratch.getContext('2d');
      context.putImageData(new ImageData(new Uint8ClampedArray(want.rgba), want.width, want.height), 0, 0);
      const stored = context.getImageData(0, 0, want.width, want.height).data;
      let bad = 0;
      let first = '';
      for (let p = 0; p < stored.length; p += 4) {
        const same =
          shown[p + 3] === want.rgba[p + 3] &&
          (want.rgba[p + 3] === 0 ||
            (shown[p] === stored[p] && shown[p + 1] === stored[p + 1] && shown[p + 2] === stored[p + 2]));
        if (!same && bad++ === 0) first = `pixel ${p / 4}: ${[...shown.slice(p, p + 4)]} want ${want.rgba.slice(p, p + 4)}`;
      }
      if (bad) result.mismatches.push(`${i}: ${bad} pixels differ, first ${first}`);
    });
    return result;
  }, expected);
  const kinds = await page.$$eval('#images > div', (items) => items.map((d) => d.dataset.kind).join(','));
  check(
    got.count === expected.length && got.mismatches.length === 0,
    `${path.basename(file)}: ${got.count} thumbnails (${kinds}) equal the native pictures` +
      (got.mismatches.length ? ` -- ${got.mismatches.join('; ')}` : ''),
  );
}

// Plays the edit script through the page.
async function play(script) {
  const z = Number(await page.getAttribute('#canvas', 'data-zoom'));
  const box = await page.locator('#canvas').boundingBox();
  const at = (x, y) => [box.x + x * z + z / 2, box.y + y * z + z / 2];
  const choose = (value) =>
    value === 't' ? page.click('#transparent') : page.click(`#palette > [data-index="${value}"]`);
  const tool = (name) => page.click(`[data-tool=${name}]`);
  let steps = 0;
  for (const raw of script.split('\n')) {
    const words = raw.trim().split(/\s+/);
    if (words[0] === '' || words[0].startsWith('#')) continue;
    const [verb, ...rest] = words;
    if (verb === 'select') {
      await page.click(`#images > div[data-index="${rest[0]}"]`);
      continue;
    }
    ++steps;
    if (verb === 'stroke') {
      await choose(rest[0]);
      await tool('pencil');
      const points = rest.slice(1).map(Number);
      await act(async () => {
        await page.mouse.move(...at(points[0], points[1]));
        await page.mouse.down();
      });
      // One mouse event per point: the page fills in the pixels between.
      for (let i = 2; i < points.length; i += 2) await page.mouse.move(...at(points[i], points[i + 1]));
      await page.mouse.up();
    } else if (verb === 'fill4' || verb === 'fill8' || verb === 'replace') {
      await choose(rest[2]);
      await tool(verb);
      await act(() => page.mouse.click(...at(Number(rest[0]), Number(rest[1]))));
    } else if (verb === 'colour') {
      await choose(rest[0]);
      await act(() => page.locator('input#colour').fill('#' + rest[1].toLowerCase()));
    } else if (verb === 'rotate' || verb === 'reflect') {
      await act(() => page.click(`[data-action=${verb}-${rest[0]}]`));
    } else if (verb === 'translate') {
      await page.fill('#dx', rest[0]);
      await page.fill('#dy', rest[1]);
      await act(() => page.click('[data-action=translate]'));
    } else {
      throw new Error(`unknown script step ${verb}`);
    }
  }
  return steps;
}

await run(env, session, async () => {
  check(true, 'the page loads the library');
  // The kind question on: this session chooses what a kept image becomes
  // (without it a kept image becomes a true-colour image unasked).
  await page.check('#ask-kind');

  // Every shortcut shows a result, even with nothing to act on.
  const nothing = await act(() => page.keyboard.press('Control+s'));
  check(/^save/.test(nothing), `saving with nothing open says so (${nothing})`);

  // A new image with nothing open starts an icon file, made as iconmaker
  // makes one from the same answers.
  if (process.env.ICONLIB_ICONMAKER) {
    const made = path.join(scratch, 'iconmaker.ico');
    execFileSync(process.env.ICONLIB_ICONMAKER, { input: `24\n20\n#16\nn\n${made}\n` });
    await page.fill('#new-width', '24');
    await page.fill('#new-height', '20');
    await page.fill('#new-colours', '16');
    await act(() => page.click('[data-action=new-image]'));
    const fresh = await save();
    check(fresh.name === 'untitled.ico' && Buffer.compare(fresh.bytes, fs.readFileSync(made)) === 0,
      `a new image saves as iconmaker's file from the same answers (${fresh.name})`);
  }

  for (const file of [...examples, ...palettePeers, ...keptPeers]) {
    const text = await open(file);
    if (!text.startsWith(`${path.basename(file)}: ok`)) check(false, `${path.basename(file)} opens: ${text}`);
    else await compareThumbnails(file);
  }
  const keptKinds = new Set();
  for (const file of keptPeers) {
    await open(file);
    for (const kind of await page.$$eval('#images > div', (items) => items.map((d) => d.dataset.kind)))
      keptKinds.add(kind);
  }
  if (keptPeers.length) check(keptKinds.has('png') && keptKinds.has('bitmap'), `peer files hold kept entries: ${[...keptKinds]}`);

  // The editing session against the same calls made natively.
  const subject = path.join(peerDir, 'im_8.ico');
  const scriptFile = path.join(source, 'tests/web/edit_sequence.txt');
  const nativeEdited = path.join(scratch, 'native-edited.ico');
  const nativePlain = path.join(scratch, 'native-plain.ico');
  execFileSync(reference, ['edit', subject, scriptFile, nativeEdited, nativePlain]);
  await open(subject);
  const steps = await play(fs.readFileSync(scriptFile, 'utf8'));
  const history = await page.$$eval('#history li', (items) => items.map((li) => li.textContent));
  check(history.length === steps, `each action is one step of the history (${history.join(', ')})`);
  const edited = await save();
  check(edited.name === 'im_8.ico', `the download keeps the document's name (${edited.name})`);
  check(Buffer.compare(edited.bytes, fs.readFileSync(nativeEdited)) === 0,
    `the edited download equals the same calls made natively (${edited.bytes.length} bytes)`);
  check(Buffer.compare(edited.bytes, fs.readFileSync(nativePlain)) !== 0, 'and the edits changed the file');

  await act(() => page.keyboard.press('Control+z'));
  await act(() => page.keyboard.press('Control+z'));
  await act(() => page.click('#history li:last-child'));
  check((await page.$$('#history li')).length === 0, 'undo takes every step back');
  const undone = await downloadOf(() => page.keyboard.press('Control+s'));
  check(Buffer.compare(undone.bytes, fs.readFileSync(nativePlain)) === 0,
    'undoing everything gives the bytes of a plain load and save');

  // Damaged files: the reason shows, the open document stays, a good file opens.
  const good = fs.readFileSync(subject);
  const cutDirectory = path.join(scratch, 'cut-in-directory.ico');
  fs.writeFileSync(cutDirectory, good.subarray(0, 12));
  const before = await page.$$eval('#images > div', (items) => items.length);
  const cutText = await open(cutDirectory);
  check(/^cut-in-directory\.ico: cut short/.test(cutText), `a file cut in its directory shows its status (${cutText})`);
  check((await page.$$eval('#images > div', (items) => items.length)) === before && (await page.textContent('#docname')) === 'im_8.ico',
    'the open document stays as it was');
  const cutImage = path.join(scratch, 'cut-in-image.ico');
  fs.writeFileSync(cutImage, good.subarray(0, good.length - 40));
  const imageText = await open(cutImage);
  const statuses = await page.$$eval('#images > div', (items) => items.map((d) => d.dataset.status));
  check(/cut short/.test(imageText) && statuses.includes('cut short'),
    `a file cut inside an image shows the image's status (${imageText})`);
  const grey = [...fs.readFileSync(path.join(source, 'examples/grey16.ico'))];
  const dropped = await act(() =>
    page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'grey16.ico'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, grey),
  );
  check(dropped.startsWith('grey16.ico: ok'), `a file dropped on the page opens (${dropped})`);
  const reopened = await open(path.join(source, 'examples/arrow.cur'));
  check(reopened.startsWith('arrow.cur: ok'), `a good file opens afterwards (${reopened})`);

  // The other actions, each one step: hotspot, new image, duplicate,
  // resample, delete, translate; all of them undone give the file back.
  const cursorPlain = path.join(scratch, 'arrow-plain.ico');
  execFileSync(reference, ['edit', path.join(source, 'examples/arrow.cur'), '/dev/null', path.join(scratch, 'arrow-unused.ico'), cursorPlain]);
  const z = Number(await page.getAttribute('#canvas', 'data-zoom'));
  const box = await page.locator('#canvas').boundingBox();
  await page.click('[data-tool=hotspot]');
  await act(() => page.mouse.click(box.x + 3 * z + 1, box.y + 4 * z + 1));
  check((await page.textContent('#info')).includes('hotspot 3, 4'), 'the hotspot tool sets a cursor\'s hotspot');
  await page.fill('#new-width', '8');
  await page.fill('#new-height', '6');
  await page.fill('#new-colours', '4');
  await act(() => page.click('[data-action=new-image]'));
  await act(() => page.click('[data-action=duplicate]'));
  await page.fill('#resample-width', '5');
  await page.fill('#resample-height', '3');
  await act(() => page.click('[data-action=resample]'));
  const sizes = await page.$$eval('#images > div', (items) => items.map((d) => `${d.dataset.width}x${d.dataset.height}`));
  check(sizes.slice(1).join(' ') === '8x6 8x6 5x3', `new image, duplicate and resample add images (${sizes.join(' ')})`);
  await act(() => page.click('#images > div[data-index="1"]').then(() => page.click('[data-action=delete]')));
  await act(() => page.click('[data-action=translate]'));
  const actions = await page.$$eval('#history li', (items) => items.map((li) => li.textContent));
  check(actions.length === 6, `each action is one step (${actions.join(', ')})`);
  const png = await downloadOf(() => page.click('[data-action=export-png]'));
  check(png.name === 'arrow-1-8x6.png' && png.bytes.subarray(1, 4).toString() === 'PNG', `export gives a PNG of the selected image (${png.name})`);
  await act(() => page.click('#history li:last-child'));
  check(Buffer.compare((await save()).bytes, fs.readFileSync(cursorPlain)) === 0, 'undoing them all gives the file back');

  // Editing a kept image first changes its kind, as an undoable step.
  const kept = keptPeers.find((file) => path.basename(file) === 'it_kept32.ico');
  if (kept) {
    const keptPlain = path.join(scratch, 'kept-plain.ico');
    execFileSync(reference, ['edit', kept, '/dev/null', path.join(scratch, 'kept-unused.ico'), keptPlain]);
    await openAndConvertToPalette(kept, 16);
    const converted = await page.$eval('#images > div[data-index="0"]', (d) => `${d.dataset.kind} ${d.dataset.bits}`);
    const steps = await page.$$eval('#history li', (items) => items.map((li) => li.textContent));
    check(converted === 'palette 4' && steps.length === 1, `a kept image becomes a palette image of 16 colours (${converted}; ${steps})`);
    await act(() => page.keyboard.press('Control+z'));
    const back = await page.$eval('#images > div[data-index="0"]', (d) => d.dataset.kind);
    check(back === 'bitmap' && Buffer.compare((await save()).bytes, fs.readFileSync(keptPlain)) === 0,
      'undoing the change of kind gives the kept entry back byte for byte');
    // The 256-pixel PNG entry into a 32-bit bitmap, through a transform.
    await page.click('#images > div[data-index="1"]');
    await page.click('[data-action=rotate-2]');
    await act(() => page.click('#convert button[value=bitmap]'));
    const bitmap = await page.$eval('#images > div[data-index="1"]', (d) => `${d.dataset.kind} ${d.dataset.bits} ${d.dataset.width}`);
    check(bitmap === 'bitmap 32 256', `a PNG entry becomes a 32-bit bitmap (${bitmap})`);
    await act(() => page.keyboard.press('Control+z'));
    check(Buffer.compare((await save()).bytes, fs.readFileSync(keptPlain)) === 0, 'and its undo gives the PNG entry back');
    // 64 colours take 8 bits in the saved file (the least depth, 6, is one
    // that no other reader opens), and the list says so.
    await openAndConvertToPalette(kept, 64);
    const listed = await page.$eval('#images > div[data-index="0"]', (d) => d.dataset.bits);
    const saved = (await save()).bytes;
    const stored = saved.readUInt16LE(saved.readUInt32LE(6 + 12) + 14);
    check(listed === '8' && stored === 8, `a 64-colour image is listed and saved at 8 bits (${listed}, file ${stored})`);
  }

  // A file name is shown as text, never as markup.
  const markup = path.join(scratch, '<b>bold<i>.ico');
  fs.copyFileSync(subject, markup);
  await open(markup);
  check((await page.$$('#docname b, #status b')).length === 0 && (await page.textContent('#docname')) === '<b>bold<i>.ico',
    'a file name is shown as text');

  // Undo in the middle of a pencil stroke ends the stroke: what the mouse
  // crosses afterwards is not drawn outside every step of the history.
  await open(subject);
  {
    const zs = Number(await page.getAttribute('#canvas', 'data-zoom'));
    const bs = await page.locator('#canvas').boundingBox();
    const px = (x, y) => [bs.x + x * zs + zs / 2, bs.y + y * zs + zs / 2];
    await page.click('[data-tool=pencil]');
    await page.click('#palette > [data-index="1"]');
    await act(async () => {
      await page.mouse.move(...px(1, 1));
      await page.mouse.down();
    });
    await act(() => page.keyboard.press('Control+z'));
    await page.mouse.move(...px(6, 1));
    await page.mouse.up();
    const saved = await save();
    check((await page.$$('#history li')).length === 0 && Buffer.compare(saved.bytes, fs.readFileSync(nativePlain)) === 0,
      'an undo during a stroke ends the stroke (nothing drawn without a step)');
  }

  // The drawing value always names a value of the selected image's palette:
  // an entry chosen in a 256-colour image is not drawn into a 16-colour one.
  await open(subject);
  {
    const entries = await page.$$eval('#palette > div', (items) => items.length);
    await page.click(`#palette > [data-index="${entries - 1}"]`);
    await open(path.join(source, 'examples/grey16.ico'));
    const bs = await page.locator('#canvas').boundingBox();
    await page.click('[data-tool=pencil]');
    await act(() => page.mouse.click(bs.x + 1, bs.y + 1));
    await page.click('[data-tool=picker]');
    const picked = await act(() => page.mouse.click(bs.x + 1, bs.y + 1));
    const value = Number(/entry (\d+)/.exec(picked)?.[1] ?? -1);
    check(entries > 16 && value >= 0 && value < 16, `a stale drawing value is not drawn into another palette (${entries} entries, ${picked})`);
  }

  // While the page asks whether to change a kept image's kind, Ctrl+Z leaves
  // the document alone (the answer applies to the image it asked about).
  if (kept) {
    await open(kept);
    await page.fill('#new-width', '8');
    await page.fill('#new-height', '8');
    await page.fill('#new-colours', '4');
    await act(() => page.click('[data-action=new-image]'));
    await page.click('#images > div[data-index="0"]');
    await page.click('[data-tool=pencil]');
    const bs = await page.locator('#canvas').boundingBox();
    await page.mouse.click(bs.x + 2, bs.y + 2);
    await page.waitForSelector('#convert[open]');
    await page.keyboard.press('Control+z');
    await act(() => page.click('#convert button[value=cancel]'));
    const left = await page.$$eval('#history li', (items) => items.map((li) => li.textContent));
    check(left.length === 1 && (await page.$$('#images > div')).length === 3,
      `Ctrl+Z under the kind question leaves the document alone (${left})`);
  }

  // A cursor's hotspot moves with its pixels, as the same calls move it
  // natively (the icon session above keeps an icon's directory words).
  {
    const cursor = path.join(source, 'examples/arrow.cur');
    const cursorScript = path.join(scratch, 'cursor_sequence.txt');
    fs.writeFileSync(cursorScript, 'select 0\nrotate 1\nreflect 2\ntranslate 3 -2\n');
    const cursorEdited = path.join(scratch, 'cursor-edited.cur');
    execFileSync(reference, ['edit', cursor, cursorScript, cursorEdited, path.join(scratch, 'cursor-plain.cur')]);
    await open(cursor);
    const hotspotBefore = /hotspot \d+, \d+/.exec(await page.textContent('#info'))?.[0];
    await play(fs.readFileSync(cursorScript, 'utf8'));
    const hotspotAfter = /hotspot \d+, \d+/.exec(await page.textContent('#info'))?.[0];
    const moved = await save();
    check(hotspotBefore !== hotspotAfter && Buffer.compare(moved.bytes, fs.readFileSync(cursorEdited)) === 0,
      `a cursor's transforms move its hotspot as natively (${hotspotBefore} to ${hotspotAfter})`);
  }

  // Opening file after file frees each document before the next: the
  // module's heap stops growing (a kept document of 126 images would add
  // megabytes an open).
  if (process.env.ICONLIB_ICONMAKER) {
    const many = path.join(scratch, 'many.ico');
    const answers = [];
    for (let i = 0; i < 126; ++i) answers.push('64', '64', '#256', i < 125 ? 'y' : 'n');
    answers.push(many);
    execFileSync(process.env.ICONLIB_ICONMAKER, { input: answers.join('\n') + '\n' });
    const heap = () => page.evaluate(() => window.wasmMemory?.buffer.byteLength ?? 0);
    const sizes = [];
    for (let i = 0; i < 20; ++i) {
      await open(i % 2 ? many : kept ?? subject);
      sizes.push(await heap());
    }
    const growth = sizes[19] - sizes[3];
    check(sizes[0] > 0 && growth < 4 << 20, `20 opens in a row keep the heap's size (${sizes[3]} to ${sizes[19]} bytes)`);
  }

  // The PNG streams the page decoded for a document are let go when the next
  // document opens: twenty files of a PNG entry each, opened in a row, leave
  // the page's array storage where it was (each holds half a megabyte).
  if (fs.existsSync('/usr/bin/python3')) {
    const pngDir = path.join(scratch, 'png-files');
    fs.mkdirSync(pngDir, { recursive: true });
    const script = `
import os, sys
from PIL import Image
for i in range(20):
    im = Image.frombytes('RGBA', (256, 256), os.urandom(256 * 256 * 4))
    im.save(os.path.join(sys.argv[1], 'noise%02d.ico' % i), sizes=[(256, 256)])
`;
    if (spawnSync('/usr/bin/python3', ['-c', script, pngDir]).status === 0) {
      const cdp = await context.newCDPSession(page);
      const storage = async () => {
        await cdp.send('HeapProfiler.collectGarbage');
        return (await cdp.send('Runtime.getHeapUsage')).backingStorageSize ?? 0;
      };
      const sizes = [];
      for (let i = 0; i < 20; ++i) {
        await open(path.join(pngDir, `noise${String(i).padStart(2, '0')}.ico`));
        sizes.push(await storage());
      }
      const growth = sizes[19] - sizes[3];
      check(growth < 2 << 20, `20 files of PNG entries leave the page's storage alone (grew ${growth} bytes)`);
      await cdp.detach();
    }
  }

  // The screenshot for the README: a peer's icon with a 32-bit and a
  // 256-pixel PNG entry; the 32-bit one changed into a palette image of 16
  // colours and drawn on.
  if (kept) {
    await openAndConvertToPalette(kept, 16);
    await page.click('#palette > [data-index="3"]');
    const zk = Number(await page.getAttribute('#canvas', 'data-zoom'));
    const at = await page.locator('#canvas').boundingBox();
    const pixel = (x, y) => [at.x + x * zk + zk / 2, at.y + y * zk + zk / 2];
    await act(async () => {
      await page.mouse.move(...pixel(8, 40));
      await page.mouse.down();
    });
    for (const [x, y] of [[16, 30], [24, 38], [40, 10]]) await page.mouse.move(...pixel(x, y));
    await page.mouse.up();
  }
  const shot = process.env.ICONLIB_WEB_SCREENSHOT ?? path.join(scratch, 'screenshot.png');
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
});
