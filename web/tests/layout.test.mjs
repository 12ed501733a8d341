// Browser test of the page's layout and of how it starts: at 800 x 600,
// 1024 x 768, 1280 x 800 and 1920 x 1080 nothing is cut off or out of the
// window, no scrolling area lies inside another, and (from 1024 on) the
// image list, the canvas, the colour and palette and the history each show
// whole; at 800 the image list is a strip of thumbnails. Then the page
// opened from disk (file://) loads the library and saves what the native
// calls save, a page whose library is refused says so with every control
// disabled, and a browser that runs no script at all gets a note.
// Headless system Chromium driven by playwright-core, as page.test.mjs
// (same environment). Exit status 0 passed, 1 failed, 77 skipped.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { act, openPage, run, setUp } from './harness.mjs';

const env = await setUp({ scratchPrefix: 'iconlib-web-layout-', reference: true });
const { source, webDir, scratch, check, reference } = env;

const subject = path.join(source, 'tests/data/peers/im_8.ico'); // 16 x 16 and 13 x 7, 256 colours
const grey = path.join(source, 'examples/grey16.ico');
const ready = (page) =>
  page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('ready'));

// What the window shows: each box is [left, top, right, bottom].
function measure() {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  };
  const shown = (element) => element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
  const scrolls = (element) => {
    const style = getComputedStyle(element);
    const y = /auto|scroll/.test(style.overflowY) && element.scrollHeight > element.clientHeight + 1;
    const x = /auto|scroll/.test(style.overflowX) && element.scrollWidth > element.clientWidth + 1;
    return x || y;
  };
  const name = (element) =>
    element.id ? `#${element.id}` : `${element.tagName.toLowerCase()}${element.className ? '.' + element.className : ''}` +
      (element.dataset.action || element.dataset.tool ? `[${element.dataset.action ?? element.dataset.tool}]` : '');
  const all = [...document.body.querySelectorAll('*')].filter(shown);
  // Scrolling areas that scroll now, and those inside another.
  const scrollers = all.filter(scrolls);
  const nested = scrollers.filter((s) => scrollers.some((t) => t !== s && t.contains(s))).map(name);
  // Boxes cut off: outside the window while in no scrolling area, or
  // outside an ancestor that clips without scrolling.
  const cut = [];
  for (const element of all) {
    if (element.closest('dialog')) continue;
    const [l, t, r, b] = box(element);
    if (r - l === 0 && b - t === 0) continue;
    let inScroller = false;
    for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (/auto|scroll/.test(style.overflowX + style.overflowY)) {
        inScroller = true;
        break;
      }
      if (/hidden|clip/.test(style.overflowX + style.overflowY)) {
        const [ul, ut, ur, ub] = box(up);
        if (l < ul - 0.5 || t < ut - 0.5 || r > ur + 0.5 || b > ub + 0.5) cut.push(`${name(element)} outside ${name(up)}`);
      }
    }
    if (!inScroller && (l < -0.5 || t < -0.5 || r > innerWidth + 0.5 || b > innerHeight + 0.5))
      cut.push(`${name(element)} at ${[l, t, r, b].map(Math.round)}`);
  }
  // Every control is in the window, or in a scrolling area that is.
  const controls = all.filter((e) => e.matches('button, input, select, label'));
  const unreachable = controls
    .filter((e) => {
      const area = e.parentElement.closest('#side, #images, #viewport, #history-body, #ani-frames');
      const [l, t, r, b] = box(area ?? e);
      return l < -0.5 || t < -0.5 || r > innerWidth + 0.5 || b > innerHeight + 0.5;
    })
    .map(name);
  const whole = (selector) => {
    const element = document.querySelector(selector);
    if (!element || !shown(element)) return null;
    const [l, t, r, b] = box(element);
    const inside = l >= -0.5 && t >= -0.5 && r <= innerWidth + 0.5 && b <= innerHeight + 0.5;
    return { inside, width: r - l, height: b - t, top: t };
  };
  const strip = [...document.querySelectorAll('#images > div')].map(box);
  const list = box(document.querySelector('#images'));
  const thumbnailsWhole = strip.filter(([l, t, r, b]) => l >= list[0] - 0.5 && r <= list[2] + 0.5 && t >= list[1] - 0.5 && b <= list[3] + 0.5).length;
  return {
    page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight, innerWidth, innerHeight],
    scrollers: scrollers.map(name),
    nested,
    cut,
    unreachable,
    panels: {
      images: whole('#images'),
      viewport: whole('#viewport'),
      palette: whole('#palette'),
      colour: whole('#truecolour'),
      history: whole('#history-body'),
    },
    thumbnails: strip.length,
    thumbnailsWhole,
    oneRow: strip.every(([, t]) => Math.abs(t - strip[0][1]) < 1),
  };
}

