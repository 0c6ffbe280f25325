import { memo, useCallback, useEffect, useRef, useState } from 'react';
import {
  ArrowUpRight,
  ClipboardPaste,
  Copy,
  FileText,
  Image,
  Search,
  TextCursorInput,
  X,
} from 'lucide-react';
import {
  BrandLogo,
  Wordmark,
  errorText,
  firstLine,
  ignoreRepeatedAction,
  previewText,
} from './helpers.jsx';
import { hideWindow, insideHost, invoke, subscribeAll } from './host.js';
import { previewQuickList, writeBrowserClipboard } from './preview.js';
import { sameItem } from './sameItem.js';
import { coalescedRefresh } from './coalescedRefresh.js';

const chips = [
  ['all', 'Tudo'],
  ['favorites', 'Favoritos'],
  ['text', 'Textos'],
  ['image', 'Prints'],
];

export default function QuickPasteView({ exampleItems }) {
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState('all');
  const [items, setItems] = useState([]);
  const [listGeneration, setListGeneration] = useState(0);
  const [selectedId, setSelectedId] = useState(null);
  const [targetTitle, setTargetTitle] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const [imagePreview, setImagePreview] = useState(null);

  const request = useRef(0);
  const busyLock = useRef(false);
  const searchRef = useRef(null);
  const timer = useRef(null);
  const state = useRef({});
  state.current = { search, filter, items, selectedId, busy };

  const loadList = useCallback(
    async (query, chosen) => {
      const mine = ++request.current;
      try {
        const list = insideHost
          ? await invoke('list_items', { query, filter: chosen, start: null, end: null })
          : previewQuickList(query, chosen, exampleItems);
        if (mine !== request.current) return;
        // A list that shares no row with the shown one is built off the page at once.
        const shown = new Set(state.current.items.map((item) => item.id));
        if (!list.some((item) => shown.has(item.id))) setListGeneration((n) => n + 1);
        setItems(list);
        setSelectedId((current) =>
          current !== null && list.some((item) => item.id === current)
            ? current
            : (list[0]?.id ?? null),
        );
      } catch (rejection) {
        if (mine === request.current) setMessage(errorText(rejection));
      }
    },
    [exampleItems],
  );
  const loadRef = useRef(loadList);
  loadRef.current = loadList;
  // Changes of the history reload through this, with the search and filter shown when it
  // runs: one such load in flight at most, none while the window is hidden (it resets and
  // loads when it opens). Typing and opening load at once, as the user asks.
  const [requestLoad] = useState(() =>
    coalescedRefresh(() => loadRef.current(state.current.search, state.current.filter)),
  );

  const scheduleLoad = useCallback((query, chosen) => {
    clearTimeout(timer.current);
    request.current += 1;
    timer.current = setTimeout(() => loadRef.current(query, chosen), 80);
  }, []);

  const changeSearch = (text) => {
    setSearch(text);
    scheduleLoad(text, state.current.filter);
  };
  const changeFilter = (key) => {
    setFilter(key);
    scheduleLoad(state.current.search, key);
  };

  const reset = useCallback(() => {
    const { search: q, filter: f } = state.current;
    setSelectedId(null);
    setMessage('');
    searchRef.current?.focus({ preventScroll: true });
    if (insideHost) {
      invoke('get_paste_target', {}).then(
        (title) => setTargetTitle(typeof title === 'string' ? title : ''),
        (rejection) => setMessage(errorText(rejection)),
      );
    }
    if (q === '' && f === 'all') {
      clearTimeout(timer.current);
      loadRef.current('', 'all');
    } else {
      setSearch('');
      setFilter('all');
      scheduleLoad('', 'all');
    }
  }, [scheduleLoad]);

  useEffect(() => {
    reset();
    if (!insideHost) return () => clearTimeout(timer.current);
    const unsubscribe = subscribeAll([
      ['launcher-opened', () => reset()],
      [
        'history-changed',
        () => {
          clearTimeout(timer.current);
          requestLoad();
        },
      ],
      ['paste-failed', (event) => setMessage(errorText(event?.payload))],
    ]);
    return () => {
      clearTimeout(timer.current);
      unsubscribe();
    };
  }, [reset, requestLoad]);

  const selected = items.find((item) => item.id === selectedId) ?? null;
  const selectedKind = selected?.kind;

  useEffect(() => {
    setImagePreview(null);
    if (!insideHost || selectedKind !== 'image' || selectedId === null) return undefined;
    let current = true;
    invoke('get_image', { id: selectedId }).then(
      (url) => {
        if (current) setImagePreview({ id: selectedId, url });
      },
      (rejection) => {
        if (current) setMessage(errorText(rejection));
      },
    );
    return () => {
      current = false;
    };
  }, [selectedId, selectedKind]);

  const act = useCallback(async (item, mode) => {
    if (busyLock.current || !item) return;
    busyLock.current = true;
    setBusy(true);
    setMessage('');
    try {
      if (mode === 'copy') {
        if (insideHost) await invoke('copy_item', { id: item.id });
        else await writeBrowserClipboard(item.content);
        setMessage('Item copiado. Use Ctrl+V no destino.');
      } else if (insideHost) {
        await invoke('paste_item', { id: item.id, plain: mode === 'plain' });
      } else {
        await writeBrowserClipboard(item.content);
        setMessage('Prévia: texto copiado. A colagem direta funciona no aplicativo Linux.');
      }
    } catch (rejection) {
      setMessage(errorText(rejection));
    } finally {
      busyLock.current = false;
      setBusy(false);
    }
  }, []);
  const pasteItem = useCallback((item) => act(item, 'paste'), [act]);
  const actRef = useRef(act);
  actRef.current = act;

  useEffect(() => {
    const onKey = (event) => {
      if (busyLock.current || state.current.busy || event.isComposing) return;
      if (ignoreRepeatedAction(event)) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (state.current.search !== '') {
          setSearch('');
          scheduleLoad('', state.current.filter);
        } else if (insideHost) {
          hideWindow();
        }
        return;
      }
      if (event.ctrlKey && event.key.toLowerCase() === 'f') {
        event.preventDefault();
        searchRef.current?.focus();
        return;
      }
      const target = event.target;
      const allowed =
        target === searchRef.current ||
        (target instanceof Element && target.closest('.quick-item')) ||
        target === document.body;
      if (!allowed) return;
      const list = state.current.items;
      const index = list.findIndex((item) => item.id === state.current.selectedId);
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (list.length === 0) return;
        const next =
          index < 0
            ? 0
            : Math.min(list.length - 1, Math.max(0, index + (event.key === 'ArrowDown' ? 1 : -1)));
        setSelectedId(list[next].id);
        document.getElementById(`quick-${list[next].id}`)?.scrollIntoView({ block: 'nearest' });
      } else if (event.key === 'Enter' && index >= 0) {
        event.preventDefault();
        const item = list[index];
        if (!event.shiftKey) actRef.current(item, 'paste');
        else if (item.content.trim() !== '') actRef.current(item, 'plain');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [scheduleLoad]);

  const openDashboard = () => {
    if (insideHost)
      invoke('open_dashboard', {}).catch((rejection) => setMessage(errorText(rejection)));
    else window.location.assign('/');
  };

  const isImage = selected?.kind === 'image';
  const blank = !selected || selected.content.trim() === '';

  return (
    <div className="quick-panel">
      <div className="quick-header">
        <div className="quick-brand">
          <BrandLogo />
          <span>
            <strong>Colagem rápida</strong>
            <small>
              <Wordmark /> · seu histórico à mão
            </small>
          </span>
        </div>
        <button
          type="button"
          title="Abrir acervo completo"
          aria-label="Abrir acervo completo"
          onClick={openDashboard}
        >
          <ArrowUpRight size={18} />
        </button>
        <button
          type="button"
          title="Fechar painel"
          aria-label="Fechar painel"
          onClick={() => {
            if (insideHost) hideWindow();
          }}
        >
          <X size={18} />
        </button>
      </div>
      <div className="quick-destination" title={targetTitle}>
        {targetTitle
          ? `Colar em: ${targetTitle}`
          : 'Abra este painel sobre o aplicativo onde deseja colar.'}
      </div>
      {!insideHost && <div className="quick-preview">Prévia · itens de exemplo</div>}
      <div className="search quick-search">
        <Search size={18} />
        <input
          ref={searchRef}
          value={search}
          onChange={(event) => changeSearch(event.target.value)}
          placeholder="Buscar texto, link ou texto de print…"
          aria-label="Buscar no histórico"
        />
        {search !== '' && (
          <button
            type="button"
            className="search-clear"
            aria-label="Limpar busca"
            onClick={() => changeSearch('')}
          >
            <X size={15} />
          </button>
        )}
      </div>
      <div className="quick-filters">
        {chips.map(([key, label]) => (
          <button
            key={key}
            type="button"
            className={filter === key ? 'active' : undefined}
            aria-pressed={filter === key}
            onClick={() => changeFilter(key)}
          >
            {label}
          </button>
        ))}
        <span className="quick-count">
          {items.length}
          {items.length === 300 ? '+' : ''} itens
        </span>
      </div>
      <section
        key={listGeneration}
        className="quick-list"
        aria-label="Itens para colar"
        aria-busy={busy}
      >
        {items.length === 0 ? (
          <div className="quick-empty">
            <Search size={26} />
            <strong>{search !== '' ? 'Nenhum resultado' : 'Seu histórico está vazio'}</strong>
            <span>
              {search !== ''
                ? 'Tente outra palavra ou filtro.'
                : 'Copie um texto ou print para começar.'}
            </span>
          </div>
        ) : (
          items.map((item) => (
            <QuickItem
              key={item.id}
              item={item}
              chosen={item.id === selectedId}
              busy={busy}
              onSelect={setSelectedId}
              onPaste={pasteItem}
            />
          ))
        )}
      </section>
      {selected && (
        <div className="quick-selection">
          {imagePreview && imagePreview.id === selected.id && (
            <img src={imagePreview.url} alt="Print selecionado" />
          )}
          <pre>
            {selected.content === ''
              ? 'Imagem sem texto OCR. Enter cola a imagem original.'
              : previewText(selected.content)}
          </pre>
        </div>
      )}
      {message && (
        <div className="quick-error" role="status">
          <span>{message}</span>
          <button type="button" aria-label="Fechar mensagem" onClick={() => setMessage('')}>
            <X size={14} />
          </button>
        </div>
      )}
      <div className="quick-actions">
        <button
          type="button"
          className="quick-paste"
          disabled={!selected || busy}
          onClick={() => act(selected, 'paste')}
        >
          <ClipboardPaste size={17} />
          {busy ? 'Colando…' : isImage ? 'Colar imagem' : 'Colar'}
          <kbd>↵</kbd>
        </button>
        <button
          type="button"
          className="quick-plain"
          title="Colar somente texto · Shift+Enter"
          disabled={blank || busy}
          onClick={() => act(selected, 'plain')}
        >
          <TextCursorInput size={17} />
          {isImage ? 'Colar texto do print' : 'Sem formatação'}
        </button>
        <button
          type="button"
          className="quick-copy"
          title="Copiar sem colar"
          aria-label="Copiar sem colar"
          disabled={!selected || busy}
          onClick={() => act(selected, 'copy')}
        >
          <Copy size={17} />
        </button>
      </div>
      <div className="quick-footer">
        <span>↑ ↓ selecionar · Enter colar · Shift+Enter texto</span>
        <span>Esc fechar</span>
      </div>
    </div>
  );
}

const QuickItem = memo(
  function QuickItem({ item, chosen, busy, onSelect, onPaste }) {
    const line = previewText(firstLine(item.content));
    let meta = item.sourceApp || 'Origem desconhecida';
    if (item.pinned) meta += ' · Fixado';
    if (item.favorite) meta += ' · Favorito';
    return (
      <button
        id={`quick-${item.id}`}
        type="button"
        className={chosen ? 'quick-item selected' : 'quick-item'}
        aria-pressed={chosen}
        disabled={busy}
        onClick={() => onSelect(item.id)}
        onDoubleClick={() => onPaste(item)}
      >
        <span className={`type-icon ${item.kind}`}>
          {item.kind === 'image' ? <Image size={18} /> : <FileText size={18} />}
        </span>
        <span className="quick-item-copy">
          <strong>{line === '' ? 'Imagem sem texto reconhecido' : line}</strong>
          <small>{meta}</small>
        </span>
        {chosen && <kbd>↵</kbd>}
      </button>
    );
  },
  (a, b) =>
    a.chosen === b.chosen &&
    a.busy === b.busy &&
    a.onSelect === b.onSelect &&
    a.onPaste === b.onPaste &&
    sameItem(a.item, b.item),
);
