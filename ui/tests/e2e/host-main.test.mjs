// The main window inside the program, against a scripted page API: the commands it calls,
// the events it hears and the sentences it shows.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';
import { projectVersion } from '../../project-version.js';
import { calls, listHeights, makeItem, pagesInBrowser } from './support.mjs';

const pages = pagesInBrowser();

const listOf = (n, overrides) =>
  Array.from({ length: n }, (_, i) => makeItem(i + 1, overrides?.(i)));

async function waitCalls(page, name, count) {
  await page.waitForFunction(([n, c]) => window.__host.callsOf(n).length >= c, [name, count]);
  return calls(page, name);
}

describe('main window inside the program', () => {
  test('opening reads the flags, subscribes once and lists with the right arguments', async () => {
    const items = listOf(300);
    const { context, page } = await pages.hostPage('/', {
      outcomes: {
        list_items: { reply: items },
        get_overview: {
          reply: {
            total: 1234,
            favorites: 3,
            images: 2,
            uses: 9,
            days: [{ day: '2026-01-02', count: 4 }],
          },
        },
        get_paused: { reply: true },
        get_ignored: { reply: 'Slack\nChrome' },
        get_floating: { reply: false },
      },
    });
    try {
      const [list] = await waitCalls(page, 'list_items', 1);
      assert.deepEqual(list, { query: '', filter: 'all', start: null, end: null });
      const [overview] = await waitCalls(page, 'get_overview', 1);
      // The shown month's range in the page's own zone: local midnights of two first days.
      const bounds = await page.evaluate(({ start, end }) => {
        const now = new Date();
        return [
          start,
          end,
          new Date(now.getFullYear(), now.getMonth(), 1) / 1000,
          new Date(now.getFullYear(), now.getMonth() + 1, 1) / 1000,
        ];
      }, overview);
      assert.deepEqual(bounds.slice(0, 2), bounds.slice(2));
      for (const name of ['get_paused', 'get_ignored', 'get_floating', 'get_update_settings']) {
        assert.equal((await calls(page, name)).length, 1, name);
      }
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 300);
      assert.match(await page.locator('.list-heading').textContent(), /RECENTES 300 \+/);
      assert.equal(await page.locator('.stat-card strong').first().textContent(), '1.234');
      await page.getByText('Captura pausada').waitFor();
      assert.equal(await page.locator('.preview-banner').count(), 0);
      assert.equal(await page.locator('html.browser-preview').count(), 0);
      // The page ground is transparent, unless the shell marks a window that cannot be.
      const ground = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(await ground(), 'rgba(0, 0, 0, 0)');
      await page.evaluate(() => document.documentElement.classList.add('opaque-window'));
      assert.equal(await ground(), 'rgb(23, 35, 51)');

      for (const event of [
        'history-changed',
        'capture-error',
        'pause-changed',
        'floating-changed',
        'launcher-opened',
        'update-progress',
      ]) {
        assert.equal(await page.evaluate((e) => window.__host.listenerCount(e), event), 1, event);
      }
      assert.equal(await page.evaluate(() => window.__host.listenerCount('paste-failed')), 0);

      // The settings show the flags read at opening, and the storage section's
      // subscriptions end with the dialog.
      await page.getByRole('button', { name: /Configurações/ }).click();
      await page.getByRole('button', { name: 'Mostrar' }).waitFor();
      await page.getByRole('button', { name: 'Retomar' }).waitFor();
      assert.equal(await page.locator('textarea').inputValue(), 'Slack\nChrome');
      await page.waitForFunction(() => window.__host.listenerCount('storage-changed') === 1);
      assert.equal(await page.evaluate(() => window.__host.listenerCount('history-changed')), 2);
      await page.getByRole('button', { name: 'Fechar configurações' }).click();
      await page.waitForFunction(() => window.__host.listenerCount('storage-changed') === 0);
      assert.equal(await page.evaluate(() => window.__host.listenerCount('history-changed')), 1);
    } finally {
      await context.close();
    }
  });

  test('until the first list is in, the list shows no empty state; a failed first list does', async () => {
    // Every state of the history list and of the first total that the page showed, in order.
    const recordDrawings = () => {
      window.__drawings = [];
      new MutationObserver(() => {
        const list = document.querySelector('.history');
        if (!list) return;
        const drawing = `${list.querySelector('.empty') ? 'empty' : `${list.querySelectorAll('.item').length} rows`}, total ${document.querySelector('.stat-card strong')?.textContent}`;
        if (window.__drawings.at(-1) !== drawing) window.__drawings.push(drawing);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    };
    const drawings = (page) => page.evaluate(() => window.__drawings);
    const overview = { total: 1234, favorites: 0, images: 0, uses: 0, days: [] };

    const held = await pages.hostPage(
      '/',
      { outcomes: { list_items: { hold: true }, get_overview: { reply: overview } } },
      undefined,
      recordDrawings,
    );
    try {
      // Drawn at once, without waiting for the history, and without claiming it is empty.
      await held.page.locator('.history').waitFor();
      await held.page.waitForTimeout(300);
      assert.deepEqual(await drawings(held.page), ['0 rows, total 0']);
      assert.equal((await calls(held.page, 'get_overview')).length, 0);
      await held.page.evaluate(
        (items) => window.__host.release('list_items', { reply: items }),
        listOf(2),
      );
      await held.page.getByText('1.234').first().waitFor();
      const shown = await drawings(held.page);
      assert.ok(!shown.some((drawing) => drawing.startsWith('empty')), shown.join('; '));
      assert.equal(shown.at(-1), '2 rows, total 1.234');
      assert.equal((await calls(held.page, 'list_items')).length, 1);
      assert.equal((await calls(held.page, 'get_overview')).length, 1);
    } finally {
      await held.context.close();
    }

    for (const [name, outcome] of [
      ['an empty history', { reply: [] }],
      ['a failed list', { reject: 'Banco indisponível.' }],
    ]) {
      const { context, page } = await pages.hostPage('/', { outcomes: { list_items: outcome } });
      try {
        await page.locator('.history .empty').waitFor();
        assert.equal(
          await page.locator('.history .empty h3').textContent(),
          'Um espaço para suas próximas ideias',
          name,
        );
        assert.equal((await calls(page, 'list_items')).length, 1, name);
      } finally {
        await context.close();
      }
    }
  });

  test('events refresh the list and set the flags; failures show the page sentences', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: {
        list_items: { reply: listOf(3) },
        get_ignored: { reject: 'Banco indisponível.' },
      },
    });
    try {
      await page.getByText('Falha ao consultar preferências.').waitFor();
      await page.getByRole('button', { name: 'Fechar erro' }).click();
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 3);
      await page.evaluate(() => window.__host.set('list_items', { reply: [] }));
      await page.evaluate(() => window.__host.emit('history-changed', null));
      await page.getByText('Um espaço para suas próximas ideias').waitFor();

      await page.evaluate(() => window.__host.emit('pause-changed', true));
      await page.getByText('Captura pausada').waitFor();
      await page.evaluate(() => window.__host.emit('pause-changed', false));
      await page.getByText('Captura ativa').waitFor();

      await page.evaluate(() =>
        window.__host.emit('capture-error', 'A fila de reconhecimento está cheia.'),
      );
      await page.getByRole('alert').getByText('A fila de reconhecimento está cheia.').waitFor();

      await page.evaluate(() => window.__host.set('list_items', { reject: 'Banco indisponível.' }));
      await page.evaluate(() => window.__host.emit('history-changed', null));
      await page.getByText('Não foi possível carregar o histórico. Tente novamente.').waitFor();
      const overviews = (await calls(page, 'get_overview')).length;
      await page.waitForTimeout(100);
      assert.equal(
        (await calls(page, 'get_overview')).length,
        overviews,
        'no overview after a failed list',
      );

      await page.evaluate(() =>
        window.__host.set('set_paused', { reject: 'Falha ao salvar preferência.' }),
      );
      await page.getByRole('button', { name: /Captura ativa/ }).click();
      await page.getByText('Não foi possível alterar a captura.').waitFor();
      assert.deepEqual(await calls(page, 'set_paused'), [{ paused: true }]);
      await page.getByText('Captura ativa').waitFor();

      await page.evaluate(() => window.__host.emit('launcher-opened', null));
      assert.equal(
        await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
        'Buscar no histórico',
      );
    } finally {
      await context.close();
    }
  });

  test('item actions, copies, images, keys and the day filter call the right commands', async () => {
    const items = [
      makeItem(1, { kind: 'image', content: '', ocrStatus: 'empty' }),
      makeItem(2, { kind: 'url', content: 'www.example.org/docs' }),
      makeItem(3, { content: 'Olá 😀 mundo' }),
    ];
    const { context, page } = await pages.hostPage('/', {
      outcomes: { list_items: { reply: items } },
    });
    try {
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 3);
      const [image] = await waitCalls(page, 'get_image', 1);
      assert.deepEqual(image, { id: items[0].id });
      await page.getByAltText('Imagem capturada').waitFor();
      await page.getByText('Nenhum texto reconhecido nesta imagem.').waitFor();
      assert.equal(
        await page.locator('.history .item').first().locator('.item-title').textContent(),
        'Imagem sem texto reconhecido',
      );
      assert.ok(await page.getByRole('button', { name: 'Copiar texto do print' }).isDisabled());

      await page.locator(`#item-${items[1].id}`).click();
      assert.equal(
        await page.getByRole('link', { name: 'Abrir no navegador' }).getAttribute('href'),
        'https://www.example.org/docs',
      );
      await page.locator(`#item-${items[2].id}`).click();
      const facts = await page.locator('.detail dd').allTextContents();
      assert.equal(facts[1], '11', 'a character outside the basic plane counts once');
      assert.equal(facts[2], '1 / 0');

      await page.getByRole('button', { name: 'Favoritar' }).click();
      await page.getByRole('button', { name: 'Fixar', exact: true }).click();
      await page.getByRole('button', { name: 'Excluir item' }).click();
      await page.getByText('Item excluído').waitFor();
      assert.deepEqual(await calls(page, 'mutate_item'), [
        { id: items[2].id, action: 'favorite' },
        { id: items[2].id, action: 'pin' },
        { id: items[2].id, action: 'delete' },
      ]);
      assert.equal(
        await page.locator('.history .item.selected').getAttribute('id'),
        `item-${items[2].id}`,
        'the list reply still holds it',
      );

      // Enter copies from the search box; Shift+Enter copies plain; Delete there does nothing.
      await page.getByLabel('Buscar no histórico').focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Shift+Enter');
      await page.keyboard.press('Delete');
      await page.getByText('Copiado. Use Ctrl + V para colar.').waitFor();
      assert.deepEqual(await calls(page, 'copy_item'), [{ id: items[2].id }]);
      assert.deepEqual(await calls(page, 'copy_plain_item'), [{ id: items[2].id }]);
      assert.equal((await calls(page, 'mutate_item')).length, 3);

      await page.evaluate(() =>
        window.__host.set('copy_item', { reject: 'O clipboard está ocupado.' }),
      );
      await page.locator(`#item-${items[1].id}`).dblclick();
      await page.getByText('Não foi possível copiar. Tente novamente.').waitFor();
      await page.evaluate(() =>
        window.__host.set('mutate_item', { reject: 'Banco indisponível.' }),
      );
      await page.getByRole('button', { name: 'Fixar', exact: true }).click();
      await page.getByText('Não foi possível atualizar este item.').waitFor();
      await page.evaluate(() => window.__host.set('get_image', { reject: 'Imagem inválida.' }));
      await page.locator(`#item-${items[0].id}`).click();
      await page.getByText('Falha ao carregar imagem.').waitFor();

      // Arrows from the page body, then Escape twice: the search first, then the window.
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal(
        await page.locator('.history .item.selected').getAttribute('id'),
        `item-${items[2].id}`,
      );
      await page.getByLabel('Buscar no histórico').fill('abc');
      await page.keyboard.press('Escape');
      assert.equal(await page.getByLabel('Buscar no histórico').inputValue(), '');
      assert.equal((await calls(page, '<hide>')).length, 0);
      await page.keyboard.press('Escape');
      await waitCalls(page, '<hide>', 1);
      await page.keyboard.press('Control+f');

      // Typing fast gives one request with the whole text, 80 ms after the last key.
      const before = (await calls(page, 'list_items')).length;
      await page.getByLabel('Buscar no histórico').pressSequentially('relatório');
      await page.waitForTimeout(300);
      const typed = (await calls(page, 'list_items')).slice(before);
      // Keys closer than 80 ms share one request; a loaded machine may space a few wider.
      assert.ok(typed.length >= 1 && typed.length < 'relatório'.length, `${typed.length} requests`);
      assert.deepEqual(typed.at(-1), { query: 'relatório', filter: 'all', start: null, end: null });
      assert.ok(typed.every((args) => 'relatório'.startsWith(args.query)));

      // A day chosen in the calendar lists that local day.
      await page.getByLabel('Limpar busca').click();
      await page.locator('.calendar-days button').nth(9).click();
      const day = await page
        .locator('.calendar-days button.selected-day')
        .getAttribute('aria-label');
      await page.waitForFunction(() =>
        window.__host.callsOf('list_items').some((a) => a.start !== null),
      );
      const withDay = (await calls(page, 'list_items')).filter((a) => a.start !== null).at(-1);
      const range = await page.evaluate(
        ([s, e]) => {
          const a = new Date(s * 1000);
          const b = new Date(e * 1000);
          return [
            a.getHours(),
            a.getMinutes(),
            b.getHours(),
            Math.round((e - s) / 3600),
            a.toLocaleDateString('pt-BR'),
          ];
        },
        [withDay.start, withDay.end],
      );
      assert.equal(range[0], 0);
      assert.equal(range[2], 0);
      assert.ok(range[3] >= 23 && range[3] <= 25);
      assert.ok(day.startsWith(range[4]), `${day} starts with ${range[4]}`);

      await page.getByRole('button', { name: /Colagem rápida/ }).click();
      await waitCalls(page, 'open_launcher', 1);
    } finally {
      await context.close();
    }
  });

  test('an image whose recognition failed points at the languages installed in the system', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: {
        list_items: { reply: [makeItem(1, { kind: 'image', content: '', ocrStatus: 'failed' })] },
      },
    });
    try {
      await page.locator('.detail .ocr-label').waitFor();
      assert.equal(
        await page.locator('.detail .ocr-label').textContent(),
        'OCR indisponível. Verifique os idiomas de reconhecimento instalados no sistema.',
      );
    } finally {
      await context.close();
    }
  });

  test('a held key acts once: repeats of Enter, Delete and Escape do nothing, arrows repeat', async () => {
    const items = listOf(4);
    const { context, page } = await pages.hostPage('/', {
      outcomes: { list_items: { reply: items } },
    });
    try {
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 4);
      await page.getByLabel('Buscar no histórico').focus();
      for (const keys of [['Enter'], ['Shift', 'Enter']]) {
        for (const key of keys) await page.keyboard.down(key);
        for (let i = 0; i < 5; i += 1) await page.keyboard.down(keys.at(-1));
        for (const key of keys.reverse()) await page.keyboard.up(key);
      }
      await page.locator(`#item-${items[0].id}`).focus();
      for (let i = 0; i < 6; i += 1) await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.evaluate(() => document.activeElement.blur());
      for (let i = 0; i < 6; i += 1) await page.keyboard.down('Delete');
      await page.keyboard.up('Delete');
      for (let i = 0; i < 6; i += 1) await page.keyboard.down('Escape');
      await page.keyboard.up('Escape');
      await page.waitForTimeout(150);
      assert.deepEqual(await calls(page, 'copy_item'), [{ id: items[0].id }, { id: items[0].id }]);
      assert.deepEqual(await calls(page, 'copy_plain_item'), [{ id: items[0].id }]);
      assert.deepEqual(await calls(page, 'mutate_item'), [{ id: items[0].id, action: 'delete' }]);
      assert.equal((await calls(page, '<hide>')).length, 1);

      await page.evaluate(() => document.activeElement.blur());
      for (let i = 0; i < 3; i += 1) await page.keyboard.down('ArrowDown');
      await page.keyboard.up('ArrowDown');
      assert.equal(
        await page.locator('.history .item.selected').getAttribute('id'),
        `item-${items[3].id}`,
      );
    } finally {
      await context.close();
    }
  });

  test('every row reads its age from one current time, moved on each minute and when shown', async () => {
    const start = Date.now();
    const items = [1, 2, 3, 4].map((i) =>
      makeItem(i, { updatedAt: Math.floor(start / 1000) - i * 60 - 5 }),
    );
    const { context, page } = await pages.hostPage('/', {
      clock: start,
      outcomes: { list_items: { reply: items } },
    });
    const ages = () => page.locator('.history .item .item-meta').allTextContents();
    const expectAges = async (texts) => {
      const wanted = texts.map((text) => `Editor ${text}`);
      await page
        .waitForFunction(
          (w) =>
            JSON.stringify(
              [...document.querySelectorAll('.history .item .item-meta')].map((e) => e.textContent),
            ) === JSON.stringify(w),
          wanted,
          { timeout: 2000 },
        )
        .catch(() => {});
      assert.deepEqual(await ages(), wanted);
    };
    try {
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 4);
      await expectAges(['1 min atrás', '2 min atrás', '3 min atrás', '4 min atrás']);

      // Two hours on while the window was away; it is shown again and a row is clicked (the
      // rows drawn again and the others must agree).
      await page.clock.setSystemTime(start + 2 * 3600_000);
      await page.evaluate(() => window.__host.emit('launcher-opened', null));
      await page.locator(`#item-${items[2].id}`).click();
      await expectAges(['2 h atrás', '2 h atrás', '2 h atrás', '2 h atrás']);

      // Each minute while visible; nothing while hidden; at once when visible again.
      await page.clock.setSystemTime(start + 5 * 60_000);
      await page.evaluate(() => window.__host.emit('launcher-opened', null));
      await expectAges(['6 min atrás', '7 min atrás', '8 min atrás', '9 min atrás']);
      await page.clock.runFor(60_000);
      await expectAges(['7 min atrás', '8 min atrás', '9 min atrás', '10 min atrás']);
      const setVisibility = (state) =>
        page.evaluate((s) => {
          Object.defineProperty(document, 'visibilityState', { value: s, configurable: true });
          document.dispatchEvent(new Event('visibilitychange'));
        }, state);
      await setVisibility('hidden');
      await page.clock.runFor(3 * 60_000);
      await expectAges(['7 min atrás', '8 min atrás', '9 min atrás', '10 min atrás']);
      await setVisibility('visible');
      await expectAges(['10 min atrás', '11 min atrás', '12 min atrás', '13 min atrás']);
    } finally {
      await context.close();
    }
  });

  test('the search box takes the focus at opening without scrolling the header away', async () => {
    for (const viewport of [
      { width: 1280, height: 700 },
      { width: 820, height: 560 },
    ]) {
      const { context, page } = await pages.hostPage(
        '/',
        { outcomes: { list_items: { reply: listOf(300) } } },
        viewport,
      );
      try {
        await page.waitForFunction(
          () => document.querySelectorAll('.history .item').length === 300,
        );
        await page.evaluate(() => window.__host.emit('launcher-opened', null));
        await page.waitForTimeout(100);
        const where = await page.evaluate(() => ({
          focused: document.activeElement.getAttribute('aria-label'),
          scrollTop: document.scrollingElement.scrollTop,
          headerTop: document.querySelector('header').getBoundingClientRect().top,
          captureBottom: document.querySelector('.capture').getBoundingClientRect().bottom,
        }));
        const size = `${viewport.width}x${viewport.height}`;
        assert.equal(where.focused, 'Buscar no histórico', size);
        assert.equal(where.scrollTop, 0, size);
        assert.ok(
          where.headerTop >= 0 && where.captureBottom <= viewport.height,
          `${size}: ${JSON.stringify(where)}`,
        );
      } finally {
        await context.close();
      }
    }
  });

  test('nothing in the sidebar overflows or is cut at the widths the window allows', async () => {
    // The built page shows the CMake project version, whole.
    const version = projectVersion(
      readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8'),
    );
    // The window is at least 820 px wide; 1000 and 1001 px sit on both sides of a layout step.
    for (const width of [820, 900, 1000, 1001, 1400]) {
      const { context, page } = await pages.hostPage('/', {}, { width, height: 700 });
      try {
        assert.equal(await page.locator('aside .version').textContent(), `v${version}`);
        const faults = await page.evaluate(() => {
          const found = [];
          for (const element of document.querySelectorAll('aside, aside *')) {
            const box = element.getBoundingClientRect();
            if (box.width === 0 && box.height === 0) continue;
            const name = `${element.tagName.toLowerCase()}.${element.getAttribute('class') ?? ''} "${element.textContent.trim()}"`;
            if (element.scrollWidth > element.clientWidth && element.clientWidth > 0) {
              found.push(
                `${name}: scrollWidth ${element.scrollWidth} > clientWidth ${element.clientWidth}`,
              );
            }
            const parent = element.parentElement.getBoundingClientRect();
            if (
              element.tagName !== 'ASIDE' &&
              (box.left < parent.left - 0.5 || box.right > parent.right + 0.5)
            ) {
              found.push(
                `${name}: ${box.left.toFixed(1)}..${box.right.toFixed(1)} outside ${parent.left.toFixed(1)}..${parent.right.toFixed(1)}`,
              );
            }
          }
          return found;
        });
        assert.deepEqual(faults, [], `${width} px`);
      } finally {
        await context.close();
      }
    }
  });

  test('the wordmark cursors blink out of step, and stand still while the window is inactive', async () => {
    const { context, page } = await pages.hostPage('/');
    try {
      await page.waitForSelector('.memory-card .terminal-cursor');
      const cursors = () =>
        page.evaluate(() =>
          [...document.querySelectorAll('.terminal-cursor')].map((cursor) => {
            const style = getComputedStyle(cursor);
            const place = cursor.closest('aside')
              ? 'sidebar'
              : cursor.closest('.memory-card')
                ? 'memory card'
                : 'elsewhere';
            const animation = `${style.animationName} ${style.animationDuration} ${style.animationTimingFunction} ${style.animationIterationCount}`;
            return { place, animation, delay: style.animationDelay, opacity: style.opacity };
          }),
        );
      // Both blink alike; in the same frame their two changes would repaint all that lies
      // between them, so the memory card's follows the sidebar's by a tenth of a second.
      const blinking = 'terminal-blink 1.05s steps(1) infinite';
      assert.deepEqual(
        (await cursors()).map(({ place, animation, delay }) => ({ place, animation, delay })),
        [
          { place: 'sidebar', animation: blinking, delay: '0s' },
          { place: 'memory card', animation: blinking, delay: '0.1s' },
        ],
      );
      await page.evaluate(() => {
        document.hasFocus = () => false;
        window.dispatchEvent(new Event('blur'));
      });
      const still = await cursors();
      assert.deepEqual(
        still.map(({ place, animation, opacity }) => ({
          place,
          name: animation.split(' ')[0],
          opacity,
        })),
        [
          { place: 'sidebar', name: 'none', opacity: '1' },
          { place: 'memory card', name: 'none', opacity: '1' },
        ],
      );
    } finally {
      await context.close();
    }
  });

  test('a long list keeps its height while it is scrolled', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: { list_items: { reply: listOf(300) } },
    });
    try {
      await page.waitForFunction(() => document.querySelectorAll('.history .item').length === 300);
      const { before, after, row } = await listHeights(page, '.history');
      assert.equal(row, 76);
      // 300 rows of 76 px, 299 gaps of 8 px and the list's padding of 2 px at each end.
      assert.deepEqual([before, after], [300 * 76 + 299 * 8 + 4, 300 * 76 + 299 * 8 + 4]);
    } finally {
      await context.close();
    }
  });
});

