// Browser-preview mode end to end: the pages outside the program, on example items kept in
// the browser's storage.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pagesInBrowser } from './support.mjs';

const pages = pagesInBrowser();

async function rowTitles(page) {
  return page.locator('.history .item .item-title').allTextContents();
}

async function waitRows(page, count) {
  await page.waitForFunction(
    (n) => document.querySelectorAll('.history .item').length === n,
    count,
  );
}

describe('main window in browser preview', () => {
  test('filters, search and the day filter narrow the example list', async () => {
    const { context, page } = await pages.previewPage('/');
    try {
      await waitRows(page, 8);
      assert.ok(await page.locator('html.browser-preview').count());
      await page
        .getByText(
          'Prévia da interface · itens de exemplo. A captura automática funciona no aplicativo Linux.',
        )
        .waitFor();
      const titles = await rowTitles(page);
      assert.equal(
        titles[0],
        'const findCustomer = async (id: string) => {',
        'the pinned item comes first',
      );
      assert.equal(await page.locator('.stat-card strong').first().textContent(), '8');

      await page.locator('aside').getByRole('button', { name: 'Links' }).click();
      await waitRows(page, 2);
      assert.equal(await page.locator('.history-heading h2').textContent(), 'Links');
      assert.equal(await page.locator('aside .nav.active').getAttribute('aria-current'), 'page');

      await page.locator('aside').getByRole('button', { name: 'Todo o histórico' }).click();
      await page.getByLabel('Buscar no histórico').fill('NOTION');
      await waitRows(page, 2);
      assert.match(await page.locator('.list-heading').textContent(), /^RESULTADOS 2/);

      await page.getByLabel('Buscar no histórico').fill('não existe nada assim');
      await waitRows(page, 0);
      await page.getByText('Nenhum resultado').waitFor();
      await page.getByText('Tente outra palavra ou tipo de conteúdo.').waitFor();
      await page.getByLabel('Limpar busca').click();
      await waitRows(page, 8);

      // The day filter: "Hoje" selects today's key; the list holds what was copied today.
      const expected = await page.evaluate(() => {
        const items = JSON.parse(localStorage.getItem('quorvelin-preview'));
        const d = new Date();
        const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
        const display = key.split('-').reverse().join('/');
        const count = items.filter((item) => {
          const u = new Date(item.updatedAt * 1000);
          return (
            u.getFullYear() === d.getFullYear() &&
            u.getMonth() === d.getMonth() &&
            u.getDate() === d.getDate()
          );
        }).length;
        return { display, count };
      });
      await page.getByRole('button', { name: 'Hoje' }).click();
      await waitRows(page, expected.count);
      assert.equal(await page.locator('.date-filter').textContent(), expected.display);
      assert.match(await page.locator('.list-heading').textContent(), /^COPIADOS NESTE DIA/);
      await page.getByText(`${expected.count} capturas neste dia`).waitFor();
      assert.equal(
        await page.locator('.calendar-days button.selected-day').getAttribute('aria-pressed'),
        'true',
      );
      await page.locator('.date-filter').click();
      await waitRows(page, 8);
      assert.equal(await page.locator('.date-filter').count(), 0);
    } finally {
      await context.close();
    }
  });

  test('detail actions change the stored list, and pin and clear survive a reload', async () => {
    const { context, page } = await pages.previewPage('/');
    try {
      await waitRows(page, 8);
      await page.locator('.history .item', { hasText: 'Uma boa ideia' }).click();
      await page.locator('.detail').getByText('Notion').first().waitFor();
      assert.equal(await page.locator('.detail .type-pill').textContent(), 'TEXTO');
      await page.getByRole('button', { name: 'Fixar', exact: true }).click();
      await page.waitForFunction(
        () => document.querySelectorAll('.history .item .item-flags svg').length >= 2,
      );
      await page.reload();
      await waitRows(page, 8);
      const titles = await rowTitles(page);
      assert.deepEqual(
        titles.slice(0, 2).sort(),
        [
          'Uma boa ideia não precisa ser lembrada.',
          'const findCustomer = async (id: string) => {',
        ].sort(),
      );

      // Copy writes the content to the browser's clipboard.
      await page.locator('.history .item', { hasText: '#3488FF' }).click();
      await page.getByRole('button', { name: /Copiar para o clipboard/ }).click();
      await page.getByText('Copiado. Use Ctrl + V para colar.').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '#3488FF');

      // The url item links to its content in a new browsing context.
      await page.locator('.history .item', { hasText: 'github.com' }).click();
      const link = page.getByRole('link', { name: 'Abrir no navegador' });
      assert.equal(await link.getAttribute('href'), 'https://github.com/facebook/react');
      assert.equal(await link.getAttribute('target'), '_blank');
      assert.equal(await link.getAttribute('rel'), 'noreferrer');

      // Delete selects the first item of the refreshed list.
      await page.getByRole('button', { name: 'Excluir item' }).click();
      await page.getByText('Item excluído').waitFor();
      await waitRows(page, 7);
      assert.equal(
        await page.locator('.history .item.selected').getAttribute('id'),
        `item-${(await page.locator('.history .item').first().getAttribute('id')).slice(5)}`,
      );

      // Keyboard: Down moves the selection, Delete (outside the search box) deletes.
      await page.locator('body').click({ position: { x: 5, y: 5 } });
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('ArrowDown');
      const second = await page.locator('.history .item').nth(1).getAttribute('id');
      assert.equal(await page.locator('.history .item.selected').getAttribute('id'), second);
      await page.getByLabel('Buscar no histórico').focus();
      await page.keyboard.press('Delete');
      await page.waitForTimeout(150);
      await waitRows(page, 7);

      // Clearing the whole history through the settings keeps it empty after a reload.
      await page.getByRole('button', { name: /Configurações/ }).click();
      await page.getByRole('button', { name: 'Limpar todo o histórico' }).click();
      await page.getByRole('alertdialog', { name: 'Limpar todo o histórico?' }).waitFor();
      await page.getByRole('button', { name: 'Excluir tudo' }).click();
      await page.getByText('Histórico limpo').waitFor();
      await waitRows(page, 0);
      assert.ok(
        await page.getByRole('dialog', { name: 'Configurações' }).isVisible(),
        'the settings stay open',
      );
      await page.reload();
      await page.getByText('Um espaço para suas próximas ideias').waitFor();
      await page.getByText('Selecione um item para ver os detalhes.').waitFor();
      assert.equal(await page.locator('.stat-card strong').first().textContent(), '0');
    } finally {
      await context.close();
    }
  });

  test('an unreadable stored list falls back to the examples', async () => {
    const { context, page } = await pages.previewPage('/');
    try {
      await waitRows(page, 8);
      await page.evaluate(() => localStorage.setItem('quorvelin-preview', '{not json'));
      await page.reload();
      await waitRows(page, 8);
      await page.evaluate(() => localStorage.setItem('quorvelin-preview', 'false'));
      await page.reload();
      await waitRows(page, 8);
    } finally {
      await context.close();
    }
  });

  test('settings and storage dialogs work on local values', async () => {
    const { context, page } = await pages.previewPage('/');
    try {
      await waitRows(page, 8);
      await page.getByRole('button', { name: /Configurações/ }).click();
      const dialog = page.getByRole('dialog', { name: 'Configurações' });
      await dialog.waitFor();
      // Escape does not close the settings, and the page's keys are off.
      await page.keyboard.press('Escape');
      assert.ok(await dialog.isVisible());

      await page.getByRole('button', { name: 'Verificar atualizações' }).click();
      await page.getByText('A verificação de atualizações funciona no aplicativo Linux.').waitFor();
      await page.getByLabel('Verificar ao iniciar e periodicamente').uncheck();
      await page.getByText('Preferências de atualização salvas.').waitFor();
      assert.equal(
        await page.getByLabel('Verificar ao iniciar e periodicamente').isChecked(),
        false,
      );

      assert.ok(await page.getByLabel('Iniciar com a sessão').isDisabled());
      assert.ok(await page.getByLabel('Compartilhar atividade anônima').isDisabled());
      await page
        .getByText('O serviço de contagem ainda não foi configurado nesta versão.')
        .waitFor();

      // Storage: the report is built from the preview list.
      await page
        .getByText('Prévia · valores ilustrativos, sem acesso ao histórico do sistema.')
        .waitFor();
      const bytes = await page.evaluate(() =>
        JSON.parse(localStorage.getItem('quorvelin-preview')).reduce(
          (n, item) => n + new TextEncoder().encode(item.content).length,
          0,
        ),
      );
      assert.equal(await page.locator('.storage-total strong').textContent(), `${bytes} B`);
      await page.getByText('8 itens · 3 favoritos/fixados protegidos.', { exact: false }).waitFor();
      assert.equal(await page.getByText('Indisponível').count(), 1);

      const save = page.getByRole('button', { name: 'Salvar armazenamento' });
      const review = page.getByRole('button', { name: 'Revisar limpeza' });
      assert.ok(await save.isDisabled());
      await page.getByLabel('Prazo para imagens').selectOption({ label: '7 dias sem uso' });
      assert.ok(await save.isEnabled());
      assert.ok(await review.isDisabled());
      await page.getByText('Salve as preferências antes de revisar a limpeza.').waitFor();
      await page.getByLabel('Prazo para imagens').selectOption({ label: '30 dias sem uso' });
      assert.ok(await save.isDisabled(), 'choosing the saved value again leaves nothing to save');
      assert.ok(await review.isEnabled());

      await page.getByLabel('Limite de armazenamento').selectOption({ label: '250 MB' });
      await page.getByLabel('Ativar limpeza automática').check();
      await save.click();
      await page
        .getByText(
          'Preferências salvas. A limpeza automática verificará o histórico a cada minuto.',
        )
        .waitFor();
      assert.deepEqual(
        await page.evaluate(() => JSON.parse(localStorage.getItem('quorvelin-retention-preview'))),
        {
          automatic: true,
          imageDays: 30,
          textDays: 90,
          maxBytes: 250000000,
        },
      );
      await page.getByRole('meter', { name: 'Uso do limite de conteúdo' }).waitFor();
      assert.match(await page.locator('.storage-total span').textContent(), / \/ 250 MB$/);

      await review.click();
      const confirm = page.getByRole('alertdialog', { name: 'Revisar limpeza' });
      await confirm.waitFor();
      await confirm
        .getByText('Nenhum item está elegível para limpeza pelas regras atuais.')
        .waitFor();
      assert.ok(await confirm.getByRole('button', { name: 'Recuperar espaço livre' }).isDisabled());
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancelar');
      await page.keyboard.press('Tab');
      assert.equal(
        await page.evaluate(() => document.activeElement.textContent),
        'Cancelar',
        'the focus stays in the dialog',
      );
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'detached' });
      assert.equal(
        await page.evaluate(() => document.activeElement.textContent),
        'Revisar limpeza',
      );
      assert.ok(await dialog.isVisible());

      // The floating and capture rows flip their shown state.
      await page.getByRole('button', { name: 'Ocultar' }).click();
      assert.equal(
        await page.getByRole('button', { name: 'Mostrar' }).getAttribute('aria-pressed'),
        'false',
      );
      await page.getByRole('button', { name: 'Pausar' }).click();
      await page.getByRole('button', { name: 'Retomar' }).waitFor();
      await page.getByText('Captura pausada').waitFor();

      await page.locator('textarea').fill('Chrome\nSlack');
      await page.getByRole('button', { name: 'Salvar preferências' }).click();
      await page.getByText('Preferências salvas', { exact: true }).waitFor();
      await dialog.waitFor({ state: 'detached' });

      // The saved policy is read again at the next opening.
      await page.reload();
      await page.getByRole('button', { name: /Configurações/ }).click();
      await page.getByRole('meter').waitFor();
      assert.equal(await page.getByLabel('Limite de armazenamento').inputValue(), '250000000');
    } finally {
      await context.close();
    }
  });

  test('the quick-paste button goes to the quick-paste view in the same tab', async () => {
    const { context, page } = await pages.previewPage('/');
    try {
      await waitRows(page, 8);
      await page.getByRole('button', { name: /Colagem rápida/ }).click();
      await page.waitForURL(/\?view=launcher$/);
      await page.locator('.quick-item').first().waitFor();
    } finally {
      await context.close();
    }
  });
});

