import { describe, expect, it } from 'vitest';
import {
  defaultPolicy,
  loadPreviewItems,
  loadPreviewPolicy,
  makeExampleItems,
  previewCleanup,
  previewMainList,
  previewMutate,
  previewOverview,
  previewQuickList,
  previewStorageReport,
  savePreviewItems,
  savePreviewPolicy,
} from '../../src/preview.js';
import { dayRange } from '../../src/helpers.jsx';
import { heatLevel, monthCells } from '../../src/Dashboard.jsx';

// The pages' storage is the browser's local storage; this holds its text values the same way.
class MemoryStorage {
  values = new Map();
  getItem(key) {
    return this.values.has(key) ? this.values.get(key) : null;
  }
  setItem(key, value) {
    this.values.set(key, String(value));
  }
}

const now = Math.floor(new Date(2025, 5, 18, 15, 0, 0).getTime() / 1000);
const examples = makeExampleItems(now);
const ids = (list) => list.map((item) => item.id);

describe('example items', () => {
  it('are the eight examples with fixed fields', () => {
    expect(ids(examples)).toEqual(['1', '2', '3', '4', '5', '6', '7', '8']);
    for (const item of examples) {
      expect(item).toMatchObject({ copyCount: 1, useCount: 0 });
      expect(item.createdAt).toBe(item.updatedAt);
      expect(item).not.toHaveProperty('ocrStatus');
      expect(item.sourceTitle).toBe(
        item.kind === 'code' ? 'customer.repository.ts — workspace' : '',
      );
    }
    expect(examples[0]).toMatchObject({
      kind: 'code',
      pinned: true,
      favorite: false,
      updatedAt: now - 120,
    });
    expect(examples[7].updatedAt).toBe(now - 87000);
    expect(examples.filter((item) => item.favorite).map((item) => item.id)).toEqual(['2', '5']);
    expect(
      examples
        .filter((item) => item.kind === 'url')
        .every((item) => item.content.startsWith('https://')),
    ).toBe(true);
  });
});

describe('list_items of the quick-paste view', () => {
  it.each([
    ['', 'all', ['1', '2', '3', '4', '5', '6', '7', '8']],
    ['', 'favorites', ['2', '5']],
    ['', 'text', ['3', '5', '7', '8']],
    ['', 'image', []],
    ['', 'pinned', []],
    ['NOTION', 'all', ['3', '8']],
    ['workspace', 'all', ['1', '4']],
    ['chrome', 'favorites', ['2']],
    ['REUNIÃO', 'text', ['8']],
  ])('query %j with filter %s keeps %j', (query, filter, expected) => {
    expect(ids(previewQuickList(query, filter, examples))).toEqual(expected);
  });
});

describe('list_items of the main window', () => {
  const stored = previewMutate(examples, '7', 'pin');
  it.each([
    [{ query: '', filter: 'all', day: '' }, ['1', '7', '2', '3', '4', '5', '6', '8']],
    [{ query: '', filter: 'pinned', day: '' }, ['1', '7']],
    [{ query: '', filter: 'code', day: '' }, ['1', '4']],
    [{ query: 'customers', filter: 'all', day: '' }, ['1', '4']],
    [{ query: '', filter: 'all', day: '2025-06-18' }, ['1', '7', '2', '3', '4', '5', '6']],
    [{ query: '', filter: 'all', day: '2025-06-17' }, ['8']],
    [{ query: 'slack', filter: 'favorites', day: '2025-06-18' }, ['5']],
  ])('%j gives %j', (args, expected) => {
    expect(ids(previewMainList(stored, args))).toEqual(expected);
  });
});

describe('get_overview in preview', () => {
  it('counts the stored list and the days of the shown month', () => {
    const [juneStart] = dayRange('2025-06-01');
    const [julyStart] = dayRange('2025-07-01');
    const items = [
      ...examples,
      { ...examples[2], id: '9', kind: 'image', useCount: 4, updatedAt: now - 40 * 86400 },
    ];
    expect(previewOverview(items, juneStart, julyStart)).toEqual({
      total: 9,
      favorites: 2,
      images: 1,
      uses: 4,
      days: [
        { day: '2025-06-18', count: 7 },
        { day: '2025-06-17', count: 1 },
      ],
    });
    expect(previewOverview([], juneStart, julyStart)).toEqual({
      total: 0,
      favorites: 0,
      images: 0,
      uses: 0,
      days: [],
    });
  });
});

