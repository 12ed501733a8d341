// Browser test of the animated PNG that `iconconv convert --to apng` writes:
// headless Chromium decodes it as an animation (ImageDecoder: the frame
// count and each frame's duration are the animated cursor's steps) with
// every frame the picture of the step's frame, and an <img> of it draws the
// first frame on a canvas. The expected pictures are the frames that
// `iconconv extract` writes, drawn the same way.
//
//   ICONLIB_ICONCONV=... ICONLIB_SOURCE_DIR=... [ICONLIB_WEB_SCRATCH=...] [CHROMIUM=...]
//   node web/tests/apng.test.mjs
//
// Exit status 0 passed, 1 failed, 77 skipped (no iconconv, chromium or
// playwright-core).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, serve, watch } from './harness.mjs';

const source = process.env.ICONLIB_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const iconconv = process.env.ICONLIB_ICONCONV;
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const skip = (why) => {
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
};
if (!iconconv || !fs.existsSync(iconconv)) skip('no iconconv program (ICONLIB_ICONCONV)');
if (!fs.existsSync(chromiumPath)) skip(`no chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed (npm ci in web/)');
}
const scratch = process.env.ICONLIB_WEB_SCRATCH ?? fs.mkdtempSync('/tmp/iconlib-web-apng-');
fs.rmSync(scratch, { recursive: true, force: true });
fs.mkdirSync(scratch, { recursive: true });

let failures = 0;
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) ++failures;
};

// An animated cursor of two frames in three steps (the arrow cursor and the
// 16-pixel image of the logo icon), its preview at 16 pixels, and its
// frames as plain pictures.
const run = (...args) => execFileSync(iconconv, args, { cwd: scratch, stdio: ['ignore', 'pipe', 'inherit'] });
run('create', '--ani', '--rate', '6,12,30', '--sequence', '0,1,0', '-o', 'spin.ani',
  path.join(source, 'examples/arrow.cur'), path.join(source, 'examples/logo.ico'));
run('convert', '--size', '16', 'spin.ani', 'spin.png');
fs.mkdirSync(path.join(scratch, 'frames'));
run('extract', '-o', 'frames', 'spin.ani');
const expected = ['frames/spin-0-0-16x16.png', 'frames/spin-1-0-16x16.png', 'frames/spin-0-0-16x16.png'];
for (const name of expected) check(fs.existsSync(path.join(scratch, name)), `extract wrote ${name}`);
fs.writeFileSync(path.join(scratch, 'index.html'), '<!doctype html><title>apng</title><link rel="icon" href="data:,">\n');

const { server, origin } = await serve(scratch);
const browser = await launch(chromium, chromiumPath);
try {
  const page = await browser.newPage();
  const problems = watch(page, origin);
  await page.goto(origin + '/');
  const result = await page.evaluate(async (expectedNames) => {
    // The pixels of anything a canvas draws, as an array.
    const pixels = (drawable, width, height) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(drawable, 0, 0);
      return Array.from(context.getImageData(0, 0, width, height).data);
    };
    const bytes = async (name) => (await fetch(name)).arrayBuffer();
    const picture = async (name) => {
      const image = new Image();
      image.src = name;
      await image.decode();
      return { width: image.naturalWidth, height: image.naturalHeight, pixels: pixels(image, image.naturalWidth, image.naturalHeight) };
    };
    const out = { supported: typeof ImageDecoder === 'function' };
    out.expected = [];
    for (const name of expectedNames) out.expected.push((await picture(name)).pixels);
    out.img = await picture('spin.png');
    if (out.supported) {
      const decoder = new ImageDecoder({ data: await bytes('spin.png'), type: 'image/png' });
      await decoder.tracks.ready;
      const track = decoder.tracks.selectedTrack;
      out.animated = track.animated;
      out.frameCount = track.frameCount;
      out.frames = [];
      for (let k = 0; k < track.frameCount; ++k) {
        const { image } = await decoder.decode({ frameIndex: k });
        out.frames.push({ duration: image.duration, width: image.displayWidth, height: image.displayHeight, pixels: pixels(image, image.displayWidth, image.displayHeight) });
        image.close();
      }
      decoder.close();
    }
    return out;
  }, expected);

  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  check(result.img.width === 16 && result.img.height === 16, `the <img> is 16 x 16 (${result.img.width} x ${result.img.height})`);
  check(same(result.img.pixels, result.expected[0]), 'the <img> draws the first step\'s frame');
  check(result.supported, 'ImageDecoder is there to play the animation');
  if (result.supported) {
    check(result.animated === true, 'Chromium decodes an animation');
    check(result.frameCount === 3, `three frames, one per step (${result.frameCount})`);
    const durations = (result.frames ?? []).map((f) => f.duration);
    check(same(durations, [100000, 200000, 500000]), `the steps' times in microseconds (${durations})`);
    (result.frames ?? []).forEach((frame, k) => {
      check(frame.width === 16 && frame.height === 16, `frame ${k} is 16 x 16`);
      check(same(frame.pixels, result.expected[k]), `frame ${k} is the picture of step ${k}'s frame`);
    });
  }
  check(problems.length === 0, `no page error, console error or request to another origin${problems.length ? ': ' + problems.join('; ') : ''}`);
} catch (error) {
  check(false, `the run ended early: ${error.stack ?? error}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