const session = await openPage(env);
const { page, browser } = session;
page.on('dialog', (dialog) => dialog.accept());

await run(env, session, async () => {
  // A document with more images than the list shows and a history longer
  // than its panel: the 16 x 16 image of 256 colours (the largest palette)
  // duplicated, then selected.
  await session.act(() => page.setInputFiles('input#open', subject));
  for (let i = 0; i < 14; ++i) await session.act(() => page.click('[data-action=duplicate]'));
  await page.click('#images > div[data-index="0"]');

  for (const [width, height] of [[800, 600], [1024, 768], [1280, 800], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(50);
    const seen = await page.evaluate(measure);
    const at = `${width} x ${height}`;
    check(seen.page[0] <= seen.page[2] && seen.page[1] <= seen.page[3], `${at}: the page itself does not scroll (${seen.page.join(' ')})`);
    check(seen.cut.length === 0, `${at}: nothing is cut off${seen.cut.length ? ': ' + seen.cut.slice(0, 8).join('; ') : ''}`);
    check(seen.unreachable.length === 0, `${at}: every control is in the window or in a scrolling area in it${seen.unreachable.length ? ': ' + seen.unreachable.join(', ') : ''}`);
    check(seen.nested.length === 0, `${at}: no scrolling area inside another (scrolling: ${seen.scrollers.join(', ')})`);
    const { images, viewport, palette, colour, history } = seen.panels;
    check(viewport?.inside && viewport.width >= 300 && viewport.height >= 300, `${at}: the canvas area shows (${JSON.stringify(viewport)})`);
    if (width >= 1024) {
      // The list, the colour and palette and the history each in view
      // whole, none in a scrolling column: only the list, the history and
      // the canvas area scroll, each by itself.
      const alone = seen.scrollers.every((s) => ['#images', '#history-body', '#viewport'].includes(s));
      check(alone, `${at}: only the image list, the history and the canvas area scroll (${seen.scrollers.join(', ')})`);
      check(images?.inside && images.height >= 3 * 60 && seen.thumbnailsWhole >= 3,
        `${at}: the image list shows, ${seen.thumbnailsWhole} of ${seen.thumbnails} thumbnails whole (${JSON.stringify(images)})`);
      check(palette?.inside && colour?.inside && palette.height >= 150, `${at}: the colour and the 256-entry palette show whole (${JSON.stringify(palette)})`);
      check(history?.inside && history.height >= 80, `${at}: the history shows, ${Math.round(history?.height)} px of it (${JSON.stringify(history)})`);
    } else {
      // A strip of thumbnails side by side, several of them whole.
      check(images?.inside && seen.oneRow && seen.thumbnailsWhole >= 5,
        `${at}: the image list is a strip, ${seen.thumbnailsWhole} of ${seen.thumbnails} thumbnails whole (${JSON.stringify(images)})`);
    }
  }

  // An animated cursor's frames above the list: still nothing cut off and
  // the frame's image listed whole (three frames, the steps in order).
  {
    const chunk = (id, data) => {
      const head = Buffer.alloc(8);
      head.write(id, 0, 'latin1');
      head.writeUInt32LE(data.length, 4);
      return Buffer.concat([head, data, Buffer.alloc(data.length % 2)]);
    };
    const list = (id, type, chunks) => chunk(id, Buffer.concat([Buffer.from(type, 'latin1'), ...chunks]));
    const words = (values) => Buffer.from(new Uint32Array(values).buffer);
    const frames = ['examples/arrow.cur', 'examples/grey16.ico', 'tests/data/picture/im_32.ico'].map((f) => fs.readFileSync(path.join(source, f)));
    const ani = path.join(scratch, 'spin.ani');
    fs.writeFileSync(ani, list('RIFF', 'ACON', [
      chunk('anih', words([36, 3, 3, 0, 0, 0, 0, 6, 3])),
      list('LIST', 'fram', frames.map((f) => chunk('icon', f))),
    ]));
    const opened = await session.act(() => page.setInputFiles('input#open', ani));
    for (const [width, height] of [[800, 600], [1024, 768]]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(50);
      const seen = await page.evaluate(measure);
      const at = `${width} x ${height} with ${opened}`;
      check(seen.cut.length === 0 && seen.unreachable.length === 0 && seen.nested.length === 0 && seen.thumbnailsWhole === 1,
        `${at}: nothing cut off, no nested scrolling, the frame's image listed whole${seen.cut.length ? ': ' + seen.cut.slice(0, 8).join('; ') : ''} (scrolling: ${seen.scrollers.join(', ')})`);
    }
    await session.act(() => page.setInputFiles('input#open', subject));
  }

  // A panel folds away and its room goes to the others: the colour panel
  // folded, the history grows.
  {
    await page.setViewportSize({ width: 1024, height: 768 });
    const height = () => page.$eval('#history-body', (e) => e.getBoundingClientRect().height);
    const before = await height();
    await page.click('#colour-panel button.fold');
    const folded = await page.$eval('#colour-body', (e) => e.hidden);
    const after = await height();
    await page.click('#colour-panel button.fold');
    const back = await page.$eval('#palette', (e) => e.getBoundingClientRect().height);
    check(folded && after > before + 150 && back > 0, `a folded panel gives its room to the history (${Math.round(before)} to ${Math.round(after)} px)`);
  }

  // ---- opened from disk: the library loads, a file opens and saves as
  // the native calls save it ----
  {
    const plain = path.join(scratch, 'grey16-plain.ico');
    execFileSync(reference, ['edit', grey, '/dev/null', path.join(scratch, 'grey16-unused.ico'), plain]);
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1024, height: 768 } });
    const disk = await context.newPage();
    const problems = [];
    disk.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
    disk.on('pageerror', (error) => problems.push(error.message));
    const url = pathToFileURL(path.join(webDir, 'index.html')).href;
    await disk.goto(url);
    await ready(disk);
    const opened = await act(disk, () => disk.setInputFiles('input#open', grey));
    const [download] = await Promise.all([disk.waitForEvent('download'), disk.click('[data-action=save]')]);
    const saved = fs.readFileSync(await download.path());
    check(opened.startsWith('grey16.ico: ok') && Buffer.compare(saved, fs.readFileSync(plain)) === 0,
      `opened from disk (${url}), the page opens a file and saves the native bytes (${opened})`);
    check(problems.length === 0, `opened from disk, no page or console error${problems.length ? ': ' + problems.join('; ') : ''}`);
    await context.close();
  }

  // ---- the library refused: the page says so, every control disabled ----
  {
    const context = await browser.newContext();
    const refused = await context.newPage();
    await refused.route('**/iconlib.js', (route) => route.abort());
    await refused.goto(session.origin + '/');
    await refused.waitForFunction(() => document.body.classList.contains('failed'));
    const seen = await refused.evaluate(() => ({
      status: document.querySelector('#status').textContent,
      disabled: [...document.querySelectorAll('button, input, select')].filter((e) => !e.closest('dialog')).every((e) => e.matches(':disabled')),
      grey: getComputedStyle(document.querySelector('[data-action=save]')).color,
    }));
    check(/^the library could not be loaded: iconlib\.js was not loaded/.test(seen.status) && seen.disabled && seen.grey === 'rgb(153, 153, 153)',
      `a refused library is named, every control disabled and grey (${seen.status}; ${seen.grey})`);
    await context.close();
  }

  // ---- no script at all: a note says why after a moment ----
  {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const still = await context.newPage();
    await still.goto(session.origin + '/');
    await still.locator('#no-script').waitFor({ state: 'visible', timeout: 10000 });
    const text = await still.textContent('#no-script');
    const disabled = await still.$eval('#controls', (f) => f.disabled);
    check(/scripts have not run/.test(text) && disabled, `a page whose scripts do not run says so (${text.trim().split('\n')[0]})`);
    await context.close();
  }
});
