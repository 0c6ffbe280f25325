// How the pages keep up with the history's events inside the program: never more than one
// refresh in flight, whatever the rate of events, and none while the window is hidden.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { calls, makeItem, pagesInBrowser } from './support.mjs';

const pages = pagesInBrowser();

const settle = (page) => page.waitForTimeout(400);

function setVisibility(page, state) {
  return page.evaluate((value) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

const views = [
  ['main window', '/', 'main'],
  ['quick paste', '/?view=launcher', 'launcher'],
];

describe('refreshes on history events', () => {
  for (const [name, address, label] of views) {
    test(`${name}: a burst of events while a list is in flight gives one more list`, async () => {
      const { context, page } = await pages.hostPage(address, { label });
      try {
        await page.waitForFunction(() => window.__host.callsOf('list_items').length === 1);
        await settle(page);
        await page.evaluate(() => {
          window.__host.set('list_items', { hold: true });
          window.__host.emit('history-changed', null);
        });
        await page.waitForFunction(() => window.__host.callsOf('list_items').length === 2);
        await page.evaluate(() => {
          for (let i = 0; i < 200; i += 1) window.__host.emit('history-changed', null);
        });
        await settle(page);
        assert.equal((await calls(page, 'list_items')).length, 2);
        await page.evaluate(
          (items) => {
            window.__host.set('list_items', { reply: items });
            window.__host.release('list_items', { reply: items });
          },
          [makeItem(1)],
        );
        await settle(page);
        assert.equal((await calls(page, 'list_items')).length, 3);
      } finally {
        await context.close();
      }
    });

    test(`${name}: hidden, it asks nothing; shown again, it lists once`, async () => {
      const { context, page } = await pages.hostPage(address, { label });
      try {
        await page.waitForFunction(() => window.__host.callsOf('list_items').length === 1);
        await settle(page);
        const before = (await calls(page, 'list_items')).length;
        await setVisibility(page, 'hidden');
        await page.evaluate(() => {
          for (let i = 0; i < 20; i += 1) window.__host.emit('history-changed', null);
        });
        await settle(page);
        assert.equal((await calls(page, 'list_items')).length, before);
        await setVisibility(page, 'visible');
        await settle(page);
        assert.equal((await calls(page, 'list_items')).length, before + 1);
      } finally {
        await context.close();
      }
    });
  }
});

describe('answers of an older search', () => {
  test('main window: an answer for a search text no longer shown is dropped, and the current one is asked at once', async () => {
    const { context, page } = await pages.hostPage('/', { label: 'main' });
    try {
      await page.waitForFunction(() => window.__host.callsOf('list_items').length === 1);
      await page.evaluate(() => window.__host.set('list_items', { hold: true }));
      const search = page.getByLabel('Buscar no histórico');
      await search.pressSequentially('a');
      await page.waitForFunction(() => window.__host.callsOf('list_items').at(-1)?.query === 'a');
      await search.pressSequentially('b');
      await settle(page);
      await page.evaluate(
        (items) => window.__host.release('list_items', { reply: items }),
        [makeItem(1, { content: 'resposta de a' })],
      );
      await page.waitForFunction(
        () => window.__host.callsOf('list_items').at(-1)?.query === 'ab',
        null,
        { timeout: 200 },
      );
      assert.equal(
        await page.locator('.history .item').count(),
        0,
        'the answer for "a" is not shown under "ab"',
      );
      await page.evaluate(
        (items) => window.__host.release('list_items', { reply: items }),
        [makeItem(2, { content: 'resposta de ab' })],
      );
      await page.locator('.history .item', { hasText: 'resposta de ab' }).waitFor();
      assert.equal(await page.locator('.history .item').count(), 1);
      assert.deepEqual(
        (await calls(page, 'list_items')).map((call) => call.query),
        ['', 'a', 'ab'],
      );
    } finally {
      await context.close();
    }
  });
});
