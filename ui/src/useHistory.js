import { useCallback, useEffect, useRef, useState } from 'react';
import { dayRange } from './helpers.jsx';
import { insideHost, invoke } from './host.js';
import { previewMainList, previewOverview } from './preview.js';
import { coalescedRefresh } from './coalescedRefresh.js';

const loadFailure = 'Não foi possível carregar o histórico. Tente novamente.';

export function firstOfMonth(date) {
  return new Date(date.getFullYear(), date.getMonth(), 1);
}

function monthRange(month) {
  const start = firstOfMonth(month).getTime() / 1000;
  const end = new Date(month.getFullYear(), month.getMonth() + 1, 1).getTime() / 1000;
  return [start, end];
}

function emptyOverview() {
  return { total: 0, favorites: 0, images: 0, uses: 0, days: [] };
}

// The main window's history: what the list shows (filter, search text, day, month), the
// list and overview that answer it, and the selected item with its picture. Failures go to
// `setError` as the page's own sentences; outside the program the list comes from
// `previewRef`, the browser-preview items.
export function useHistory({ previewRef, setError }) {
  const [filter, setFilter] = useState('all');
  const [search, setSearch] = useState('');
  const [selectedDay, setSelectedDay] = useState('');
  const [month, setMonth] = useState(() => firstOfMonth(new Date()));
  const [overview, setOverview] = useState(emptyOverview);
  const [items, setItems] = useState([]);
  // Until the program's first list is in, the history is not known to be empty: the list
  // then shows nothing rather than the empty state.
  const [firstListPending, setFirstListPending] = useState(insideHost);
  const [listGeneration, setListGeneration] = useState(0);
  const [selectedId, setSelectedId] = useState(null);
  const [selectedImage, setSelectedImage] = useState(null);

  const requestRef = useRef(0);
  const queryRef = useRef({ filter, search, selectedDay, month });
  queryRef.current = { filter, search, selectedDay, month };
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const selected = items.find((item) => item.id === selectedId) ?? null;

  const refreshHistory = useCallback(async () => {
    const request = ++requestRef.current;
    const { filter: f, search: q, selectedDay: day, month: m } = queryRef.current;
    const [start, end] = day ? dayRange(day) : [null, null];
    let list;
    try {
      list = insideHost
        ? await invoke('list_items', { query: q, filter: f, start, end })
        : previewMainList(previewRef.current, { query: q, filter: f, day });
    } catch {
      setFirstListPending(false);
      setError(loadFailure);
      return;
    }
    // An answer for a search text, filter or day that the page no longer shows is dropped:
    // the refresh for the current ones, asked meanwhile, then runs at once.
    const current = queryRef.current;
    if (current.filter !== f || current.search !== q || current.selectedDay !== day) return;
    setFirstListPending(false);
    if (request === requestRef.current) {
      // A list that shares no row with the shown one is built off the page and put in at
      // once, instead of row by row into the live list.
      const shown = new Set(itemsRef.current.map((item) => item.id));
      if (!list.some((item) => shown.has(item.id))) setListGeneration((n) => n + 1);
      setItems(list);
      setSelectedId((current) =>
        current !== null && list.some((item) => item.id === current)
          ? current
          : (list[0]?.id ?? null),
      );
    }
    const [monthStart, monthEnd] = monthRange(m);
    try {
      const next = insideHost
        ? await invoke('get_overview', { start: monthStart, end: monthEnd })
        : previewOverview(previewRef.current, monthStart, monthEnd);
      if (request === requestRef.current && queryRef.current.month.getTime() === m.getTime())
        setOverview(next);
    } catch {
      setError(loadFailure);
    }
  }, [previewRef, setError]);
  const refreshRef = useRef(refreshHistory);
  // Events, typing and actions ask through this: one refresh in flight at most, none while
  // the window is hidden.
  const [requestRefresh] = useState(() => coalescedRefresh(() => refreshRef.current()));

  // Every change of what the list shows waits 80 ms for the next one. The first list is
  // asked at once and also in a hidden window, so its content is ready when it is shown.
  const listedOnce = useRef(false);
  useEffect(() => {
    if (!listedOnce.current) {
      listedOnce.current = true;
      refreshRef.current();
      return undefined;
    }
    const timer = setTimeout(requestRefresh, 80);
    return () => clearTimeout(timer);
  }, [filter, search, selectedDay, month, requestRefresh]);

  const selectedKind = selected?.kind;
  useEffect(() => {
    setSelectedImage(null);
    if (!insideHost || selectedKind !== 'image' || selectedId === null) return undefined;
    let current = true;
    invoke('get_image', { id: selectedId }).then(
      (url) => {
        if (current) setSelectedImage({ id: selectedId, url });
      },
      () => {
        if (current) setError('Falha ao carregar imagem.');
      },
    );
    return () => {
      current = false;
    };
  }, [selectedId, selectedKind, setError]);

  const chooseMonth = useCallback((date) => {
    setSelectedDay('');
    setMonth(firstOfMonth(date));
  }, []);

  // For key handlers, which read the latest state without being made again: the selected
  // item, and the item `step` rows below or above it (held within the list; with no
  // selection both directions give the first row), which becomes the selection.
  const selectedNow = useCallback(
    () => itemsRef.current.find((item) => item.id === selectedRef.current) ?? null,
    [],
  );
  const moveSelection = useCallback((step) => {
    const list = itemsRef.current;
    if (list.length === 0) return null;
    const index = list.findIndex((item) => item.id === selectedRef.current);
    const item = list[Math.min(list.length - 1, Math.max(0, index + step))];
    setSelectedId(item.id);
    return item;
  }, []);
  const searchNow = useCallback(() => queryRef.current.search, []);

  return {
    filter,
    setFilter,
    search,
    setSearch,
    selectedDay,
    setSelectedDay,
    month,
    chooseMonth,
    overview,
    items,
    firstListPending,
    listGeneration,
    selectedId,
    setSelectedId,
    selected,
    selectedImage,
    requestRefresh,
    selectedNow,
    moveSelection,
    searchNow,
  };
}