describe('quick paste in browser preview', () => {
  test('keyboard paths select, paste, clear and focus', async () => {
    const { context, page } = await pages.previewPage('/?view=launcher');
    try {
      await page.waitForFunction(() => document.querySelectorAll('.quick-item').length === 8);
      await page.getByText('Prévia · itens de exemplo').waitFor();
      await page.getByText('Abra este painel sobre o aplicativo onde deseja colar.').waitFor();
      assert.equal(await page.locator('.quick-count').textContent(), '8 itens');
      assert.equal(
        await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
        'Buscar no histórico',
      );
      assert.equal(await page.locator('.quick-item.selected').getAttribute('id'), 'quick-1');
      await page.keyboard.press('ArrowUp');
      assert.equal(
        await page.locator('.quick-item.selected').getAttribute('id'),
        'quick-1',
        'Up on the first row stays',
      );
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.locator('.quick-item.selected').getAttribute('id'), 'quick-3');
      assert.match(await page.locator('.quick-selection pre').textContent(), /^Uma boa ideia/);

      await page.keyboard.press('Enter');
      await page
        .getByText('Prévia: texto copiado. A colagem direta funciona no aplicativo Linux.')
        .waitFor();
      assert.equal(
        await page.evaluate(() => navigator.clipboard.readText()),
        'Uma boa ideia não precisa ser lembrada.\nPrecisa ser encontrada quando você precisa dela.',
      );
      await page.getByLabel('Fechar mensagem').click();
      assert.equal(await page.locator('.quick-error').count(), 0);

      await page.getByRole('button', { name: 'Copiar sem colar' }).click();
      await page.getByText('Item copiado. Use Ctrl+V no destino.').waitFor();

      await page.getByRole('button', { name: 'Favoritos', exact: true }).click();
      await page.waitForFunction(() => document.querySelectorAll('.quick-item').length === 2);
      assert.equal(
        await page.locator('.quick-filters .active').getAttribute('aria-pressed'),
        'true',
      );
      await page.getByRole('button', { name: 'Tudo', exact: true }).click();

      await page.locator('.quick-footer').click();
      await page.keyboard.press('Control+f');
      assert.equal(
        await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
        'Buscar no histórico',
      );
      await page.keyboard.type('select');
      await page.waitForFunction(() => document.querySelectorAll('.quick-item').length === 1);
      assert.equal(await page.locator('.quick-item.selected').getAttribute('id'), 'quick-4');
      await page.keyboard.press('Escape');
      assert.equal(await page.getByLabel('Buscar no histórico').inputValue(), '');
      await page.waitForFunction(() => document.querySelectorAll('.quick-item').length === 8);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Shift+Enter');
      await page.getByText('Prévia: texto copiado.', { exact: false }).waitFor();

      // Double click pastes; the quick view never shows the stored main list.
      await page.evaluate(() => localStorage.setItem('quorvelin-preview', '[]'));
      await page.reload();
      await page.waitForFunction(() => document.querySelectorAll('.quick-item').length === 8);
      await page.locator('#quick-7').dblclick();
      await page.getByText('Prévia: texto copiado.', { exact: false }).waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '#3488FF');

      await page.getByRole('button', { name: 'Abrir acervo completo' }).click();
      await page.waitForURL((url) => url.pathname === '/' && url.search === '');
    } finally {
      await context.close();
    }
  });
});

describe('floating toolbar in browser preview', () => {
  test('shows four buttons and removes itself on close', async () => {
    const { context, page } = await pages.previewPage('/?view=floating', {
      width: 154,
      height: 56,
    });
    try {
      await page.locator('.floating-toolbar').waitFor();
      assert.ok(await page.locator('body.floating-view').count());
      const box = await page.locator('.floating-toolbar').boundingBox();
      assert.deepEqual([box.width, box.height], [154, 56]);
      for (const label of [
        'Arrastar botão flutuante',
        'Abrir colagem rápida',
        'Colar clipboard sem formatação',
        'Fechar botão flutuante',
      ]) {
        await page.getByRole('button', { name: label }).waitFor();
      }
      await page.getByRole('button', { name: 'Colar clipboard sem formatação' }).click();
      await page.getByRole('button', { name: 'Abrir colagem rápida' }).click();
      assert.equal(await page.locator('.floating-error-dot').count(), 0);
      await page.getByRole('button', { name: 'Fechar botão flutuante' }).click();
      await page.locator('.floating-toolbar').waitFor({ state: 'detached' });
      assert.equal(await page.locator('#root').innerHTML(), '');
    } finally {
      await context.close();
    }
  });
});