describe('settings inside the program', () => {
  test('updates: silent check at start, notice, progress, install failure', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: {
        get_update_settings: {
          reply: {
            version: '0.5.2',
            source: 'https://updates.quorvelin.test/updates/latest.json',
            automatic: true,
          },
        },
        check_update: { reply: { version: '0.6.0', notes: '' } },
        install_update: { hold: true },
      },
    });
    try {
      await waitCalls(page, 'check_update', 1);
      const notice = page.locator('.update-notice');
      await notice.getByText('Quorvelin 0.6.0 disponível').waitFor();
      await notice.getByText('Atualize por aqui. O app será reiniciado após instalar.').waitFor();
      await notice.getByRole('button', { name: 'Atualizar e reiniciar' }).click();
      await notice.getByText('Preparando atualização…').waitFor();
      assert.ok(await notice.getByRole('button', { name: 'Atualizando…' }).isDisabled());
      await page.evaluate(() =>
        window.__host.emit('update-progress', { phase: 'downloading', downloaded: 50, total: 200 }),
      );
      await notice.getByText('Preparando atualização · 25%').waitFor();
      await page.evaluate(() =>
        window.__host.emit('update-progress', { phase: 'installing', downloaded: 200, total: 200 }),
      );
      await notice.getByText('Instalando e reiniciando…').waitFor();
      await page.evaluate(() =>
        window.__host.release('install_update', {
          reject: 'A assinatura da atualização não confere.',
        }),
      );
      await notice.getByText('A assinatura da atualização não confere.').waitFor();
      assert.equal(await notice.getAttribute('role'), 'alert');
      await notice.getByRole('button', { name: 'Abrir atualizações' }).click();
      const dialog = page.getByRole('dialog', { name: 'Configurações' });
      await dialog.getByText('A assinatura da atualização não confere.').waitFor();

      await page.evaluate(() =>
        window.__host.set('check_update', { reject: { unexpected: true } }),
      );
      await dialog.getByRole('button', { name: 'Verificar atualizações' }).click();
      await dialog.getByText('Não foi possível concluir a atualização.').waitFor();
      await page.evaluate(() => window.__host.set('check_update', { reply: null }));
      await dialog.getByRole('button', { name: 'Verificar atualizações' }).click();
      await dialog.getByText('Você está usando a versão mais recente do Quorvelin.').waitFor();

      // The box shows the saved setting: it changes once the save has answered.
      await dialog.getByLabel('Verificar ao iniciar e periodicamente').click();
      await dialog.getByText('Preferências de atualização salvas.').waitFor();
      assert.deepEqual(await calls(page, 'set_update_source'), [{ value: '', automatic: false }]);
      assert.equal((await calls(page, 'get_update_settings')).length, 2);
    } finally {
      await context.close();
    }
  });

  test('rows call their commands and show their fixed sentences', async () => {
    const { context, page } = await pages.hostPage('/', {
      outcomes: {
        list_items: { reply: [makeItem(1)] },
        get_metrics_settings: { reply: { enabled: true, configured: true, lastSent: 1735732800 } },
        get_startup: { reject: 'Não foi possível consultar a inicialização da sessão.' },
        set_metrics_enabled: { reject: 'Banco indisponível.' },
        set_floating: { reject: 'Falha ao alterar botão flutuante.' },
        set_ignored: { reject: 'Banco indisponível.' },
      },
    });
    try {
      await page.getByRole('button', { name: /Configurações/ }).click();
      const dialog = page.getByRole('dialog', { name: 'Configurações' });
      await dialog.getByText('Não foi possível consultar a inicialização automática.').waitFor();
      const lastSent = await page.evaluate(() =>
        new Date(1735732800 * 1000).toLocaleString('pt-BR'),
      );
      await dialog.getByText(`Último envio: ${lastSent}.`).waitFor();
      await dialog.getByLabel('Compartilhar atividade anônima').click();
      await dialog.getByText('Não foi possível salvar a preferência.').waitFor();
      assert.deepEqual(await calls(page, 'set_metrics_enabled'), [{ enabled: false }]);
      assert.equal(await dialog.getByLabel('Compartilhar atividade anônima').isChecked(), true);

      await page.evaluate(() =>
        window.__host.set('set_startup', { reject: 'Executável indisponível.' }),
      );
      await dialog.getByLabel('Iniciar com a sessão').click();
      await dialog.getByText('O sistema não permitiu salvar essa preferência.').waitFor();
      assert.deepEqual(await calls(page, 'set_startup'), [{ enabled: true }]);

      await dialog.getByRole('button', { name: 'Ocultar' }).click();
      await page.getByText('Falha ao alterar botão flutuante.').waitFor();
      assert.deepEqual(await calls(page, 'set_floating'), [{ enabled: false }]);
      assert.equal(
        await dialog.getByRole('button', { name: 'Ocultar' }).getAttribute('aria-pressed'),
        'true',
      );
      await page.evaluate(() => window.__host.emit('floating-changed', false));
      await dialog.getByRole('button', { name: 'Mostrar' }).waitFor();

      await dialog.locator('textarea').fill('  Figma \n\nSlack');
      await dialog.getByRole('button', { name: 'Salvar preferências' }).click();
      await page.getByText('Falha ao salvar preferências.').waitFor();
      assert.ok(await dialog.isVisible());
      await page.evaluate(() => window.__host.set('set_ignored', { reply: null }));
      await dialog.getByRole('button', { name: 'Salvar preferências' }).click();
      await page.getByText('Preferências salvas', { exact: true }).waitFor();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual((await calls(page, 'set_ignored')).at(-1), { value: '  Figma \n\nSlack' });

      await page.getByRole('button', { name: /Configurações/ }).click();
      await page.evaluate(() =>
        window.__host.set('clear_history', { reject: 'Banco indisponível.' }),
      );
      await dialog.getByRole('button', { name: 'Limpar todo o histórico' }).click();
      await page.getByRole('button', { name: 'Excluir tudo' }).click();
      await page.getByText('Não foi possível limpar o histórico.').waitFor();
      assert.ok(
        await page.getByRole('alertdialog', { name: 'Limpar todo o histórico?' }).isVisible(),
      );
      await page.evaluate(() => {
        window.__host.set('clear_history', { reply: null });
        window.__host.set('list_items', { reply: [] });
      });
      await page.getByRole('button', { name: 'Excluir tudo' }).click();
      await page.getByText('Histórico limpo').waitFor();
      await page.getByText('Um espaço para suas próximas ideias').waitFor();
      assert.equal(await page.getByRole('alertdialog').count(), 0);
      assert.ok(await dialog.isVisible());
    } finally {
      await context.close();
    }
  });

  test('storage: report, save, preview, cleanup and their rejections', async () => {
    const report = (maxBytes, automatic = false) => ({
      policy: { automatic, imageDays: 30, textDays: 90, maxBytes },
      usage: {
        itemCount: 40,
        imageCount: 4,
        protectedCount: 2,
        contentBytes: 200_000_000,
        imageBytes: 150_000_000,
        textBytes: 50_000_000,
        protectedBytes: 1_000,
        databaseBytes: 260_000_000,
        cacheBytes: 12_500_000,
        reusableBytes: 0,
      },
    });
    const { context, page } = await pages.hostPage('/', {
      outcomes: { storage_report: { reply: report(250_000_000) } },
    });
    try {
      await page.getByRole('button', { name: /Configurações/ }).click();
      const section = page.locator('.storage-settings');
      const meter = section.getByRole('meter', { name: 'Uso do limite de conteúdo' });
      await meter.waitFor();
      assert.equal(await meter.getAttribute('aria-valuenow'), '80');
      assert.equal(await meter.getAttribute('aria-valuetext'), '200 MB de 250 MB');
      assert.match(await meter.getAttribute('class'), /near-limit/);
      await section
        .getByText('Você está próximo do limite selecionado. A limpeza automática está desativada.')
        .waitFor();
      await section.getByText('12,5 MB').waitFor();
      assert.equal((await section.locator('.storage-note').count()) > 0, true);
      assert.equal(
        await section.getByText('Prévia · valores ilustrativos', { exact: false }).count(),
        0,
      );

      // A history change reloads the report 750 ms later without touching an edited policy.
      await section.getByLabel('Prazo para textos').selectOption({ label: 'Nunca por prazo' });
      const reports = (await calls(page, 'storage_report')).length;
      await page.evaluate(() => {
        window.__host.emit('history-changed', null);
        window.__host.emit('storage-changed', null);
      });
      await page.waitForTimeout(400);
      assert.equal((await calls(page, 'storage_report')).length, reports);
      await waitCalls(page, 'storage_report', reports + 1);
      await page.waitForTimeout(100);
      assert.equal(
        (await calls(page, 'storage_report')).length,
        reports + 1,
        'one timer for both events',
      );
      assert.equal(await section.getByLabel('Prazo para textos').inputValue(), 'never');

      await page.evaluate(
        (r) => window.__host.set('storage_report', { reply: r }),
        report(250_000_000, true),
      );
      await section.getByLabel('Ativar limpeza automática').check();
      await section.getByRole('button', { name: 'Salvar armazenamento' }).click();
      await section
        .getByText(
          'Preferências salvas. A limpeza automática verificará o histórico a cada minuto.',
        )
        .waitFor();
      assert.deepEqual(await calls(page, 'save_retention'), [
        { value: { automatic: true, imageDays: 30, textDays: null, maxBytes: 250_000_000 } },
      ]);
      assert.equal(
        await section.getByLabel('Prazo para textos').inputValue(),
        '90',
        'a changed stored policy replaces the edit',
      );

      await page.evaluate(() =>
        window.__host.set('preview_cleanup', {
          reply: {
            token: 'f3f1c2a4-0000-4000-8000-000000000001',
            itemCount: 2,
            imageCount: 1,
            textCount: 1,
            contentBytes: 1_500_000,
            expiredCount: 1,
            quotaCount: 1,
            protectedCount: 2,
            retainedBytes: 198_500_000,
            overLimitBytes: 3_000,
            compactBytes: 8_192,
          },
        }),
      );
      await section.getByRole('button', { name: 'Revisar limpeza' }).click();
      const confirm = page.getByRole('alertdialog', { name: 'Revisar limpeza' });
      await confirm
        .getByText('2 itens poderão ser removidos: 1 imagem e 1 texto/link/código.')
        .waitFor();
      await confirm
        .getByText('1 por prazo · 1 por limite de espaço. 2 favoritos/fixados preservados.')
        .waitFor();
      await confirm
        .getByText('Há também 8,2 KB de espaço interno reutilizável.', { exact: false })
        .waitFor();
      await confirm
        .getByText('Os itens protegidos manterão o conteúdo 3 KB acima do limite.')
        .waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancelar');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Apagar 2 itens');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancelar');

      await page.evaluate(() => window.__host.set('cleanup_history', { hold: true }));
      await confirm.getByRole('button', { name: 'Apagar 2 itens' }).click();
      await confirm.getByText('Limpando e recuperando espaço no disco…').waitFor();
      await page.keyboard.press('Escape');
      assert.ok(await confirm.isVisible(), 'Escape does not close while cleaning');
      await page.evaluate(() =>
        window.__host.release('cleanup_history', {
          reply: {
            deletedCount: 2,
            skippedCount: 1,
            contentBytes: 1_500_000,
            diskBytesReclaimed: 2_000_000,
            compacted: true,
            warning: null,
          },
        }),
      );
      await section
        .getByText(
          '2 itens removidos · 1,5 MB de conteúdo. Espaço recuperado no disco: 2 MB. 1 itens alterados ou já removidos foram ignorados.',
        )
        .waitFor();
      assert.deepEqual(await calls(page, 'cleanup_history'), [
        { token: 'f3f1c2a4-0000-4000-8000-000000000001' },
      ]);
      assert.equal(
        await page.evaluate(() => document.activeElement.textContent),
        'Revisar limpeza',
      );

      await page.evaluate(() =>
        window.__host.set('cleanup_history', {
          reject: 'A prévia expirou. Revise a limpeza novamente.',
        }),
      );
      await section.getByRole('button', { name: 'Revisar limpeza' }).click();
      await confirm.getByRole('button', { name: 'Apagar 2 itens' }).click();
      await section.getByText('A prévia expirou. Revise a limpeza novamente.').waitFor();
      assert.equal(await confirm.count(), 0);

      await page.evaluate(() => window.__host.set('preview_cleanup', { reject: 42 }));
      await section.getByRole('button', { name: 'Revisar limpeza' }).click();
      await section.getByText('Não foi possível concluir a operação de armazenamento.').waitFor();
      await page.evaluate(() =>
        window.__host.set('storage_report', { reject: 'Falha ao medir armazenamento.' }),
      );
      await section.getByLabel('Atualizar uso de armazenamento').click();
      await section.getByText('Falha ao medir armazenamento.').waitFor();
    } finally {
      await context.close();
    }
  });
});
