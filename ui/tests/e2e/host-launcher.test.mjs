// The quick-paste view and the floating toolbar inside the program, against a scripted
// page API.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { calls, listHeights, makeItem, pagesInBrowser } from './support.mjs';

const pages = pagesInBrowser();

async function waitCalls(page, name, count) {
  await page.waitForFunction(([n, c]) => window.__host.callsOf(n).length >= c, [name, count]);
  return calls(page, name);
}

const rows = (page, n) =>
  page.waitForFunction((c) => document.querySelectorAll('.quick-item').length === c, n);

describe('quick paste inside the program', () => {
  test('reset, paste, copy and their failures', async () => {
    const items = [
      makeItem(1, { pinned: true, favorite: true }),
      makeItem(2, { kind: 'image', content: '', ocrStatus: 'empty', sourceApp: '' }),
      makeItem(3, { content: '   ' }),
    ];
    const { context, page } = await pages.hostPage(
      '/?view=launcher',
      {
        label: 'launcher',
        outcomes: {
          list_items: { reply: items },
          get_paste_target: { reply: 'Relatório anual.docx — Word' },
        },
      },
      { width: 580, height: 620 },
    );
    try {
      await rows(page, 3);
      assert.deepEqual(await calls(page, 'list_items'), [
        { query: '', filter: 'all', start: null, end: null },
      ]);
      await page.getByText('Colar em: Relatório anual.docx — Word').waitFor();
      assert.equal(
        await page.locator('.quick-destination').getAttribute('title'),
        'Relatório anual.docx — Word',
      );
      assert.equal(await page.locator('.quick-preview').count(), 0);
      for (const event of ['launcher-opened', 'history-changed', 'paste-failed']) {
        assert.equal(await page.evaluate((e) => window.__host.listenerCount(e), event), 1, event);
      }
      assert.equal(
        await page.locator('.quick-item').first().locator('small').textContent(),
        'Editor · Fixado · Favorito',
      );
      assert.equal(await page.locator('.quick-count').textContent(), '3 itens');

      await page.keyboard.press('Enter');
      assert.deepEqual(await waitCalls(page, 'paste_item', 1), [{ id: items[0].id, plain: false }]);
      await page.keyboard.press('Shift+Enter');
      assert.deepEqual((await waitCalls(page, 'paste_item', 2))[1], {
        id: items[0].id,
        plain: true,
      });

      // The image row: its picture, its texts, and Shift+Enter refused for empty text.
      await page.keyboard.press('ArrowDown');
      assert.deepEqual(await waitCalls(page, 'get_image', 1), [{ id: items[1].id }]);
      await page.getByAltText('Print selecionado').waitFor();
      await page.getByText('Imagem sem texto OCR. Enter cola a imagem original.').waitFor();
      assert.equal(
        await page.locator('.quick-item.selected strong').textContent(),
        'Imagem sem texto reconhecido',
      );
      assert.equal(
        await page.locator('.quick-item.selected small').textContent(),
        'Origem desconhecida',
      );
      assert.ok(await page.getByRole('button', { name: /Colar texto do print/ }).isDisabled());
      await page.getByRole('button', { name: /Colar imagem/ }).waitFor();
      await page.keyboard.press('Shift+Enter');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal(
        await page.locator('.quick-item.selected').getAttribute('id'),
        `quick-${items[2].id}`,
        'Down on the last row stays',
      );
      await page.keyboard.press('Shift+Enter');
      await page.waitForTimeout(100);
      assert.equal(
        (await calls(page, 'paste_item')).length,
        2,
        'white space is not pasted as text',
      );

      // A paste that is still running disables the rows and ignores keys.
      await page.evaluate(() => window.__host.set('paste_item', { hold: true }));
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: /Colando…/ }).waitFor();
      assert.equal(await page.locator('.quick-list').getAttribute('aria-busy'), 'true');
      assert.ok(await page.locator('.quick-item').first().isDisabled());
      await page.keyboard.press('Enter');
      await page.waitForTimeout(100);
      assert.equal(
        (await calls(page, 'paste_item')).length,
        3,
        'a second Enter starts no second paste',
      );
      await page.evaluate(() =>
        window.__host.release('paste_item', {
          reject:
            'O aplicativo de destino foi fechado. Abra o painel novamente no aplicativo desejado.',
        }),
      );
      await page
        .getByText(
          'O aplicativo de destino foi fechado. Abra o painel novamente no aplicativo desejado.',
        )
        .waitFor();
      await page.getByLabel('Fechar mensagem').click();

      await page.evaluate(() => window.__host.emit('paste-failed', 'Falha ao executar colagem.'));
      await page.getByText('Falha ao executar colagem.').waitFor();

      await page.evaluate(() => window.__host.set('copy_item', { reject: { broken: true } }));
      await page.getByRole('button', { name: 'Copiar sem colar' }).click();
      await page.getByText('Não foi possível concluir a ação. Tente novamente.').waitFor();
      await page.evaluate(() => window.__host.set('copy_item', { reply: null }));
      await page.getByRole('button', { name: 'Copiar sem colar' }).click();
      await page.getByText('Item copiado. Use Ctrl+V no destino.').waitFor();
      assert.deepEqual((await calls(page, 'copy_item')).at(-1), { id: items[2].id });

      // A history change lists at once with the current search and filter.
      await page.getByRole('button', { name: 'Prints', exact: true }).click();
      await page.getByLabel('Buscar no histórico').fill('rel');
      await page.waitForTimeout(200);
      const before = (await calls(page, 'list_items')).length;
      await page.evaluate(() => window.__host.emit('history-changed', null));
      assert.deepEqual((await waitCalls(page, 'list_items', before + 1)).at(-1), {
        query: 'rel',
        filter: 'image',
        start: null,
        end: null,
      });

      // launcher-opened resets: empty search, filter all, first row, no message, new target.
      await page.evaluate(() => window.__host.set('get_paste_target', { reply: '' }));
      await page.evaluate(() => window.__host.emit('launcher-opened', null));
      await page.waitForFunction(
        () => document.querySelector('.quick-filters .active').textContent === 'Tudo',
      );
      assert.equal(await page.getByLabel('Buscar no histórico').inputValue(), '');
      await page.getByText('Abra este painel sobre o aplicativo onde deseja colar.').waitFor();
      await page.waitForFunction(() =>
        document.querySelector('.quick-item.selected')?.id.endsWith('000000000001'),
      );
      assert.equal(await page.locator('.quick-error').count(), 0);
      assert.equal(
        await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
        'Buscar no histórico',
      );
      assert.equal((await calls(page, 'get_paste_target')).length, 2);

      // Esc: a search text first, then the window.
      await page.getByLabel('Buscar no histórico').fill('x');
      await page.keyboard.press('Escape');
      assert.equal(await page.getByLabel('Buscar no histórico').inputValue(), '');
      assert.equal((await calls(page, '<hide>')).length, 0);
      await page.keyboard.press('Escape');
      await waitCalls(page, '<hide>', 1);
      await page.getByRole('button', { name: 'Fechar painel' }).click();
      await waitCalls(page, '<hide>', 2);
      await page.getByRole('button', { name: 'Abrir acervo completo' }).click();
      await waitCalls(page, 'open_dashboard', 1);
    } finally {
      await context.close();
    }
  });

  test('a held key acts once: repeats of Enter, Shift+Enter and Escape do nothing, arrows repeat', async () => {
    const items = [makeItem(1), makeItem(2), makeItem(3)];
    const releaseKeys = 'Solte as teclas e tente colar novamente.';
    const { context, page } = await pages.hostPage(
      '/?view=launcher',
      {
        label: 'launcher',
        outcomes: { list_items: { reply: items }, paste_item: { reject: releaseKeys } },
      },
      { width: 580, height: 620 },
    );
    try {
      await rows(page, 3);
      // Held Enter: the paste fails while the key is still down, the window is usable again,
      // and the key's repeats must not start a second paste.
      await page.keyboard.down('Enter');
      await page.getByText(releaseKeys).waitFor();
      for (let i = 0; i < 5; i += 1) await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.keyboard.down('Shift');
      await page.keyboard.down('Enter');
      for (let i = 0; i < 5; i += 1) await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.keyboard.up('Shift');
      await page.waitForTimeout(100);
      assert.deepEqual(await calls(page, 'paste_item'), [
        { id: items[0].id, plain: false },
        { id: items[0].id, plain: true },
      ]);

      // The same over a focused row and over the focused paste button.
      await page.locator(`#quick-${items[0].id}`).focus();
      await page.keyboard.down('Enter');
      await waitCalls(page, 'paste_item', 3);
      await page.locator(`#quick-${items[0].id}`).focus();
      for (let i = 0; i < 5; i += 1) await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.locator('.quick-paste').focus();
      await page.keyboard.down('Enter');
      await waitCalls(page, 'paste_item', 4);
      await page.locator('.quick-paste').focus();
      for (let i = 0; i < 5; i += 1) await page.keyboard.down('Enter');
      await page.keyboard.up('Enter');
      await page.waitForTimeout(100);
      assert.equal((await calls(page, 'paste_item')).length, 4);

      // Arrows repeat: one press and two repeats move two rows.
      await page.getByLabel('Buscar no histórico').focus();
      for (let i = 0; i < 3; i += 1) await page.keyboard.down('ArrowDown');
      await page.keyboard.up('ArrowDown');
      assert.equal(
        await page.locator('.quick-item.selected').getAttribute('id'),
        `quick-${items[2].id}`,
      );

      // Escape held over a search text clears it once and never hides the window.
      await page.getByLabel('Buscar no histórico').fill('abc');
      for (let i = 0; i < 5; i += 1) await page.keyboard.down('Escape');
      await page.keyboard.up('Escape');
      assert.equal(await page.getByLabel('Buscar no histórico').inputValue(), '');
      assert.equal((await calls(page, '<hide>')).length, 0);
    } finally {
      await context.close();
    }
  });

  test('an Escape that hid the window before its release: the next opening closes on one Escape', async () => {
    for (const [address, label] of [
      ['/?view=launcher', 'launcher'],
      ['/', 'main'],
    ]) {
      const { context, page } = await pages.hostPage(address, {
        label,
        outcomes: { list_items: { reply: [makeItem(1)] } },
      });
      try {
        await page.locator('[id$="' + makeItem(1).id + '"]').waitFor();
        for (let opening = 1; opening <= 3; opening += 1) {
          // The key never comes up here: the release goes to the window in front. Its next
          // press then arrives marked as a repeat, as WebKitGTK marks it.
          await page.keyboard.down('Escape');
          await waitCalls(page, '<hide>', opening);
          await page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', {
              configurable: true,
              get: () => 'hidden',
            });
            document.dispatchEvent(new Event('visibilitychange'));
            window.dispatchEvent(new Event('blur'));
            Object.defineProperty(document, 'visibilityState', {
              configurable: true,
              get: () => 'visible',
            });
            document.dispatchEvent(new Event('visibilitychange'));
            window.__host.emit('launcher-opened', null);
          });
        }
        // Held in the window, its repeats still do nothing.
        await page.keyboard.down('Escape');
        await page.keyboard.down('Escape');
        await page.waitForTimeout(100);
        assert.equal((await calls(page, '<hide>')).length, 4, label);
      } finally {
        await context.close();
      }
    }
  });

  test('a long list keeps its height while it is scrolled', async () => {
    const items = Array.from({ length: 300 }, (_, i) => makeItem(i + 1));
    const { context, page } = await pages.hostPage(
      '/?view=launcher',
      { label: 'launcher', outcomes: { list_items: { reply: items } } },
      { width: 440, height: 640 },
    );
    try {
      await rows(page, 300);
      const { before, after, row } = await listHeights(page, '.quick-list');
      assert.equal(row, 60);
      assert.equal(before, after);
      assert.ok(before >= 300 * 60 + 299 * 5, `${before} px`);
    } finally {
      await context.close();
    }
  });

  test('only the answer of the latest list request is shown', async () => {
    const { context, page } = await pages.hostPage(
      '/?view=launcher',
      { label: 'launcher', outcomes: { list_items: { reply: [makeItem(1)] } } },
      { width: 580, height: 620 },
    );
    try {
      await rows(page, 1);
      await page.evaluate(() => window.__host.set('list_items', { hold: true }));
      // One input event: keys typed apart could each outlast the search pause on a loaded machine.
      await page.getByLabel('Buscar no histórico').fill('abc');
      await waitCalls(page, 'list_items', 2);
      assert.deepEqual((await calls(page, 'list_items')).slice(1), [
        { query: 'abc', filter: 'all', start: null, end: null },
      ]);
      await page.getByLabel('Buscar no histórico').fill('abcd');
      await waitCalls(page, 'list_items', 3);
      // The overtaken request answers last: its list must not replace the newer one.
      await page.evaluate(() => {
        const [older, newer] = window.__host.held.list_items.splice(0);
        newer.resolve([]);
        setTimeout(
          () =>
            older.resolve([
              {
                id: 'late',
                kind: 'text',
                content: 'atrasado',
                sourceApp: '',
                sourceTitle: '',
                favorite: false,
                pinned: false,
                copyCount: 1,
                useCount: 0,
                createdAt: 0,
                updatedAt: 0,
                ocrStatus: null,
              },
            ]),
          50,
        );
      });
      await page.getByText('Nenhum resultado').waitFor();
      await page.waitForTimeout(200);
      assert.equal(await page.locator('.quick-item').count(), 0);
      assert.equal(await page.locator('.quick-count').textContent(), '0 itens');

      await page.evaluate(() =>
        window.__host.set('list_items', {
          reply: Array.from({ length: 300 }, (_, i) => ({
            id: String(i),
            kind: 'text',
            content: `t${i}`,
            sourceApp: 'A',
            sourceTitle: '',
            favorite: false,
            pinned: false,
            copyCount: 1,
            useCount: 0,
            createdAt: 0,
            updatedAt: 0,
            ocrStatus: null,
          })),
        }),
      );
      await page.getByLabel('Limpar busca').click();
      await rows(page, 300);
      assert.equal(await page.locator('.quick-count').textContent(), '300+ itens');

      await page.evaluate(() =>
        window.__host.set('get_paste_target', { reject: 'Banco indisponível.' }),
      );
      await page.evaluate(() => window.__host.emit('launcher-opened', null));
      await page.getByText('Banco indisponível.').waitFor();
    } finally {
      await context.close();
    }
  });
});

