// Browser test of the page as an editor: its layout at common window sizes,
// redo, the keys, the question before unsaved changes are lost, the words
// it shows, zoom, and the line, rectangle, selection and clipboard tools
// against the same calls made natively. Headless system Chromium driven by
// playwright-core, as page.test.mjs (same environment; it writes the
// screenshots at 800, 1024, 1280 and 1920 px to ICONLIB_WEB_SCREENSHOTS when
// set).
// Exit status 0 passed, 1 failed, 77 skipped.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { openPage, run, setUp } from './harness.mjs';

const env = await setUp({ scratchPrefix: 'iconlib-web-editor-', reference: true });
const { source, scratch, check, reference } = env;
const shots = process.env.ICONLIB_WEB_SCREENSHOTS ?? scratch;
const python = '/usr/bin/python3';
fs.mkdirSync(shots, { recursive: true });

const subject = path.join(source, 'tests/data/peers/im_8.ico'); // 16 x 16 and 13 x 7, 256 colours
const grey = path.join(source, 'examples/grey16.ico');

// The native edit of a script (tests/web/web_reference.c): the edited file
// and the file saved untouched.
function native(file, script) {
  const name = path.basename(file);
  const scriptFile = path.join(scratch, `${name}.script`);
  fs.writeFileSync(scriptFile, script);
  const edited = path.join(scratch, `${name}-edited`);
  const plain = path.join(scratch, `${name}-plain`);
  execFileSync(reference, ['edit', file, scriptFile, edited, plain]);
  return { edited: fs.readFileSync(edited), plain: fs.readFileSync(plain) };
}

// The bit count of each directory entry's image in a saved file.
function savedBits(bytes) {
  const count = bytes.readUInt16LE(4);
  const bits = [];
  for (let i = 0; i < count; ++i) {
    const at = bytes.readUInt32LE(6 + 16 * i + 12);
    bits.push(bytes.readUInt32LE(at) === 40 ? bytes.readUInt16LE(at + 14) : -1);
  }
  return bits;
}

const session = await openPage(env);
const { origin, context, page, act } = session;
// The answer to the next confirm() (the unsaved-changes question), and the
// questions asked.
let answer = true;
const asked = [];
page.on('dialog', (dialog) => {
  asked.push(dialog.message());
  return answer ? dialog.accept() : dialog.dismiss();
});

const open = (file) => act(() => page.setInputFiles('input#open', file));
async function save() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action=save]')]);
  return fs.readFileSync(await download.path());
}
const historyNames = () => page.$$eval('#history li', (items) => items.map((li) => li.textContent));
const redoNames = () => page.$$eval('#redo li', (items) => items.map((li) => li.textContent));
const same = (a, b) => Buffer.compare(a, b) === 0;

// The centre of image pixel (x, y) on the screen, the canvas scrolled into view.
async function pixel(x, y) {
  const z = Number(await page.getAttribute('#canvas', 'data-zoom'));
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + x * z + z / 2, box.y + y * z + z / 2];
}

async function drag(from, to) {
  await page.mouse.move(...(await pixel(...from)));
  await page.mouse.down();
  await page.mouse.move(...(await pixel(...to)), { steps: 3 });
  await page.mouse.up();
}

const tool = (name) => page.click(`[data-tool=${name}]`);
const choose = (value) =>
  value === 't' ? page.click('#transparent') : page.click(`#palette > [data-index="${value}"]`);

