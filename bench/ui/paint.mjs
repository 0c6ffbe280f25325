// Page figures in Chromium against the built pages (run "npm run build" in ui/ first):
//   - a list_items reply of 300 items to the painted list, main window and quick paste;
//   - a keystroke in the search field to the next list_items request, and whether every
//     keystroke reached the request that followed it.
// Usage: node bench/ui/paint.mjs [runs]
import { hostPage, launchBrowser, makeItem, startServer } from '../../ui/tests/e2e/support.mjs';

const runs = Number(process.argv[2] || 30);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((sum, v) => sum + v, 0) / sorted.length;
  return `median ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms, mean ${mean.toFixed(1)} ms (${sorted.length} runs)`;
}

function listSet(tag) {
  return Array.from({ length: 300 }, (_, i) =>
    makeItem(i + 1, {
      id: `${tag}-${i}`,
      kind: ['text', 'url', 'code', 'image'][i % 4],
      content: `${tag} conteúdo do item ${i} com um texto de tamanho razoável para uma linha\nsegunda linha`,
      pinned: i % 17 === 0,
      favorite: i % 5 === 0,
    }),
  );
}

// Holds the next list_items, answers it with the given list, and times the answer to the
// frame after the rows are in the document.
async function timePaint(page, rowSelector, list) {
  const before = await page.evaluate(() => window.__host.callsOf('list_items').length);
  await page.evaluate(() => window.__host.set('list_items', { hold: true }));
  await page.evaluate(() => window.__host.emit('history-changed', null));
  await page.waitForFunction((n) => window.__host.callsOf('list_items').length > n && window.__host.held.list_items?.length, before);
  return page.evaluate(
    ([items, selector]) =>
      new Promise((resolve) => {
        const lastId = items.at(-1).id;
        const channel = new MessageChannel();
        let start;
        channel.port1.onmessage = () => resolve(performance.now() - start);
        const check = () => {
          const rows = document.querySelectorAll(selector);
          if (rows.length === items.length && rows[rows.length - 1].id.endsWith(lastId)) {
            // This frame holds the rows; a message posted from its animation callback runs
            // once the frame has been painted.
            channel.port2.postMessage(0);
          } else {
            requestAnimationFrame(check);
          }
        };
        const [waiting] = window.__host.held.list_items.splice(0);
        start = performance.now();
        waiting.resolve(items);
        requestAnimationFrame(check);
      }),
    [list, rowSelector],
  );
}

async function paintBench(browser, url, path, rowSelector, label, viewport) {
  const { context, page } = await hostPage(browser, url, path, { label }, viewport);
  try {
    await page.waitForFunction(() => window.__host.callsOf('list_items').length >= 1);
    const sets = [listSet('a'), listSet('b')];
    const replaced = [];
    for (let i = 0; i < runs + 3; i += 1) {
      const t = await timePaint(page, rowSelector, sets[i % 2]);
      if (i >= 3) replaced.push(t);
    }
    // The usual refresh: one new item on top of the list already shown.
    const refreshed = [];
    let shown = sets[(runs + 2) % 2];
    for (let i = 0; i < runs; i += 1) {
      shown = [makeItem(1000 + i, { id: `new-${i}` }), ...shown.slice(0, 299)];
      refreshed.push(await timePaint(page, rowSelector, shown));
    }
    return { replaced, refreshed };
  } finally {
    await context.close();
  }
}

async function keystrokeBench(browser, url, path, label, delay, viewport) {
  const { context, page } = await hostPage(browser, url, path, { label, outcomes: { list_items: { reply: listSet('k') } } }, viewport);
  try {
    await page.waitForFunction(() => window.__host.callsOf('list_items').length >= 1);
    await page.waitForTimeout(300);
    await page.evaluate(() => {
      window.__keys = [];
      window.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
      const invoke = window.quorvelin.invoke;
      window.__requests = [];
      window.quorvelin.invoke = (name, args) => {
        if (name === 'list_items') window.__requests.push({ at: performance.now(), query: args.query });
        return invoke.call(window.quorvelin, name, args);
      };
    });
    const text = 'relatório de vendas trimestral 2026';
    const input = page.getByLabel('Buscar no histórico');
    await input.focus();
    await input.pressSequentially(text, { delay });
    await page.waitForTimeout(400);
    const { keys, requests, value } = await page.evaluate(() => ({
      keys: window.__keys,
      requests: window.__requests,
      value: document.activeElement.value,
    }));
    const latencies = [];
    for (const key of keys) {
      const next = requests.find((r) => r.at >= key);
      if (next) latencies.push(next.at - key);
    }
    const lastKey = keys.at(-1);
    const final = requests.at(-1);
    return {
      typed: text.length,
      keys: keys.length,
      requests: requests.length,
      lastKeyToRequest: final.at - lastKey,
      intact: value === text && final.query === text,
      everyRequestQueries: requests.map((r) => r.query),
      latencies,
    };
  } finally {
    await context.close();
  }
}

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const [name, path, selector, label, viewport] of [
    ['main window', '/', '.history .item', 'main', { width: 1280, height: 900 }],
    ['quick paste', '/?view=launcher', '.quick-item', 'launcher', { width: 580, height: 620 }],
  ]) {
    const { replaced, refreshed } = await paintBench(browser, server.url, path, selector, label, viewport);
    console.log(`${name}, list_items reply of 300 new items to painted list: ${stats(replaced)}`);
    console.log(`${name}, list_items reply of 300 items, one of them new, to painted list: ${stats(refreshed)}`);
  }

  for (const [path, label, viewport] of [
    ['/', 'main', { width: 1280, height: 900 }],
    ['/?view=launcher', 'launcher', { width: 580, height: 620 }],
  ]) {
    const fast = await keystrokeBench(browser, server.url, path, label, 25, viewport);
    console.log(
      `${label}: ${fast.keys} keystrokes 25 ms apart -> ${fast.requests} list_items request(s); last keystroke to request ${fast.lastKeyToRequest.toFixed(1)} ms; ` +
        `query and field hold every keystroke: ${fast.intact ? 'yes' : 'NO'}`,
    );
    const slow = await keystrokeBench(browser, server.url, path, label, 120, viewport);
    const dropped = slow.everyRequestQueries.length !== slow.keys;
    console.log(
      `${label}: ${slow.keys} keystrokes 120 ms apart -> ${slow.requests} request(s)${dropped ? ' (some keystrokes had no request of their own)' : ', one per keystroke'}; ` +
        `keystroke to next request ${stats(slow.latencies)} (80 ms of it is the deliberate wait); intact: ${slow.intact ? 'yes' : 'NO'}`,
    );
  }
} finally {
  await browser.close();
  await server.close();
}
