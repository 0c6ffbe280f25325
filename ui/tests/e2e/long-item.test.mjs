// A very long item inside the program: its previews draw a bounded beginning, while the
// character count, paste and copy take the whole item.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { calls, makeItem, pagesInBrowser } from './support.mjs';

const pages = pagesInBrowser();

// 1.9 million UTF-16 units: a first line of 30,000, an emoji across the cut at 20,000 (its
// two halves go together), then short lines.
const longText = `${'x'.repeat(19_999)}😀${'y'.repeat(9_999)}\n`.padEnd(
  1_900_000,
  'linha de registro\n',
);
const cut = `${'x'.repeat(19_999)}…`;
const items = [makeItem(1, { content: longText }), makeItem(2, { content: 'segundo item' })];

const shown = (page, selector) =>
  page
    .locator(selector)
    .first()
    .evaluate((element) => element.textContent);

describe('a very long item', () => {
  test('quick paste: the row and the selection box draw its first 20,000 characters', async () => {
    const { context, page } = await pages.hostPage('/?view=launcher', {
      label: 'launcher',
      outcomes: { list_items: { reply: items } },
    });
    try {
      await page.locator('.quick-selection pre').waitFor();
      assert.equal(await shown(page, '.quick-selection pre'), cut);
      assert.equal(await shown(page, '.quick-item strong'), cut);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__host.callsOf('paste_item').length === 1);
      assert.deepEqual(await calls(page, 'paste_item'), [{ id: items[0].id, plain: false }]);
    } finally {
      await context.close();
    }
  });

  test('main window: the row and the detail pane draw its beginning, the facts count all of it', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: { list_items: { reply: items } },
    });
    try {
      await page.locator('.full-content pre').waitFor();
      assert.equal(await shown(page, '.full-content pre'), cut);
      assert.equal(await shown(page, '.item-title'), cut);
      const count = page
        .locator('.detail-info dt', { hasText: 'Caracteres' })
        .locator('xpath=following-sibling::dd');
      assert.equal(await count.textContent(), (1_900_000 - 1).toLocaleString('pt-BR'));
      await page.getByRole('button', { name: /Copiar para o clipboard/ }).click();
      await page.waitForFunction(() => window.__host.callsOf('copy_item').length === 1);
      assert.deepEqual(await calls(page, 'copy_item'), [{ id: items[0].id }]);
    } finally {
      await context.close();
    }
  });
});
