// Shared pieces of the page tests: a static server for the built pages on 127.0.0.1,
// Debian's Chromium through playwright-core, and a scripted page API for inside-host runs.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const distDir = path.resolve(here, '../../../dist');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
};

export async function startServer(root = distDir) {
  if (!existsSync(path.join(root, 'index.html'))) {
    throw new Error(`no built pages in ${root}: run "npm run build" in ui/ first`);
  }
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    if (!existsSync(file) || statSync(file).isDirectory()) file = path.join(root, 'index.html');
    response.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
    });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], {
    encoding: 'utf8',
  }).trim();
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--headless',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// The scripted page API. Every call is logged in window.__host.calls; replies come from
// the defaults below, from the test's overrides, or are held until the test releases them.
function installHost(config) {
  const tinyPng =
    'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  const defaults = {
    list_items: [],
    get_overview: { total: 0, favorites: 0, images: 0, uses: 0, days: [] },
    get_image: tinyPng,
    get_paused: false,
    get_ignored: '',
    get_floating: true,
    get_startup: false,
    get_paste_target: '',
    get_update_settings: {
      version: '0.5.2',
      source: 'https://updates.quorvelin.test/updates/latest.json',
      automatic: false,
    },
    check_update: null,
    get_metrics_settings: { enabled: false, configured: true, lastSent: null },
    storage_report: {
      policy: { automatic: false, imageDays: 30, textDays: 90, maxBytes: null },
      usage: {
        itemCount: 3,
        imageCount: 1,
        protectedCount: 1,
        contentBytes: 1500,
        imageBytes: 1000,
        textBytes: 500,
        protectedBytes: 100,
        databaseBytes: 70000,
        cacheBytes: null,
        reusableBytes: 0,
      },
    },
  };
  const host = {
    calls: [],
    listeners: {},
    outcomes: { ...(config.outcomes || {}) },
    held: {},
    set(name, outcome) {
      this.outcomes[name] = outcome;
    },
    emit(event, payload) {
      for (const handler of [...(this.listeners[event] || [])]) handler({ event, payload });
    },
    listenerCount(event) {
      return (this.listeners[event] || new Set()).size;
    },
    release(name, outcome) {
      const waiting = this.held[name] || [];
      this.held[name] = [];
      for (const { resolve, reject } of waiting) {
        if (outcome && 'reject' in outcome) reject(outcome.reject);
        else resolve(outcome ? outcome.reply : null);
      }
      return waiting.length;
    },
    callsOf(name) {
      return this.calls.filter((call) => call.name === name).map((call) => call.args);
    },
  };
  window.__host = host;
  window.quorvelin = {
    isHost: true,
    invoke(name, args) {
      host.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? null)) });
      const outcome = host.outcomes[name];
      if (outcome && outcome.hold) {
        return new Promise((resolve, reject) => {
          (host.held[name] = host.held[name] || []).push({ resolve, reject });
        });
      }
      if (outcome && 'reject' in outcome) return Promise.reject(outcome.reject);
      if (outcome && 'reply' in outcome)
        return Promise.resolve(JSON.parse(JSON.stringify(outcome.reply)));
      return Promise.resolve(name in defaults ? JSON.parse(JSON.stringify(defaults[name])) : null);
    },
    listen(event, handler) {
      const set = (host.listeners[event] = host.listeners[event] || new Set());
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    currentWindow: {
      label: config.label || 'main',
      hide() {
        host.calls.push({ name: '<hide>', args: null });
        return Promise.resolve();
      },
      startDragging() {
        host.calls.push({ name: '<drag>', args: null });
        return Promise.resolve();
      },
    },
  };
}

// `watch`: a script run before the page's own, after the scripted page API is in place.
export async function hostPage(
  browser,
  baseUrl,
  pathAndQuery,
  config = {},
  viewport = { width: 1280, height: 900 },
  watch = null,
) {
  const context = await browser.newContext({
    viewport,
    locale: 'pt-BR',
    timezoneId: 'America/Sao_Paulo',
  });
  const page = await context.newPage();
  // A page clock that the test moves: config.clock is the time it starts from.
  if (config.clock !== undefined) await page.clock.install({ time: config.clock });
  await page.addInitScript(installHost, config);
  if (watch) await page.addInitScript(watch);
  await page.goto(baseUrl + pathAndQuery);
  return { context, page };
}

export async function previewPage(
  browser,
  baseUrl,
  pathAndQuery,
  viewport = { width: 1280, height: 900 },
) {
  const context = await browser.newContext({
    viewport,
    locale: 'pt-BR',
    timezoneId: 'America/Sao_Paulo',
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseUrl });
  const page = await context.newPage();
  await page.goto(baseUrl + pathAndQuery);
  return { context, page };
}

// The page server and the browser that the tests of one file share: started before its
// first test, closed after its last. Its pages open in contexts of their own.
export function pagesInBrowser() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    hostPage: (pathAndQuery, config, viewport, watch) =>
      hostPage(browser, server.url, pathAndQuery, config, viewport, watch),
    previewPage: (pathAndQuery, viewport) =>
      previewPage(browser, server.url, pathAndQuery, viewport),
  };
}

export function calls(page, name) {
  return page.evaluate((n) => window.__host.callsOf(n), name);
}

export function makeItem(i, overrides = {}) {
  const now = Math.floor(Date.now() / 1000);
  return {
    id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    kind: 'text',
    content: `Item número ${i}\nsegunda linha`,
    sourceApp: 'Editor',
    sourceTitle: 'notas.txt — Editor',
    favorite: false,
    pinned: false,
    copyCount: 1,
    useCount: 0,
    createdAt: now - i * 60,
    updatedAt: now - i * 60,
    ocrStatus: null,
    ...overrides,
  };
}

// A long list's height before and after it is scrolled through to its end, a view at a
// time: rows not yet drawn must hold the height of a drawn row.
export function listHeights(page, selector) {
  return page.evaluate(async (sel) => {
    const list = document.querySelector(sel);
    const frame = () =>
      new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await frame();
    const before = list.scrollHeight;
    while (list.scrollTop + list.clientHeight < list.scrollHeight - 1) {
      list.scrollTop += list.clientHeight;
      await frame();
    }
    return {
      before,
      after: list.scrollHeight,
      row: list.firstElementChild.getBoundingClientRect().height,
    };
  }, selector);
}
