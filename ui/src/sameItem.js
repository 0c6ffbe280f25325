const itemFields = [
  'id',
  'kind',
  'content',
  'sourceApp',
  'sourceTitle',
  'favorite',
  'pinned',
  'copyCount',
  'useCount',
  'createdAt',
  'updatedAt',
  'ocrStatus',
];

// A refreshed list arrives as new objects; a row whose item reads the same is not drawn again.
export function sameItem(a, b) {
  return (
    a === b || (Boolean(a) && Boolean(b) && itemFields.every((field) => a[field] === b[field]))
  );
}
