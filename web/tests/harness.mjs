// What the page's test and benchmark share: a static server of their own on
// 127.0.0.1 and the system Chromium, headless, with nothing it may fetch or
// update by itself.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ico': 'image/x-icon',
  '.png': 'image/png',
};

// Serves the files of dir (nothing outside it); gives the server and its origin.
export async function serve(dir) {
  const root = path.resolve(dir);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
    });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export const CHROMIUM_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launch(chromium, executablePath) {
  const args = [...CHROMIUM_FLAGS];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}

// Collects every page error, console error and request to another origin.
export function watch(page, origin) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    if (new URL(request.url()).origin !== origin)
      problems.push(`request to another origin: ${request.url()}`);
  });
  return problems;
}

// Runs fn and waits until the status line shows its next result.
export async function act(page, fn) {
  const before = Number(await page.getAttribute('#status', 'data-count'));
  await fn();
  await page.waitForFunction(
    (count) => Number(document.querySelector('#status').dataset.count) > count,
    before,
  );
  return page.textContent('#status');
}

// What every browser test starts with: its settings from the environment
// (ICONLIB_SOURCE_DIR, ICONLIB_WEB_DIR, ICONLIB_WEB_REFERENCE when the test
// compares with the native calls, ICONLIB_WEB_SCRATCH, CHROMIUM), a skip
// (exit status 77) when something it needs is missing, an empty scratch
// directory, and check(), which reports one result and counts the failures.
// built names the file of the web build the test needs.
export async function setUp({ scratchPrefix, built = 'index.html', builtWhat = 'web build', reference = false }) {
  const source = process.env.ICONLIB_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  const webDir = process.env.ICONLIB_WEB_DIR ?? path.join(source, 'build-web/web');
  const referencePath = process.env.ICONLIB_WEB_REFERENCE;
  const scratch = process.env.ICONLIB_WEB_SCRATCH ?? fs.mkdtempSync(`/tmp/${scratchPrefix}`);
  const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
  const skip = (why) => {
    console.log(`SKIPPED: ${why}`);
    process.exit(77);
  };
  if (!fs.existsSync(path.join(webDir, built)) || !fs.existsSync(path.join(webDir, 'iconlib.js')))
    skip(`no ${builtWhat} in ${webDir} (cmake --workflow --preset web)`);
  if (!fs.existsSync(chromiumPath)) skip(`no chromium at ${chromiumPath}`);
  if (reference && (!referencePath || !fs.existsSync(referencePath))) skip('no web_reference program');
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    skip('playwright-core is not installed (npm ci in web/)');
  }
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });

  let failures = 0;
  const check = (ok, what) => {
    if (ok) console.log(`ok   ${what}`);
    else {
      console.log(`FAIL ${what}`);
      ++failures;
    }
  };
  return { source, webDir, reference: referencePath, scratch, chromiumPath, chromium, check, failures: () => failures };
}

// Serves the page and opens it in a browser of the test's own, in a context
// that takes downloads, at 1280 x 860. prepare(context), when given, runs
// before the page is made (for init scripts). problems collects what watch()
// finds; act is act() on this page.
export async function openPage(env, prepare) {
  const { server, origin } = await serve(env.webDir);
  const browser = await launch(env.chromium, env.chromiumPath);
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 860 } });
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const problems = watch(page, origin);
  return { server, origin, browser, context, page, problems, act: (fn) => act(page, fn) };
}

// Loads the page, waits until it is ready and runs the test's body; a body
// that throws is one failure. Then checks that the page had no problems,
// closes the browser and the server and exits with 0 (passed) or 1 (failed).
export async function run(env, session, body) {
  const { check } = env;
  const { page, origin, problems, browser, server } = session;
  try {
    await page.goto(origin + '/');
    await page.waitForFunction(() => document.querySelector('#status').textContent.startsWith('ready'));
    await body();
  } catch (error) {
    check(false, `the run ended early: ${error.stack ?? error}`);
  } finally {
    check(problems.length === 0, `no page error, console error or request to another origin${problems.length ? ': ' + problems.join('; ') : ''}`);
    await browser.close();
    server.close();
  }
  const failures = env.failures();
  console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
  process.exit(failures ? 1 : 0);
}
