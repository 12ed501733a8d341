// Browser test of animated cursors in the page: an .ani file opens with its
// frames listed, plays at its rates, a frame's image is edited in the
// editor, and "Save animation" writes the file back with every frame that
// was not edited byte for byte (an untouched file comes back whole). A
// damaged file leaves the open document as it was. Headless system
// Chromium driven by playwright-core, as page.test.mjs (same environment).
// Exit status 0 passed, 1 failed, 77 skipped.
import fs from 'node:fs';
import path from 'node:path';

import { openPage, run, setUp } from './harness.mjs';

const env = await setUp({ scratchPrefix: 'iconlib-web-ani-', built: 'animation.js', builtWhat: 'web build with animations' });
const { source, scratch, check } = env;

// ---- animated cursors built chunk by chunk ----

function chunk(id, data) {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(data.length, 4);
  return Buffer.concat([head, data, Buffer.alloc(data.length % 2)]);
}
const list = (id, type, chunks) => chunk(id, Buffer.concat([Buffer.from(type, 'latin1'), ...chunks]));
const numbers = (values) => {
  const b = Buffer.alloc(4 * values.length);
  values.forEach((v, i) => b.writeUInt32LE(v, 4 * i));
  return b;
};

// Three frames (a 1-bit cursor, a 4-bit icon, a 32-bit icon), four steps
// forwards and back, each with its own time, a title and an author; the
// chunks in the usual order, so an untouched save gives the same bytes.
const frames = [
  fs.readFileSync(path.join(source, 'examples/arrow.cur')),
  fs.readFileSync(path.join(source, 'examples/grey16.ico')),
  fs.readFileSync(path.join(source, 'tests/data/picture/im_32.ico')),
];
const steps = [0, 1, 2, 1];
const rates = [3, 6, 9, 12];
const file = list('RIFF', 'ACON', [
  list('LIST', 'INFO', [chunk('INAM', Buffer.from('Spin\0')), chunk('IART', Buffer.from('iconlib\0'))]),
  chunk('anih', numbers([36, frames.length, steps.length, 0, 0, 0, 0, 6, 3])),
  chunk('rate', numbers(rates)),
  chunk('seq ', numbers(steps)),
  list('LIST', 'fram', frames.map((f) => chunk('icon', f))),
]);
const aniPath = path.join(scratch, 'spin.ani');
fs.writeFileSync(aniPath, file);
const damagedPath = path.join(scratch, 'damaged.ani');
{
  const bad = Buffer.from(file);
  bad.writeUInt32LE(99, file.indexOf('anih') + 12); // 99 frames in a file of 3
  fs.writeFileSync(damagedPath, bad);
}

// The icon chunks of an animated cursor's fram list, as byte strings.
function iconChunks(bytes) {
  const out = [];
  const fram = bytes.indexOf('fram');
  const end = fram - 8 + 8 + bytes.readUInt32LE(fram - 4);
  for (let at = fram + 4; at + 8 <= end; ) {
    const size = bytes.readUInt32LE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === 'icon') out.push(bytes.subarray(at + 8, at + 8 + size));
    at += 8 + size + (size % 2);
  }
  return out;
}

const session = await openPage(env);
const { page, act } = session;
page.on('dialog', (dialog) => dialog.accept());
const open = (name) => act(() => page.setInputFiles('input#open', name));
async function saveAnimation() {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-ani=save]')]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

