// Screenshots of the three views and the two dialogs, in browser-preview mode.
import { mkdirSync } from 'node:fs';
import { launchBrowser, previewPage, startServer } from './support.mjs';

const out = process.argv[2] || '/work/screens';
mkdirSync(out, { recursive: true });
const server = await startServer();
const browser = await launchBrowser();
try {
  let { context, page } = await previewPage(browser, server.url, '/');
  await page.waitForSelector('.item');
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${out}/main.png` });
  await page.locator('.history .item', { hasText: 'Uma boa ideia' }).click();
  await page.getByRole('button', { name: 'Hoje' }).click();
  await page.mouse.wheel(0, 700);
  await page.waitForTimeout(300);
  await page.screenshot({ path: `${out}/main-scrolled.png` });
  await page.getByRole('button', { name: /Configurações/ }).click();
  await page.waitForSelector('.storage-total');
  await page.screenshot({ path: `${out}/settings.png` });
  await page.locator('.modal').evaluate((modal) => modal.scrollTo(0, modal.scrollHeight));
  await page.waitForTimeout(200);
  await page.screenshot({ path: `${out}/settings-bottom.png` });
  await page.locator('.modal').evaluate((modal) => modal.scrollTo(0, 0));
  await page.getByRole('button', { name: 'Revisar limpeza' }).click();
  await page.waitForSelector('.storage-confirm');
  await page.screenshot({ path: `${out}/cleanup-preview.png` });
  await context.close();

  ({ context, page } = await previewPage(browser, server.url, '/?view=launcher', {
    width: 580,
    height: 620,
  }));
  await page.waitForSelector('.quick-item');
  await page.screenshot({ path: `${out}/quick-paste.png` });
  await context.close();

  ({ context, page } = await previewPage(browser, server.url, '/?view=floating', {
    width: 154,
    height: 56,
  }));
  await page.waitForSelector('.floating-toolbar');
  await page.screenshot({ path: `${out}/floating.png` });
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
console.log(`screenshots in ${out}`);