await run(env, session, async () => {

  // ---- the empty page: nothing drawn where no image is ----
  {
    const stage = await page.locator('#stage').boundingBox();
    check(stage === null, `the empty page shows no stray mark (${JSON.stringify(stage)})`);
  }

  // ---- tools: a key each, in the tooltip and aria-keyshortcuts ----
  {
    const tools = await page.$$eval('[data-tool]', (buttons) =>
      buttons.map((b) => ({ tool: b.dataset.tool, key: b.getAttribute('aria-keyshortcuts'), title: b.title })),
    );
    const bad = tools.filter((t) => !t.key || !t.title.includes(`(${t.key})`));
    check(tools.length >= 9 && bad.length === 0, `every tool has a key in its tooltip and aria-keyshortcuts (${tools.map((t) => t.tool + ' ' + t.key).join(', ')})`);
    await page.keyboard.press('l');
    const on = await page.$eval('[data-tool].on', (b) => b.dataset.tool);
    await page.keyboard.press('p');
    check(on === 'line', `a tool's key chooses it (${on})`);
  }

  // ---- layout at common window sizes: the whole canvas reachable, at
  // least 300 px of it visible, no horizontal page scroll ----
  await page.fill('#new-width', '255');
  await page.fill('#new-height', '255');
  await page.fill('#new-colours', '16');
  await act(() => page.click('[data-action=new-image]'));
  for (const [width, height] of [[800, 600], [1024, 768], [1280, 860], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.selectOption('#zoom', '4');
    const seen = await page.evaluate(() => {
      const area = document.querySelector('#viewport');
      const canvas = document.querySelector('#canvas');
      const rect = area.getBoundingClientRect();
      const inside = rect.left >= 0 && rect.top >= 0 && rect.right <= innerWidth + 0.5 && rect.bottom <= innerHeight + 0.5;
      // Scrolled to its far corner, the canvas's last pixel shows.
      area.scrollTo(area.scrollWidth, area.scrollHeight);
      const c = canvas.getBoundingClientRect();
      const reachable = c.right <= rect.right + 0.5 && c.bottom <= rect.bottom + 0.5;
      area.scrollTo(0, 0);
      return {
        inside,
        reachable,
        visible: [area.clientWidth, area.clientHeight],
        canvas: [canvas.width, canvas.height],
        page: [document.documentElement.scrollWidth, innerWidth],
      };
    });
    check(
      seen.inside && seen.reachable && seen.visible[0] >= 300 && seen.visible[1] >= 300 && seen.canvas[0] === 1020,
      `${width} x ${height}: the ${seen.canvas.join(' x ')} canvas is reachable and ${seen.visible.join(' x ')} px of it visible`,
    );
    check(seen.page[0] <= seen.page[1], `${width} x ${height}: no horizontal page scroll (${seen.page[0]} px wide)`);
    await page.selectOption('#zoom', '0');
    const fit = await page.evaluate(() => {
      const area = document.querySelector('#viewport');
      const canvas = document.querySelector('#canvas');
      return [Number(canvas.dataset.zoom), canvas.width, canvas.height, area.clientWidth, area.clientHeight];
    });
    const [z, cw, ch, aw, ah] = fit;
    const fits = cw <= aw && ch <= ah && ((z + 1) * 255 > aw - 12 || (z + 1) * 255 > ah - 12);
    check(fits, `${width} x ${height}: fit uses the space (zoom ${z}, ${cw} px in ${aw} x ${ah})`);
  }
  await page.setViewportSize({ width: 1280, height: 860 });

  // ---- zoom: Ctrl+wheel, + and - keys ----
  {
    await page.selectOption('#zoom', '2');
    await page.click('#info'); // the keys go to the page, not to the zoom field
    const zoom = () => page.getAttribute('#canvas', 'data-zoom');
    await page.locator('#viewport').hover();
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('#canvas').dataset.zoom !== '2');
    const wheeled = await zoom();
    await page.keyboard.press('+');
    const plus = await zoom();
    await page.keyboard.press('-');
    await page.keyboard.press('-');
    const minus = await zoom();
    check(wheeled === '3' && plus === '4' && minus === '2', `Ctrl+wheel and the + and - keys zoom (2 to ${wheeled}, ${plus}, ${minus})`);
    await page.keyboard.press('0');
  }

  // ---- bits as the saved file has them ----
  {
    const listed = await page.$$eval('#images > div', (items) => items.map((d) => Number(d.dataset.bits)));
    const label = await page.textContent('#images > div .label');
    const bytes = await save();
    check(listed[0] === 4 && label.includes('4 bits') && savedBits(bytes)[0] === 4,
      `a new 16-colour image is listed with the bits of the saved file (${listed}, file ${savedBits(bytes)})`);
  }

  // ---- redo: after undo it gives the bytes of the edits again ----
  await open(subject);
  {
    const script = 'select 0\nstroke 3 0 0 15 0\nfill4 8 8 7\nrotate 1\n';
    const { edited, plain } = native(subject, script);
    await choose(3);
    await tool('pencil');
    await drag([0, 0], [15, 0]);
    await choose(7);
    await tool('fill4');
    await act(async () => page.mouse.click(...(await pixel(8, 8))));
    await act(() => page.click('[data-action=rotate-1]'));
    const done = await save();
    check(same(done, edited), `the three edits give the native bytes (${(await historyNames()).join(', ')})`);
    await act(() => page.keyboard.press('Control+z'));
    await act(() => page.keyboard.press('Control+z'));
    await act(() => page.click('[data-action=undo]'));
    check(same(await save(), plain) && (await redoNames()).length === 3, 'undone, the file is as it was, three steps to redo');
    await act(() => page.keyboard.press('Control+y'));
    await act(() => page.keyboard.press('Control+Shift+z'));
    await act(() => page.click('[data-action=redo]'));
    check(same(await save(), edited) && (await redoNames()).length === 0 && (await historyNames()).length === 3,
      'Ctrl+Y, Ctrl+Shift+Z and the Redo control give the edits\' bytes back');
    // Clicking a step of the history goes back to before it; clicking an
    // undone step goes forward to it.
    await act(() => page.click('#history li:last-child'));
    check(same(await save(), plain), 'clicking the oldest step goes back to the file as opened');
    await act(() => page.click('#redo li:first-child'));
    check(same(await save(), edited), 'clicking the last undone step redoes all');
    // Numbers count down: the newest step has the highest.
    const numbering = await page.$eval('#history', (ol) => ol.reversed);
    check(numbering, 'the history lists the newest step first and numbers it highest');
    // A new edit clears what could be redone.
    await act(() => page.keyboard.press('Control+z'));
    await act(() => page.click('[data-action=reflect-1]'));
    const redoLeft = await redoNames();
    const text = await act(() => page.keyboard.press('Control+y'));
    check(redoLeft.length === 0 && /nothing to redo/.test(text) && (await page.isDisabled('[data-action=redo]')),
      `a new edit clears the redo list (${text})`);
  }

  // ---- keys belong to the focused field first ----
  {
    const before = await historyNames();
    const bytes = await save();
    await page.click('#dx');
    await page.keyboard.press('End');
    await page.keyboard.type('7');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+y');
    const after = await historyNames();
    check(after.length === before.length && same(await save(), bytes), 'Ctrl+Z and Ctrl+Y in a field leave the document');
    await page.fill('#dx', '1');
    await page.click('#info');
  }

  // ---- the unsaved-changes question ----
  {
    await act(() => page.click('[data-action=reflect-2]'));
    const steps = (await historyNames()).length;
    const unloadAsks = () =>
      page.evaluate(() => {
        const event = new Event('beforeunload', { cancelable: true });
        window.dispatchEvent(event);
        return event.defaultPrevented;
      });
    const asksToLeave = await unloadAsks();
    answer = false;
    const count = asked.length;
    const kept = await open(grey);
    answer = true;
    check(asked.length === count + 1 && (await page.textContent('#docname')).startsWith('im_8.ico') && (await historyNames()).length === steps,
      `answered no, the question keeps the document (${kept})`);
    check(asksToLeave, 'leaving the page with unsaved changes asks (beforeunload)');
    await save();
    check(!(await unloadAsks()), 'after a save, leaving does not ask');
    const quiet = asked.length;
    await open(grey);
    check(asked.length === quiet && (await page.textContent('#docname')).startsWith('grey16.ico'), 'a saved document is replaced without a question');
  }

  // ---- words: no internal values in the page's text ----
  {
    await page.click('#transparent');
    await tool('pencil');
    await act(async () => page.mouse.click(...(await pixel(1, 1))));
    await tool('picker');
    const picked = await act(async () => page.mouse.click(...(await pixel(1, 1))));
    const text = await page.evaluate(() => document.body.innerText);
    check(!/-1\b/.test(text) && !/masked value/.test(text) && /pick: transparent/.test(picked),
      `no "-1" or "masked value" in the page's text (${picked}; ${await page.textContent('#drawing')})`);
    const label = await page.textContent('label.file');
    check(!/no file chosen/i.test(label) && (await page.textContent('#docname')).startsWith('grey16.ico'), `the file control shows no "No file chosen" with a file open (${label.trim()})`);
    const note = path.join(scratch, 'notes.txt');
    fs.writeFileSync(note, 'these are not the pixels you are looking for\n');
    const textFile = await open(note);
    check(/not an icon or cursor file/.test(textFile), `a text file is named for what it is (${textFile})`);
    // However short: the first bytes rule an icon file out, or leave it
    // only cut short.
    for (const [bytes, want] of [
      [[0x61, 0x62, 0x63], /not an icon or cursor file/],
      [[0x00, 0x00, 0x03], /not an icon or cursor file/],
      [[0x00, 0x01], /not an icon or cursor file/],
      [[0x00, 0x00, 0x01], /cut short/],
      [[0x00, 0x00, 0x02, 0x00, 0x01], /cut short/],
    ]) {
      const short = path.join(scratch, `short-${bytes.length}-${bytes[2] ?? bytes[1]}.bin`);
      fs.writeFileSync(short, Buffer.from(bytes));
      const said = await open(short);
      check(want.test(said), `a ${bytes.length}-byte file starting ${Buffer.from(bytes).toString('hex')} is named for what it is (${said})`);
    }
  }

  // ---- line, rectangle, selection, copy, cut and paste: the native bytes ----
  await open(subject);
  {
    const script = [
      'select 0',
      'line 5 1 2 13 9',
      'rect 9 3 4 12 11',
      'copy 2 2 6 5',
      'paste 9 10',
      'cut 0 0 4 3',
      'pastenew',
      '',
    ].join('\n');
    const { edited } = native(subject, script);
    await choose(5);
    await tool('line');
    await act(() => drag([1, 2], [13, 9]));
    await choose(9);
    await tool('rectangle');
    await act(() => drag([12, 11], [3, 4]));
    await page.keyboard.press('m');
    await act(() => drag([2, 2], [7, 6]));
    await act(() => page.keyboard.press('Control+c'));
    await act(() => drag([9, 10], [9, 10]));
    await act(() => page.keyboard.press('Control+v'));
    await act(() => drag([0, 0], [3, 2]));
    await act(() => page.keyboard.press('Control+x'));
    await act(() => page.keyboard.press('Control+Shift+v'));
    const steps = await historyNames();
    const bytes = await save();
    check(steps.length === 5 && same(bytes, edited),
      `line, rectangle, paste, cut and paste as a new image give the native bytes, a step each (${steps.join(', ')})`);
    const sizes = await page.$$eval('#images > div', (items) => items.map((d) => `${d.dataset.width}x${d.dataset.height}`));
    check(sizes.join(' ') === '16x16 4x3 13x7', `the cut rectangle pasted as a new image after its source (${sizes.join(' ')})`);
  }

  // ---- the system clipboard, where the browser lets the page use it: a
  // picture copied elsewhere pastes in as a new true-colour image ----
  {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    const written = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(5, 3);
      const g = canvas.getContext('2d');
      g.fillStyle = '#ff8000';
      g.fillRect(0, 0, 5, 3);
      const png = await canvas.convertToBlob({ type: 'image/png' });
      try {
        await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
        return true;
      } catch (error) {
        return String(error);
      }
    });
    if (written === true) {
      const pasted = await act(() => page.keyboard.press('Control+Shift+v'));
      const last = await page.$eval('#images > div.selected', (d) => `${d.dataset.kind} ${d.dataset.width}x${d.dataset.height}`);
      check(last === 'true colour 5x3', `a picture from the system clipboard pastes as a new image (${pasted}; ${last})`);
    } else {
      console.log(`skip the system clipboard: ${written}`);
    }
  }

  // ---- the hotspot marker shows on any colour ----
  await open(path.join(source, 'examples/arrow.cur'));
  {
    const colours = await page.evaluate(() => {
      const grid = document.querySelector('#grid');
      const data = grid.getContext('2d').getImageData(0, 0, grid.width, grid.height).data;
      let black = 0;
      let white = 0;
      for (let p = 0; p < data.length; p += 4) {
        if (data[p + 3] !== 255) continue;
        if (data[p] === 0 && data[p + 1] === 0 && data[p + 2] === 0) ++black;
        if (data[p] === 255 && data[p + 1] === 255 && data[p + 2] === 255) ++white;
      }
      return { black, white };
    });
    check(colours.black > 0 && colours.white > 0, `the hotspot is marked in black and white (${colours.black} and ${colours.white} px)`);
  }

  // ---- true colour: a translucent colour drawn on a 32-bit entry and on a
  // 256-pixel PNG entry, saved, and read back by Pillow. ImageMagick makes
  // the pictures; icotool puts them in the file with the encodings its
  // options name (ImageMagick's own choice for a 256-pixel picture has been
  // a PNG stream in one version and a 32-bit bitmap in the next) ----
  const convert = '/usr/bin/convert';
  const icotool = '/usr/bin/icotool';
  if (fs.existsSync(convert) && fs.existsSync(icotool) && fs.existsSync(python)) {
    const small = path.join(scratch, 'rgba48.png');
    const mid = path.join(scratch, 'rgba32.png');
    const big = path.join(scratch, 'rgba256.png');
    execFileSync(convert, ['-seed', '3', '-size', '48x48', 'plasma:fractal', '(', '-size', '48x48',
      'radial-gradient:white-black', ')', '-alpha', 'off', '-compose', 'copy_opacity', '-composite', small]);
    execFileSync(convert, [small, '-resize', '32x32', mid]);
    execFileSync(convert, ['-seed', '7', '-size', '256x256', 'plasma:fractal', '-alpha', 'set', `PNG32:${big}`]);
    const file = path.join(scratch, 'truecolour.ico');
    execFileSync(icotool, ['-c', '-o', file, '-b', '32', small, '-b', '32', mid, '-r', big]);
    await open(file);
    const original = await save();
    const kinds = await page.$$eval('#images > div', (items) => items.map((d) => `${d.dataset.kind} ${d.dataset.bits} ${d.dataset.width}`));
    await page.fill('#rgba-colour', '#3366cc');
    await page.$eval('#alpha', (input) => {
      input.value = '128';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const swatch = await page.$eval('#swatch', (s) => [getComputedStyle(s).backgroundImage, getComputedStyle(s.firstElementChild).backgroundColor]);
    const labelled = await page.$eval('#alpha', (input) => input.closest('label')?.textContent.trim());
    check(labelled === 'alpha' && /conic-gradient/.test(swatch[0]) && /0\.5/.test(swatch[1]),
      `the colour has an alpha control, shown over a checkerboard (${labelled}; ${swatch[1]})`);
    const steps = [];
    for (const [index, points] of [[0, [[2, 2], [10, 2]]], [2, [[100, 100], [140, 100]]]]) {
      await page.click(`#images > div[data-index="${index}"]`);
      await tool('pencil');
      await act(() => drag(...points));
      steps.push(await historyNames());
    }
    const asked = await page.$eval('#convert', (d) => d.open);
    const after = await page.$$eval('#images > div', (items) => items.map((d) => d.dataset.kind));
    check(!asked && steps[1].join(', ') === 'freehand draw, change kind, freehand draw, change kind' && after.join() === 'true colour,bitmap,true colour',
      `drawing on the 32-bit and PNG entries (${kinds.join('; ')}) changes each unasked, one step, then draws (${steps[1].join(', ')})`);
    const drawn = await save();
    const savedFile = path.join(scratch, 'truecolour-drawn.ico');
    fs.writeFileSync(savedFile, drawn);
    const pillow = spawnSync(python, ['-c', `
import sys
from PIL import Image
ico = Image.open(sys.argv[1])
data = open(sys.argv[1], 'rb').read()
out = []
for i, (size, x, y) in enumerate([((48, 48), 5, 2), ((256, 256), 120, 100)]):
    im = ico.ico.getimage(size).convert('RGBA')
    out.append('%s %s' % (size[0], im.getpixel((x, y))))
count = int.from_bytes(data[4:6], 'little')
for i in range(count):
    at = int.from_bytes(data[6 + 16 * i + 12:6 + 16 * i + 16], 'little')
    out.append('png' if data[at:at + 4] == b'\\x89PNG' else 'bitmap')
print('; '.join(out))
`, savedFile], { encoding: 'utf8' });
    const read = pillow.stdout.trim();
    check(read === '48 (51, 102, 204, 128); 256 (51, 102, 204, 128); bitmap; bitmap; png',
      `Pillow reads the translucent colour from the 32-bit entry and the PNG entry saved as PNG again (${read || pillow.stderr})`);
    // The untouched 32-pixel entry is saved byte for byte.
    const block = (bytes, i) => {
      const size = bytes.readUInt32LE(6 + 16 * i + 8);
      const at = bytes.readUInt32LE(6 + 16 * i + 12);
      return bytes.subarray(at, at + size);
    };
    check(same(block(drawn, 1), block(original, 1)), 'the untouched entry is saved byte for byte');
    for (let i = 0; i < 4; ++i) await act(() => page.keyboard.press('Control+z'));
    check(same(await save(), original), 'undo gives back the bytes of the original download');

    // With the question on, a kept image changed into a palette image
    // leaves the pencil drawing its first entry, not erasing.
    await page.check('#ask-kind');
    await page.click('#images > div[data-index="0"]');
    await tool('pencil');
    await page.mouse.click(...(await pixel(1, 1)));
    await page.fill('#convert-colours', '16');
    await act(() => page.click('#convert button[value=palette]'));
    const drawing = await page.textContent('#drawing');
    check(drawing === 'drawing: entry 0', `after a change into a palette image the pencil draws an entry (${drawing})`);
    await act(() => page.keyboard.press('Control+z'));
    await page.uncheck('#ask-kind');

    // A new true-colour image, drawn on with the same colour.
    await page.fill('#new-width', '256');
    await page.fill('#new-height', '256');
    await page.check('#new-rgba');
    await act(() => page.click('[data-action=new-image]'));
    await page.uncheck('#new-rgba');
    await tool('pencil');
    await act(() => drag([3, 3], [3, 3]));
    const fresh = await page.$eval('#images > div.selected', (d) => `${d.dataset.kind} ${d.dataset.width}x${d.dataset.height} ${d.dataset.bits}`);
    const rgbaAt = await page.evaluate(() => document.querySelector('#info').textContent);
    check(fresh === 'true colour 256x256 32' && (await historyNames()).slice(0, 2).join(', ') === 'freehand draw, add',
      `a new true-colour image of 256 pixels, drawn on (${fresh}; ${rgbaAt})`);
    for (let i = 0; i < 2; ++i) await act(() => page.keyboard.press('Control+z'));

    // A 300 x 300 PNG picture dropped on the page: a new 256 x 256 image.
    const picture = path.join(scratch, 'picture300.png');
    execFileSync(convert, ['-size', '300x300', 'gradient:red-blue', '-alpha', 'set', picture]);
    const before = await page.$$eval('#images > div', (items) => items.length);
    const dropped = await act(() =>
      page.evaluate((bytes) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(bytes)], 'picture300.png', { type: 'image/png' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      }, [...fs.readFileSync(picture)]),
    );
    const added = await page.$$eval('#images > div', (items) => items.map((d) => `${d.dataset.kind} ${d.dataset.width}x${d.dataset.height}`));
    check(added.length === before + 1 && added[before] === 'true colour 256x256' && (await historyNames())[0] === 'add',
      `a dropped 300 x 300 PNG is added as a 256 x 256 image (${dropped})`);
  }

  // ---- screenshots at 800, 1024, 1280 and 1920: a line and a rectangle
  // drawn, a selection made, one step undone ----
  await open(subject);
  await choose(17);
  await tool('line');
  await act(() => drag([1, 14], [14, 3]));
  await choose(255);
  await tool('rectangle');
  await act(() => drag([3, 3], [10, 9]));
  await act(() => page.click('[data-action=rotate-1]'));
  await act(() => page.keyboard.press('Control+z'));
  await page.keyboard.press('m');
  await act(() => drag([5, 6], [12, 12]));
  for (const [width, height] of [[800, 600], [1024, 768], [1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    const shot = path.join(shots, `screenshot-${width}.png`);
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  }
});