describe('floating toolbar inside the program', () => {
  test('its buttons call their commands and a failed paste shows the dot', async () => {
    const { context, page } = await pages.hostPage(
      '/?view=floating',
      {
        label: 'floating',
        outcomes: { paste_item: { reject: 'Não há texto no clipboard para colar.' } },
      },
      { width: 154, height: 56 },
    );
    try {
      await page.locator('.floating-toolbar').waitFor();
      const plain = page.getByRole('button', { name: 'Colar clipboard sem formatação' });
      const close = page.getByRole('button', { name: 'Fechar botão flutuante' });
      assert.equal(await plain.getAttribute('title'), 'Colar texto atual sem formatação');
      await plain.click();
      await page.locator('.floating-error-dot').waitFor();
      assert.deepEqual(await calls(page, 'paste_item'), [{ id: null, plain: true }]);
      assert.equal(await plain.getAttribute('title'), 'Não há texto no clipboard para colar.');
      assert.equal(await close.getAttribute('title'), 'Não há texto no clipboard para colar.');

      await page.evaluate(() => window.__host.set('paste_item', { reply: null }));
      await plain.click();
      await page.locator('.floating-error-dot').waitFor({ state: 'detached' });
      assert.equal(
        await close.getAttribute('title'),
        'Ocultar · mostre novamente nas configurações',
      );

      await page.getByRole('button', { name: 'Abrir colagem rápida' }).click();
      await waitCalls(page, 'open_launcher', 1);
      await page
        .getByRole('button', { name: 'Arrastar botão flutuante' })
        .click({ button: 'right' });
      assert.equal((await calls(page, '<drag>')).length, 0, 'only the primary button drags');
      await page.getByRole('button', { name: 'Arrastar botão flutuante' }).click();
      await waitCalls(page, '<drag>', 1);

      await page.evaluate(() =>
        window.__host.set('set_floating', { reject: 'Falha ao alterar botão flutuante.' }),
      );
      await close.click();
      assert.deepEqual(await waitCalls(page, 'set_floating', 1), [{ enabled: false }]);
      await page.locator('.floating-error-dot').waitFor();
      assert.equal(await close.getAttribute('title'), 'Falha ao alterar botão flutuante.');
      assert.ok(
        await page.locator('.floating-toolbar').isVisible(),
        'inside the program the back end hides the window',
      );
      assert.equal(
        await page.evaluate(() => window.__host.listenerCount('history-changed')),
        0,
        'the toolbar hears no events',
      );
    } finally {
      await context.close();
    }
  });
});
