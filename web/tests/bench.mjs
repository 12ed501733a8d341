// Figures for bench/README.md: the page in headless Chromium against the
// same work done natively, in one run.
//
//   node web/tests/bench.mjs BUILD_WEB_DIR ICONMAKER ICONLIB_BENCH
//
// 1. Opening the largest file a document holds (126 images of 255 x 255, made
//    by iconmaker) until every thumbnail is drawn: from the file input's
//    change event to the first animation frame after the status line reports
//    the load.
// 2. A 4-connected fill of a 255 x 255 image of one colour (every pixel
//    changes), each fill recording its undo step: the library call in the
//    page's WebAssembly, the same call natively (iconlib_bench's
//    BM_FloodOneColour4/255), and the whole click in the page (the call plus
//    drawing the canvas, the thumbnail and the history).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

import { act, launch, serve } from './harness.mjs';

const [webDir, iconmaker, nativeBench] = process.argv.slice(2);
const RUNS = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'iconlib-web-bench-'));
const worst = path.join(scratch, 'worst.ico');
const IMAGES = 126;
const answers = [];
for (let i = 0; i < IMAGES; ++i) answers.push('255', '255', '#256', i + 1 < IMAGES ? 'y' : 'n');
answers.push(worst);
execFileSync(iconmaker, { input: answers.join('\n') + '\n' });

const { server, origin } = await serve(webDir);
const browser = await launch(chromium, process.env.CHROMIUM ?? '/usr/bin/chromium');
const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
await page.goto(origin + '/');
await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('ready'));

// Times from an event on a target to the frame after the next status.
await page.evaluate(() => {
  window.timing = { start: 0, took: [] };
  const line = document.querySelector('#status');
  new MutationObserver(() => {
    const start = window.timing.start;
    if (!start) return;
    window.timing.start = 0;
    requestAnimationFrame(() => window.timing.took.push(performance.now() - start));
  }).observe(line, { attributes: true, attributeFilter: ['data-count'] });
  const mark = () => (window.timing.start = performance.now());
  document.querySelector('#open').addEventListener('change', mark, { capture: true });
  document.querySelector('#canvas').addEventListener('pointerdown', mark, { capture: true });
});
const took = async (count) => {
  await page.waitForFunction((n) => window.timing.took.length >= n, count);
  return page.evaluate(() => window.timing.took.at(-1));
};

const opens = [];
for (let i = 0; i < RUNS; ++i) {
  await act(page, () => page.setInputFiles('#open', worst));
  opens.push(await took(opens.length + 1));
}
const thumbnails = await page.$$eval('#images > div canvas', (all) => all.length);

// The whole click: fill tool on image 0, alternating two palette entries.
await page.click('#images > div[data-index="0"]');
await page.click('[data-tool=fill4]');
const box = await page.locator('#canvas').boundingBox();
const clicks = [];
for (let i = 0; i < RUNS; ++i) {
  await page.click(`#palette > [data-index="${1 + (i % 2)}"]`);
  await act(page, () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2));
  clicks.push(await took(RUNS + clicks.length + 1));
}

// The library call alone, in a model of its own in the same page.
const FILLS = 200;
const call = await page.evaluate(async (fills) => {
  const model = await window.iconEditor.loadModel();
  model.newDocument(1, 'bench.ico');
  model.call('new_image', model.doc, 0, 255, 255, 2);
  const image = model.image(0);
  const times = [];
  for (let round = 0; round < 5; ++round) {
    const start = performance.now();
    for (let i = 0; i < fills; ++i) model.call('flood', model.doc, image, 127, 127, i % 2, 0);
    times.push((performance.now() - start) / fills);
  }
  return times.sort((a, b) => a - b)[2];
}, FILLS);

await browser.close();
server.close();

const native = JSON.parse(
  execFileSync(nativeBench, [
    '--benchmark_filter=BM_FloodOneColour4/255$',
    '--benchmark_format=json',
    '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true',
  ]),
);
const nativeMedian = native.benchmarks.find((b) => b.aggregate_name === 'median');
const nativeMs = nativeMedian.real_time / (nativeMedian.time_unit === 'ns' ? 1e6 : nativeMedian.time_unit === 'us' ? 1e3 : 1);

const ms = (v) => v.toFixed(2) + ' ms';
console.log(`open ${IMAGES} images of 255 x 255, every thumbnail drawn (${thumbnails}): median ${ms(median(opens))} of ${RUNS} (${opens.map((v) => v.toFixed(1)).join(' ')})`);
console.log(`fill 4-connected 255 x 255, library call in the page: ${ms(call)}`);
console.log(`fill 4-connected 255 x 255, library call natively:    ${ms(nativeMs)}`);
console.log(`  page / native: ${(call / nativeMs).toFixed(2)}`);
console.log(`fill 4-connected 255 x 255, whole click in the page (call and redraw): median ${ms(median(clicks))} of ${RUNS}`);
fs.rmSync(scratch, { recursive: true, force: true });
