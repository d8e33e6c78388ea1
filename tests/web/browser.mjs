// What the page tests and bench/web.py share: the system's Chromium (or
// Firefox ESR) driven headless by puppeteer-core, a static server on
// 127.0.0.1 that counts what it serves, and the page used as a person uses it
// (file inputs, buttons, downloads saved to disk).

import { createReadStream, promises as fs, watch } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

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

// The browser, Chromium unless engine is 'firefox'.
export async function launch({ engine = 'chromium' } = {}) {
  if (engine === 'firefox') return launchFirefox();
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
  if (!firefoxDownloads.has(browser)) {
    const session = await browser.target().createCDPSession();
    page.downloads = { session, begin: null, progress: new Map() };
    session.on('Browser.downloadWillBegin', (event) => page.downloads.begin?.(event));
    session.on('Browser.downloadProgress', (event) => page.downloads.progress.get(event.guid)?.(event));
  }
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// The page of the web build web in one of its two forms: served from
// 127.0.0.1 (server, to close after) or the single file opened from disk
// (server null).
export async function openForm(browser, web, served) {
  const server = served ? await serve(path.join(web, 'site')) : null;
  const url = served ? server.url : pathToFileURL(path.join(web, 'quarnel.html')).href;
  return { server, page: await openPage(browser, url) };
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

// Drops a file or folder on the page as a person's mouse would, and waits
// until the job it started has ended.
export async function drop(page, input) {
  const session = await page.createCDPSession();
  const data = { items: [], files: [input], dragOperationsMask: 1 };
  await job(page, async () => {
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: 200, y: 200, data });
    }
  });
  await session.detach();
}

export function text(page, testid) {
  return page.$eval(`[data-testid=${testid}]`, (e) => e.textContent);
}

export function visible(page, testid) {
  return page.$eval(`[data-testid=${testid}]`, (e) => e.checkVisibility());
}

// Clicks the offered download link and returns the saved file's path and the
// name the page suggested (in Firefox, the name it saved the file under).
// Files are saved under their download ids, so names never collide.
export async function download(page) {
  return downloadBy(page, () => page.click('[data-testid=download]'));
}

// The same for the download that act() starts, which fails when none has
// begun within waitMs of act's end (in Firefox, the page's timeout).
export async function downloadBy(page, act, waitMs = 10000) {
  if (firefoxDownloads.has(page.browser())) return downloadFirefox(page, act);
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

// Firefox ESR over WebDriver BiDi (no DevTools protocol), in a fresh profile
// that puppeteer makes and removes. Its downloads go, unasked, into a folder
// of the browser's own named in the profile's preferences; puppeteer reports
// no download's end over BiDi, so download() watches that folder.
const firefoxDownloads = new WeakMap();

async function launchFirefox() {
  const downloads = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-firefox-downloads-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    protocolTimeout: 30 * 60 * 1000,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream,application/zip',
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.download.alwaysOpenPanel': false,
      // Nor a line in the desktop's list of recent files.
      'browser.download.manager.addToRecentDocs': false,
    },
  });
  firefoxDownloads.set(browser, downloads);
  browser.once('disconnected', () => fs.rm(downloads, { recursive: true, force: true }));
  return browser;
}

// Firefox saves a download under a made-up name and its .part, holds the
// suggested name with an empty file meanwhile, and renames the finished file
// onto it. So a download is saved once a .part has come and gone and one
// file is left. It is then moved into a folder of its own, so that the next
// download of the same name keeps its name too.
async function downloadFirefox(page, act) {
  const dir = firefoxDownloads.get(page.browser());
  const saved = savedIn(dir, page.getDefaultTimeout());
  await act();
  const name = await saved;
  const out = await fs.mkdtemp(path.join(os.tmpdir(), 'quarnel-download-'));
  await fs.rename(path.join(dir, name), path.join(out, name));
  return { file: path.join(out, name), name };
}

// The name of the file saved into dir, the download folder, empty until now.
function savedIn(dir, timeout) {
  return new Promise((resolve, reject) => {
    let sawPart = false;
    let checking = Promise.resolve();
    const finish = (error, name) => {
      clearTimeout(timer);
      watcher.close();
      if (error) reject(error); else resolve(name);
    };
    const check = async () => {
      const names = await fs.readdir(dir);
      if (sawPart && names.length === 1 && !names[0].endsWith('.part')) finish(null, names[0]);
    };
    const watcher = watch(dir, (_, name) => {
      if (name?.endsWith('.part')) sawPart = true;
      // One look at a time, and one after each event, the last included.
      checking = checking.then(check).catch((error) => finish(error));
    });
    const timer = setTimeout(async () => finish(new Error(
      `no download saved in ${timeout} ms; ${dir} holds ${await fs.readdir(dir)}`)), timeout);
  });
}

// The page's folder named name in the Origin Private File System stands in
// for the one a person would pick.
export async function pickFolderInOpfs(page, name) {
  await page.evaluate(async (name) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle(name, { create: true });
    window.showDirectoryPicker = async () => dir;
  }, name);
}

// The same shape as fixtures' tree(): folders with a trailing slash, files
// with their SHA-256.
export function opfsTree(page, name) {
  return page.evaluate(async (name) => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const out = [];
    const walk = async (dir, prefix) => {
      for await (const [entryName, handle] of dir.entries()) {
        const rel = prefix + entryName;
        if (handle.kind === 'directory') {
          out.push([`${rel}/`, '']);
          await walk(handle, `${rel}/`);
        } else {
          const bytes = await (await handle.getFile()).arrayBuffer();
          out.push([rel, hex(await crypto.subtle.digest('SHA-256', bytes))]);
        }
      }
    };
    await walk(await (await navigator.storage.getDirectory()).getDirectoryHandle(name), '');
    return out.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  }, name);
}