await run(env, session, async () => {

  // ---- opening: the frames listed, the first in the editor ----
  const opened = await open(aniPath);
  check(opened === 'spin.ani: ok, 3 frames, 4 steps', `the animation opens (${opened})`);
  const listed = await page.$$eval('#ani-frames button', (b) => b.map((x) => x.textContent));
  check(listed.join('|') === 'frame 0|frame 1|frame 2', `its frames are listed (${listed.join('|')})`);
  const docname = await page.textContent('#docname');
  check(docname === 'spin-frame-0.cur', `the first frame is in the editor (${docname})`);

  // ---- an untouched save gives the file back whole ----
  const untouched = await saveAnimation();
  check(untouched.name === 'spin.ani', `the download keeps the file's name (${untouched.name})`);
  check(Buffer.compare(untouched.bytes, file) === 0, `an untouched save is the same file (${untouched.bytes.length} of ${file.length} bytes)`);

  // ---- playing: every step in turn, each for its time ----
  await page.click('[data-ani=play]');
  const seen = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const player = document.querySelector('#ani-player');
        const order = [];
        const start = performance.now();
        const observer = new MutationObserver(() => {
          order.push({ step: Number(player.dataset.step), frame: Number(player.dataset.frame), at: performance.now() - start });
          if (order.length >= 6) {
            observer.disconnect();
            resolve(order);
          }
        });
        observer.observe(player, { attributes: true, attributeFilter: ['data-step'] });
      }),
  );
  await page.click('[data-ani=play]');
  const order = seen.map((s) => s.step);
  const shown = seen.map((s) => s.frame);
  check(
    order.every((s, i) => i === 0 || s === (order[i - 1] + 1) % 4),
    `the steps play in order, looping (${order.join(',')})`,
  );
  check(shown.every((f, i) => f === steps[order[i]]), `each step shows its frame (${shown.join(',')})`);
  // Step s is shown for rates[s] jiffies: the time from one step to the next.
  const gaps = seen.slice(1).map((s, i) => ({ ms: s.at - seen[i].at, want: (rates[seen[i].step] * 1000) / 60 }));
  check(
    gaps.every((g) => g.ms >= g.want - 8 && g.ms <= g.want + 400),
    `each step lasts its time (${gaps.map((g) => `${Math.round(g.ms)}/${Math.round(g.want)}`).join(' ')} ms)`,
  );

  // ---- editing frame 0 (the arrow), saving: the others byte for byte ----
  const other = await act(() => page.click('#ani-frames button[data-frame="1"]'));
  check(other === 'spin.ani: editing frame 1', `another frame opens in the editor (${other})`);
  const editing = await act(() => page.click('#ani-frames button[data-frame="0"]'));
  check(editing === 'spin.ani: editing frame 0', `the first frame opens again (${editing})`);
  const turned = await act(() => page.click('[data-action=rotate-1]'));
  check(turned.endsWith(': ok'), `the frame's image is turned in the editor (${turned})`);
  // Going to another frame gives the edited one back to the animation.
  await act(() => page.click('#ani-frames button[data-frame="2"]'));
  const info = await page.textContent('#ani-name');
  check(info.includes('edited: 0'), `the panel says which frame was edited (${info})`);
  const edited = await saveAnimation();
  const before = iconChunks(file);
  const after = iconChunks(edited.bytes);
  check(after.length === 3, `the saved animation has its three frames (${after.length})`);
  check(
    Buffer.compare(after[1], before[1]) === 0 && Buffer.compare(after[2], before[2]) === 0,
    'the frames not edited are saved byte for byte',
  );
  check(after[0] && Buffer.compare(after[0], before[0]) !== 0, 'the edited frame is saved changed');
  // Everything but the fram list (INFO, header, rates, sequence) as it was.
  const head = (b) => b.subarray(12, b.indexOf('fram') - 8);
  check(Buffer.compare(head(edited.bytes), head(file)) === 0, 'the title, author, header, rates and sequence are kept');

  // ---- a damaged file: the open document stays ----
  const damaged = await open(damagedPath);
  check(
    damaged === 'damaged.ani: damaged, or not an animated cursor; the open document is unchanged',
    `a damaged animation is refused (${damaged})`,
  );
  const still = await page.textContent('#docname');
  check(still === 'spin-frame-2.ico', `the frame stays open in the editor (${still})`);

  // ---- a plain icon file leaves the animation ----
  await open(path.join(source, 'examples/grey16.ico'));
  check(await page.$eval('#animation', (box) => box.hidden), 'opening an icon file puts the animation away');

});
