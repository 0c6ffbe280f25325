// Browser-preview mode: outside the program every command is replaced by a local
// behaviour on example items kept in the browser's storage.
import { dayKey } from './helpers.jsx';

export const previewItemsKey = 'quorvelin-preview';
export const previewPolicyKey = 'quorvelin-retention-preview';

export const defaultPolicy = Object.freeze({
  automatic: false,
  imageDays: 30,
  textDays: 90,
  maxBytes: null,
});

const loadedAt = Math.floor(Date.now() / 1000);

export function exampleItem(
  id,
  kind,
  content,
  sourceApp,
  age,
  favorite = false,
  pinned = false,
  now = loadedAt,
) {
  return {
    id,
    kind,
    content,
    sourceApp,
    sourceTitle: kind === 'code' ? 'customer.repository.ts — workspace' : '',
    favorite,
    pinned,
    copyCount: 1,
    useCount: 0,
    createdAt: now - age,
    updatedAt: now - age,
  };
}

export function makeExampleItems(now = loadedAt) {
  return [
    exampleItem(
      '1',
      'code',
      'const findCustomer = async (id: string) => {\n  return db.customers.findUnique({\n    where: { id },\n  });\n};',
      'Visual Studio Code',
      120,
      false,
      true,
      now,
    ),
    exampleItem(
      '2',
      'url',
      'https://developer.mozilla.org/pt-BR/docs/Web/API/Clipboard_API',
      'Chrome',
      840,
      true,
      false,
      now,
    ),
    exampleItem(
      '3',
      'text',
      'Uma boa ideia não precisa ser lembrada.\nPrecisa ser encontrada quando você precisa dela.',
      'Notion',
      1860,
      false,
      false,
      now,
    ),
    exampleItem(
      '4',
      'code',
      'SELECT id, name, email\nFROM customers\nWHERE active = true\nORDER BY created_at DESC;',
      'DataGrip',
      3800,
      false,
      false,
      now,
    ),
    exampleItem(
      '5',
      'text',
      'Revisar o fluxo de onboarding e simplificar a primeira experiência.',
      'Slack',
      7400,
      true,
      false,
      now,
    ),
    exampleItem('6', 'url', 'https://github.com/facebook/react', 'Chrome', 9100, false, false, now),
    exampleItem('7', 'text', '#3488FF', 'Figma', 16000, false, false, now),
    exampleItem(
      '8',
      'text',
      'Reunião de produto · quinta-feira, 14h\nPauta: busca, privacidade e experiência de teclado.',
      'Notion',
      87000,
      false,
      false,
      now,
    ),
  ];
}

export const exampleItems = makeExampleItems();

function browserStorage() {
  try {
    return typeof window !== 'undefined' ? window.localStorage : undefined;
  } catch {
    return undefined;
  }
}

function readStored(key, storage) {
  try {
    const text = storage?.getItem(key);
    if (text == null) return undefined;
    const value = JSON.parse(text);
    return value === null || value === false ? undefined : value;
  } catch {
    return undefined;
  }
}

function writeStored(key, value, storage) {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    /* a full or refused storage only loses the preview's memory */
  }
}

export function loadPreviewItems(storage = browserStorage(), fallback = exampleItems) {
  const value = readStored(previewItemsKey, storage);
  return Array.isArray(value) ? value : fallback;
}

export function savePreviewItems(items, storage = browserStorage()) {
  writeStored(previewItemsKey, items, storage);
}

export function loadPreviewPolicy(storage = browserStorage()) {
  const value = readStored(previewPolicyKey, storage);
  return value && typeof value === 'object' && !Array.isArray(value)
    ? { ...defaultPolicy, ...value }
    : { ...defaultPolicy };
}

export function savePreviewPolicy(policy, storage = browserStorage()) {
  writeStored(previewPolicyKey, policy, storage);
}

function matchesSearch(item, query) {
  if (!query) return true;
  const haystack = `${item.content} ${item.sourceApp} ${item.sourceTitle}`.toLocaleLowerCase();
  return haystack.includes(query.toLocaleLowerCase());
}

// list_items of the quick-paste view: always the built-in examples, in their own order.
export function previewQuickList(query, filter, examples = exampleItems) {
  return examples.filter(
    (item) =>
      (filter === 'all' || (filter === 'favorites' && item.favorite) || item.kind === filter) &&
      matchesSearch(item, query),
  );
}

// list_items of the main window: the stored list, pinned first, then newest.
export function previewMainList(items, { query, filter, day }) {
  return items
    .filter(
      (item) =>
        (!day || dayKey(new Date(item.updatedAt * 1000)) === day) &&
        (filter === 'all' ||
          item.kind === filter ||
          (filter === 'favorites' && item.favorite) ||
          (filter === 'pinned' && item.pinned)) &&
        matchesSearch(item, query),
    )
    .sort((a, b) => Number(b.pinned) - Number(a.pinned) || b.updatedAt - a.updatedAt);
}

export function previewOverview(items, start, end) {
  const days = [];
  const index = new Map();
  for (const item of items) {
    if (item.updatedAt < start || item.updatedAt >= end) continue;
    const key = dayKey(new Date(item.updatedAt * 1000));
    if (!index.has(key)) {
      index.set(key, days.length);
      days.push({ day: key, count: 0 });
    }
    days[index.get(key)].count += 1;
  }
  return {
    total: items.length,
    favorites: items.filter((item) => item.favorite).length,
    images: items.filter((item) => item.kind === 'image').length,
    uses: items.reduce((sum, item) => sum + (item.useCount || 0), 0),
    days,
  };
}

export function previewMutate(items, id, action) {
  if (action === 'delete') return items.filter((item) => item.id !== id);
  return items.map((item) => {
    if (item.id !== id) return item;
    if (action === 'pin') return { ...item, pinned: !item.pinned };
    if (action === 'favorite') return { ...item, favorite: !item.favorite };
    return item;
  });
}

const encoder = new TextEncoder();
function utf8Length(text) {
  return encoder.encode(text || '').length;
}

export function previewStorageReport(items, storage = browserStorage()) {
  const contentBytes = items.reduce((sum, item) => sum + utf8Length(item.content), 0);
  const protectedItems = items.filter((item) => item.favorite || item.pinned);
  return {
    policy: loadPreviewPolicy(storage),
    usage: {
      itemCount: items.length,
      imageCount: items.filter((item) => item.kind === 'image').length,
      protectedCount: protectedItems.length,
      contentBytes,
      imageBytes: 0,
      textBytes: contentBytes,
      protectedBytes: protectedItems.reduce((sum, item) => sum + utf8Length(item.content), 0),
      databaseBytes: contentBytes + 65536,
      cacheBytes: null,
    },
  };
}

export function previewCleanup(report) {
  return {
    token: 'preview',
    itemCount: 0,
    imageCount: 0,
    textCount: 0,
    contentBytes: 0,
    expiredCount: 0,
    quotaCount: 0,
    protectedCount: report?.usage?.protectedCount ?? 0,
    retainedBytes: report?.usage?.contentBytes ?? 0,
    overLimitBytes: 0,
    compactBytes: 0,
  };
}

export async function writeBrowserClipboard(text) {
  await navigator.clipboard.writeText(text);
}
