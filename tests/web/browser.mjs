// What the page tests and bench/web.py share: the system's Chromium driven
// headless by puppeteer-core, a static server on 127.0.0.1 that counts what it
// serves, and the page used as a person uses it (file inputs, buttons,
// downloads saved to disk).

import { createReadStream, promises as fs } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// puppeteer-core lies in the web build's tree, where tests/web/run and
// bench/web.py install it (npm ci --prefix), never among the sources.
const WEB = process.env.QUARNEL_WEB ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build-web');
const puppeteer = createRequire(path.join(WEB, 'web-test-deps', 'package.json'))(
  'puppeteer-core').default;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves root on 127.0.0.1 at a free port. requests counts every request, so
// a test can tell that nothing was fetched after the page loaded. intercept,
// when given, is offered each request's path first, and answers it itself
// by returning true: a test plays a failing or slow server that way.
export async function serve(root, intercept = () => false) {
  const server = http.createServer(async (request, response) => {
    server.requests++;
    const rel = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (intercept(rel, response)) return;
    const file = path.join(root, rel.endsWith('/') ? `${rel}index.html` : rel);
    const stat = file.startsWith(root) ? await fs.stat(file).catch(() => null) : null;
    if (stat === null || !stat.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': stat.size,
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  server.requests = 0;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}/`;
  return server;
}

export async function launch() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-quic',
    '--disable-extensions',
  ];
  // Chromium's sandbox refuses to run as root; elsewhere it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args,
    protocolTimeout: 30 * 60 * 1000,
  });
}

// One page, with what the tests look at beside it: the CSP violations it saw
// and the errors it logged.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.setDefaultTimeout(5 * 60 * 1000);
  page.problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => page.problems.push(`page: ${error.message}`));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`CSP violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const session = await browser.target().createCDPSession();
  page.downloads = { session, begin: null, progress: new Map() };
  session.on('Browser.downloadWillBegin', (event) => page.downloads.begin?.(event));
  session.on('Browser.downloadProgress', (event) => page.downloads.progress.get(event.guid)?.(event));
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// The number of jobs the page has finished; a test reads it before acting
// and waits for it to grow.
export function finished(page) {
  return page.$eval('html', (html) => Number(html.dataset.finished ?? 0));
}

export async function waitFinished(page, before) {
  await page.waitForFunction((n) => Number(document.documentElement.dataset.finished ?? 0) > n,
    { polling: 50 }, before);
}

// Acts (a click, an upload) and waits until the job it started has ended.
export async function job(page, act) {
  const before = await finished(page);
  await act();
  await waitFinished(page, before);
}

export async function upload(page, testid, ...paths) {
  const input = await page.$(`[data-testid=${testid}]`);
  await job(page, () => input.uploadFile(...paths));
}

export async function click(page, testid) {
  await job(page, () => page.click(`[data-testid=${testid}]`));
}

export function text(page, testid) {
  return page.$eval(`[data-testid=${testid}]`, (e) => e.textContent);
}

export function visible(page, testid) {
  return page.$eval(`[data-testid=${testid}]`, (e) => e.checkVisibility());
}

// Clicks the offered download link and returns the saved file's path and the
// name the page suggested. Files are saved under their download ids, so
// names never collide.
export async function download(page) {
  return downloadBy(page, () => page.click('[data-testid=download]'));
}

// The same for the download that act() starts, which fails when none has
// begun within waitMs of act's end.
export async function downloadBy(page, act, waitMs = 10000) {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-download-'));
  const { session, progress } = page.downloads;
  await session.send('Browser.setDownloadBehavior',
    { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
  let begun = false;
  const saved = new Promise((resolve, reject) => {
    page.downloads.begin = (event) => {
      page.downloads.begin = null;
      begun = true;
      progress.set(event.guid, (update) => {
        if (update.state === 'inProgress') return;
        progress.delete(event.guid);
        if (update.state === 'completed') {
          resolve({ file: path.join(dir, event.guid), name: event.suggestedFilename });
        } else {
          reject(new Error(`download of ${event.suggestedFilename}: ${update.state}`));
        }
      });
    };
  });
  await act();
  const late = new Promise((resolve, reject) => {
    setTimeout(() => {
      if (!begun) {
        page.downloads.begin = null;
        reject(new Error('no download began'));
      }
    }, waitMs).unref();
  });
  return Promise.race([saved, late]);
}