describe('mutate_item and clear_history in preview', () => {
  it.each([
    ['pin', '3', (list) => list.find((item) => item.id === '3').pinned, true],
    ['pin', '1', (list) => list.find((item) => item.id === '1').pinned, false],
    ['favorite', '2', (list) => list.find((item) => item.id === '2').favorite, false],
    ['delete', '4', (list) => ids(list).includes('4'), false],
  ])('%s of item %s', (action, id, read, expected) => {
    const result = previewMutate(examples, id, action);
    expect(read(result)).toBe(expected);
    expect(examples.find((item) => item.id === id)).toBeDefined();
  });

  it('keeps changes and an empty list in the browser storage', () => {
    const storage = new MemoryStorage();
    expect(loadPreviewItems(storage, examples)).toBe(examples);
    savePreviewItems(previewMutate(examples, '3', 'pin'), storage);
    expect(loadPreviewItems(storage, examples).find((item) => item.id === '3').pinned).toBe(true);
    savePreviewItems([], storage);
    expect(loadPreviewItems(storage, examples)).toEqual([]);
  });

  it.each([['{broken'], ['null'], ['false']])(
    'a stored value %s falls back to the examples',
    (text) => {
      const storage = new MemoryStorage();
      storage.setItem('quorvelin-preview', text);
      expect(loadPreviewItems(storage, examples)).toBe(examples);
    },
  );
});

describe('storage_report, save_retention and preview_cleanup in preview', () => {
  it('builds the report from the list and the stored policy', () => {
    const storage = new MemoryStorage();
    const items = [
      { ...examples[0], content: 'ação' },
      { ...examples[2], content: 'abc', favorite: true },
      { ...examples[6], id: 'img', kind: 'image', content: '' },
    ];
    const report = previewStorageReport(items, storage);
    expect(report).toEqual({
      policy: defaultPolicy,
      usage: {
        itemCount: 3,
        imageCount: 1,
        protectedCount: 2,
        contentBytes: 9,
        imageBytes: 0,
        textBytes: 9,
        protectedBytes: 9,
        databaseBytes: 9 + 65536,
        cacheBytes: null,
      },
    });
    const policy = { automatic: true, imageDays: 7, textDays: null, maxBytes: 250000000 };
    savePreviewPolicy(policy, storage);
    expect(storage.getItem('quorvelin-retention-preview')).toBe(JSON.stringify(policy));
    expect(previewStorageReport(items, storage).policy).toEqual(policy);
  });

  it.each([['not json'], ['null'], ['false'], ['[1,2]']])(
    'a stored policy %s reads as the default',
    (text) => {
      const storage = new MemoryStorage();
      storage.setItem('quorvelin-retention-preview', text);
      expect(loadPreviewPolicy(storage)).toEqual(defaultPolicy);
    },
  );

  it('answers a preview that finds nothing to delete', () => {
    const report = previewStorageReport(examples, new MemoryStorage());
    expect(previewCleanup(report)).toEqual({
      token: 'preview',
      itemCount: 0,
      imageCount: 0,
      textCount: 0,
      contentBytes: 0,
      expiredCount: 0,
      quotaCount: 0,
      protectedCount: 3,
      retainedBytes: report.usage.contentBytes,
      overLimitBytes: 0,
      compactBytes: 0,
    });
  });
});

describe('month grid', () => {
  it.each([
    [new Date(2025, 8, 1), 0, 35],
    [new Date(2024, 11, 1), 6, 42],
    [new Date(2021, 1, 1), 0, 28],
    [new Date(2025, 1, 1), 5, 35],
  ])('%s has %i leading blanks and %i cells', (month, blanks, cells) => {
    const grid = monthCells(month);
    expect(grid).toHaveLength(cells);
    expect(grid.findIndex((cell) => cell !== null)).toBe(blanks);
    expect(grid[blanks].day).toBe(1);
  });

  it.each([
    [0, 10, 0],
    [1, 10, 1],
    [3, 10, 2],
    [6, 10, 3],
    [8, 10, 4],
    [10, 10, 4],
    [1, 1, 4],
  ])('a count of %i with maximum %i has level %i', (count, max, level) => {
    expect(heatLevel(count, max)).toBe(level);
  });
});
