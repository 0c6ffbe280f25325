import { memo, useCallback, useEffect, useRef, useState } from 'react';
import {
  ArrowUpRight,
  Check,
  ChevronRight,
  Clipboard,
  ClipboardPaste,
  Clock3,
  Command,
  Copy,
  FileText,
  Pause,
  Pin,
  Play,
  Search,
  Settings,
  ShieldCheck,
  SlidersHorizontal,
  Star,
  TextCursorInput,
  Trash2,
  X,
} from 'lucide-react';
import { BrandLogo, KindIcon, Wordmark, dayKey, dayRange, filterLabels, firstLine, ignoreRepeatedAction, linkTarget, previewText, relativeTime } from './helpers.jsx';
import { codePointCount, dayKeyToDisplay, formatNumber, formatShortDateTime } from './format.js';
import { hideWindow, insideHost, invoke, subscribeAll } from './host.js';
import {
  loadPreviewItems,
  previewMainList,
  previewMutate,
  previewOverview,
  savePreviewItems,
  writeBrowserClipboard,
} from './preview.js';
import Dashboard from './Dashboard.jsx';
import { useCurrentTime } from './useCurrentTime.js';
import { useUpdater } from './useUpdater.js';
import { coalescedRefresh } from './coalescedRefresh.js';
import { UpdateNotice } from './UpdateNotice.jsx';
import SettingsDialog from './SettingsDialog.jsx';

// The CMake project version, put in when the pages are built.
export const appVersion = __QUORVELIN_VERSION__;

const kindLabels = { image: 'IMAGEM', url: 'LINK', code: 'CÓDIGO' };
const loadFailure = 'Não foi possível carregar o histórico. Tente novamente.';

function firstOfMonth(date) {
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

export default function MainView() {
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
  const [paused, setPaused] = useState(false);
  const [floatingShown, setFloatingShown] = useState(true);
  const [ignored, setIgnored] = useState('');
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [toast, setToast] = useState('');
  const [error, setError] = useState('');
  const [previewItems, setPreviewItems] = useState(() => (insideHost ? [] : loadPreviewItems()));
  const updater = useUpdater(appVersion);
  const [now, refreshNow] = useCurrentTime();

  const requestRef = useRef(0);
  const toastTimer = useRef(null);
  const searchRef = useRef(null);
  const previewRef = useRef(previewItems);
  const queryRef = useRef({ filter, search, selectedDay, month });
  queryRef.current = { filter, search, selectedDay, month };
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  const pausedRef = useRef(paused);
  pausedRef.current = paused;
  const dialogRef = useRef(false);
  dialogRef.current = settingsOpen || confirmOpen;

  const selected = items.find((item) => item.id === selectedId) ?? null;

  const showToast = useCallback((text) => {
    setToast(text);
    clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => setToast(''), 2800);
  }, []);

  useEffect(() => () => clearTimeout(toastTimer.current), []);

  const updatePreviewItems = useCallback((next) => {
    previewRef.current = next;
    setPreviewItems(next);
    savePreviewItems(next);
  }, []);

  // The examples' times are fixed the first time they are stored.
  useEffect(() => {
    if (!insideHost) savePreviewItems(previewRef.current);
  }, []);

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
        current !== null && list.some((item) => item.id === current) ? current : (list[0]?.id ?? null),
      );
    }
    const [monthStart, monthEnd] = monthRange(m);
    try {
      const next = insideHost
        ? await invoke('get_overview', { start: monthStart, end: monthEnd })
        : previewOverview(previewRef.current, monthStart, monthEnd);
      if (request === requestRef.current && queryRef.current.month.getTime() === m.getTime()) setOverview(next);
    } catch {
      setError(loadFailure);
    }
  }, []);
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
  }, [filter, search, selectedDay, month]);

  useEffect(() => {
    // The search box sits below the dashboard: focusing it must not scroll the header, the
    // capture switch and an update notice out of view when the window opens.
    searchRef.current?.focus({ preventScroll: true });
    if (!insideHost) return undefined;
    invoke('get_paused', {}).then(
      (value) => setPaused(Boolean(value)),
      () => setError('Falha ao consultar captura.'),
    );
    invoke('get_ignored', {}).then(
      (value) => setIgnored(typeof value === 'string' ? value : ''),
      () => setError('Falha ao consultar preferências.'),
    );
    invoke('get_floating', {}).then(
      (value) => setFloatingShown(Boolean(value)),
      () => setError('Falha ao consultar botão flutuante.'),
    );
    return subscribeAll([
      ['history-changed', requestRefresh],
      ['capture-error', (event) => setError(String(event?.payload ?? ''))],
      ['pause-changed', (event) => setPaused(Boolean(event?.payload))],
      ['floating-changed', (event) => setFloatingShown(Boolean(event?.payload))],
      [
        'launcher-opened',
        () => {
          refreshNow();
          searchRef.current?.focus({ preventScroll: true });
        },
      ],
    ]);
  }, [refreshNow]);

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
  }, [selectedId, selectedKind]);

  const mutate = useCallback(
    async (item, action) => {
      try {
        if (insideHost) await invoke('mutate_item', { id: item.id, action });
        else updatePreviewItems(previewMutate(previewRef.current, item.id, action));
      } catch {
        setError('Não foi possível atualizar este item.');
        return;
      }
      await requestRefresh();
      if (action === 'delete') showToast('Item excluído');
    },
    [showToast, updatePreviewItems],
  );

  const copy = useCallback(
    async (item, plain) => {
      try {
        if (insideHost) await invoke(plain ? 'copy_plain_item' : 'copy_item', { id: item.id });
        else await writeBrowserClipboard(item.content);
      } catch {
        setError('Não foi possível copiar. Tente novamente.');
        return;
      }
      showToast('Copiado. Use Ctrl + V para colar.');
    },
    [showToast],
  );

  const togglePause = useCallback(async () => {
    const next = !pausedRef.current;
    if (insideHost) {
      try {
        await invoke('set_paused', { paused: next });
      } catch {
        setError('Não foi possível alterar a captura.');
        return;
      }
    }
    setPaused(next);
  }, []);

  const clearPreviewHistory = useCallback(() => updatePreviewItems([]), [updatePreviewItems]);

  const openLauncher = () => {
    if (insideHost) invoke('open_launcher', {}).catch(() => {});
    else window.location.assign('?view=launcher');
  };

  const actionsRef = useRef({ copy, mutate });
  actionsRef.current = { copy, mutate };

  useEffect(() => {
    const onKey = (event) => {
      if (dialogRef.current) return;
      if (ignoreRepeatedAction(event)) return;
      if (event.ctrlKey && (event.key === 'f' || event.key === 'F')) {
        event.preventDefault();
        searchRef.current?.focus();
        return;
      }
      if (event.key === 'Escape') {
        if (queryRef.current.search !== '') setSearch('');
        else if (insideHost) hideWindow();
        return;
      }
      const target = event.target;
      const onSearch = target === searchRef.current;
      const inList = target instanceof Element && target.closest('.item');
      if (!onSearch && !inList && target !== document.body) return;
      const list = itemsRef.current;
      const index = list.findIndex((item) => item.id === selectedRef.current);
      const current = index >= 0 ? list[index] : null;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (list.length === 0) return;
        const next = Math.min(list.length - 1, Math.max(0, index + (event.key === 'ArrowDown' ? 1 : -1)));
        const item = list[next];
        setSelectedId(item.id);
        document.getElementById(`item-${item.id}`)?.scrollIntoView({ block: 'nearest' });
      } else if (event.key === 'Enter' && current) {
        event.preventDefault();
        actionsRef.current.copy(current, event.shiftKey);
      } else if (event.key === 'Delete' && current && !onSearch) {
        event.preventDefault();
        actionsRef.current.mutate(current, 'delete');
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const chooseFilter = setFilter;
  const chooseMonth = useCallback((date) => {
    setSelectedDay('');
    setMonth(firstOfMonth(date));
  }, []);

  let listLabel = 'RECENTES';
  if (search !== '') listLabel = 'RESULTADOS';
  else if (selectedDay) listLabel = 'COPIADOS NESTE DIA';

  const navButton = (key, icon) => (
    <button
      key={key}
      type="button"
      className={filter === key ? 'nav active' : 'nav'}
      aria-current={filter === key ? 'page' : undefined}
      onClick={() => chooseFilter(key)}
    >
      {icon}
      <span>{filterLabels[key]}</span>
      {['all', 'favorites', 'pinned'].includes(key) && <ChevronRight size={14} />}
    </button>
  );

  return (
    <div className="app">
      <aside>
        <div className="brand">
          <BrandLogo />
          <Wordmark />
        </div>
        <span className="workspace-label">SEU ESPAÇO</span>
        {navButton('all', <Clock3 size={18} />)}
        {navButton('favorites', <Star size={18} />)}
        {navButton('pinned', <Pin size={18} />)}
        <div className="nav-divider" />
        <span className="workspace-label">TIPOS DE CONTEÚDO</span>
        {['text', 'url', 'code', 'image'].map((key) => navButton(key, <KindIcon kind={key} size={18} />))}
        <div className="aside-bottom">
          <div className="privacy">
            <ShieldCheck size={19} />
            <span>
              Fica só com você
              <small>Seus dados estão neste dispositivo.</small>
            </span>
          </div>
          <button type="button" className="nav settings-nav" onClick={() => setSettingsOpen(true)}>
            <Settings size={18} />
            <span>Configurações</span>
            <span className="version">v{appVersion}</span>
          </button>
        </div>
      </aside>

      <main>
        <header>
          <div className="header-copy">
            <span className="eyebrow">SEU CLIPBOARD, ORGANIZADO</span>
            <h1>
              Seu espaço de memória<span className="heading-dot">.</span>
            </h1>
            <p className="subtitle">Guarde o que importa. Retome quando precisar.</p>
          </div>
          <button type="button" className="quick-launch-button" onClick={openLauncher}>
            <ClipboardPaste size={17} />
            Colagem rápida
            <kbd>Ctrl Shift V</kbd>
          </button>
          <button type="button" className={paused ? 'capture paused' : 'capture'} onClick={togglePause}>
            {paused ? (
              <>
                <Play size={14} />
                Captura pausada
              </>
            ) : (
              <>
                <i className="capture-dot" />
                Captura ativa
                <Pause size={13} />
              </>
            )}
          </button>
        </header>

        <UpdateNotice updater={updater} onSettings={() => setSettingsOpen(true)} />

        {!insideHost && (
          <div className="preview-banner">
            Prévia da interface · itens de exemplo. A captura automática funciona no aplicativo Linux.
          </div>
        )}

        <Dashboard
          overview={overview}
          month={month}
          selectedDay={selectedDay}
          today={dayKey(new Date())}
          onMonth={chooseMonth}
          onDay={setSelectedDay}
          onFilter={chooseFilter}
        />

        <div className="history-heading">
          <div>
            <span className="eyebrow">SEU ACERVO</span>
            <h2>{filterLabels[filter]}</h2>
          </div>
          {selectedDay && (
            <button type="button" className="date-filter" onClick={() => setSelectedDay('')}>
              {dayKeyToDisplay(selectedDay)}
              <X size={13} />
            </button>
          )}
        </div>

        <div className="search">
          <Search size={20} />
          <input
            ref={searchRef}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            aria-label="Buscar no histórico"
            placeholder="Buscar texto, texto de prints, links ou aplicativo..."
          />
          {search !== '' && (
            <button type="button" className="search-clear" aria-label="Limpar busca" onClick={() => setSearch('')}>
              <X size={16} />
            </button>
          )}
          <kbd>Ctrl F</kbd>
        </div>

        <div className="list-heading">
          <span>
            {listLabel} <b>{items.length}{insideHost && items.length === 300 ? ' +' : ''}</b>
          </span>
          <span className="list-order">
            <SlidersHorizontal size={13} />
            Mais recentes primeiro
          </span>
        </div>

        <div className="content-grid">
          <section key={listGeneration} className="history" aria-label="Histórico do clipboard">
            {items.length === 0 && firstListPending ? null : items.length === 0 ? (
              <div className="empty">
                <Clipboard size={35} />
                {search !== '' ? (
                  <>
                    <h3>Nenhum resultado</h3>
                    <p>Tente outra palavra ou tipo de conteúdo.</p>
                  </>
                ) : selectedDay ? (
                  <>
                    <h3>Nenhuma captura neste dia</h3>
                    <p>Escolha outra data ou veja todos os dias.</p>
                  </>
                ) : (
                  <>
                    <h3>Um espaço para suas próximas ideias</h3>
                    <p>Copie um texto ou imagem em qualquer aplicativo para começar.</p>
                  </>
                )}
              </div>
            ) : (
              items.map((item) => (
                <HistoryRow
                  key={item.id}
                  item={item}
                  selected={item.id === selectedId}
                  onSelect={setSelectedId}
                  onCopy={copy}
                  now={now}
                />
              ))
            )}
          </section>
          <DetailPane item={selected} image={selectedImage} onMutate={mutate} onCopy={copy} />
        </div>

        <footer>
          <span className="footer-privacy">
            <ShieldCheck size={13} />
            Local. Privado. Sem nuvem.
          </span>
          <span className="footer-keys">
            <span>
              <kbd>↑</kbd>
              <kbd>↓</kbd> navegar
            </span>
            <span>
              <kbd>↵</kbd> copiar
            </span>
            <span>
              <kbd>esc</kbd> fechar
            </span>
          </span>
          <span className="footer-shortcut">
            <Command size={13} />
            Ctrl + Shift + V
          </span>
        </footer>
      </main>

      {toast && (
        <div className="toast" role="status">
          <Check size={17} />
          {toast}
        </div>
      )}
      {error && (
        <div className="error" role="alert">
          {error}
          <button type="button" aria-label="Fechar erro" onClick={() => setError('')}>
            <X size={16} />
          </button>
        </div>
      )}

      {settingsOpen && (
        <SettingsDialog
          updater={updater}
          paused={paused}
          togglePause={togglePause}
          floatingShown={floatingShown}
          setFloatingShown={setFloatingShown}
          ignored={ignored}
          setIgnored={setIgnored}
          confirmOpen={confirmOpen}
          setConfirmOpen={setConfirmOpen}
          onClose={() => setSettingsOpen(false)}
          showToast={showToast}
          setError={setError}
          refreshHistory={requestRefresh}
          clearPreviewHistory={clearPreviewHistory}
          previewItems={previewItems}
        />
      )}
    </div>
  );
}

const itemFields = ['id', 'kind', 'content', 'sourceApp', 'sourceTitle', 'favorite', 'pinned', 'copyCount', 'useCount', 'createdAt', 'updatedAt', 'ocrStatus'];

// A refreshed list arrives as new objects; a row whose item reads the same is not drawn again.
export function sameItem(a, b) {
  return a === b || (Boolean(a) && Boolean(b) && itemFields.every((field) => a[field] === b[field]));
}

const HistoryRow = memo(
  function HistoryRow({ item, selected, onSelect, onCopy, now }) {
  const line = previewText(firstLine(item.content));
  const title = line === '' && item.kind === 'image' ? 'Imagem sem texto reconhecido' : line;
  return (
    <button
      type="button"
      id={`item-${item.id}`}
      className={selected ? 'item selected' : 'item'}
      onClick={() => onSelect(item.id)}
      onDoubleClick={() => onCopy(item, false)}
    >
      <span className={`type-icon ${item.kind}`}>
        <KindIcon kind={item.kind} />
      </span>
      <span className="item-body">
        <span className={item.kind === 'code' ? 'item-title mono' : 'item-title'}>{title}</span>
        <span className="item-meta">
          <span className="item-source">{item.sourceApp || 'Origem desconhecida'}</span>
          <i className="meta-dot" /> {relativeTime(item.updatedAt, now)}
        </span>
      </span>
      <span className="item-flags">
        {item.pinned && <Pin size={13} />} {item.favorite && <Star size={13} />}
      </span>
      {selected && <span className="enter">↵</span>}
    </button>
  );
  },
  (a, b) =>
    a.selected === b.selected &&
    a.now === b.now &&
    a.onSelect === b.onSelect &&
    a.onCopy === b.onCopy &&
    sameItem(a.item, b.item),
);

const DetailPane = memo(
  function DetailPane({ item, image, onMutate, onCopy }) {
  if (!item) {
    return (
      <section className="detail" aria-label="Detalhes do item">
        <div className="detail-empty">
          <FileText size={32} />
          <p>Selecione um item para ver os detalhes.</p>
        </div>
      </section>
    );
  }
  const isImage = item.kind === 'image';
  let ocrLine = 'Texto reconhecido · disponível na busca';
  if (item.ocrStatus === 'failed') ocrLine = 'OCR indisponível. Verifique os idiomas de reconhecimento instalados no sistema.';
  else if (item.ocrStatus === 'empty') ocrLine = 'Nenhum texto reconhecido nesta imagem.';
  const source = item.sourceApp || '';
  return (
    <section className="detail" aria-label="Detalhes do item">
      <div className="detail-top">
        <span className="type-pill">
          <KindIcon kind={item.kind} size={13} />
          {kindLabels[item.kind] ?? 'TEXTO'}
        </span>
        <span className="actions">
          <button
            type="button"
            title="Favoritar"
            aria-label="Favoritar"
            className={item.favorite ? 'on' : undefined}
            onClick={() => onMutate(item, 'favorite')}
          >
            <Star size={17} />
          </button>
          <button
            type="button"
            title="Fixar"
            aria-label="Fixar"
            className={item.pinned ? 'on' : undefined}
            onClick={() => onMutate(item, 'pin')}
          >
            <Pin size={17} />
          </button>
          <button type="button" title="Excluir item" aria-label="Excluir item" onClick={() => onMutate(item, 'delete')}>
            <Trash2 size={17} />
          </button>
        </span>
      </div>
      <div className={item.kind === 'code' ? 'full-content code-content' : 'full-content'}>
        {isImage && image && image.id === item.id && (
          <img className="image-preview" src={image.url} alt="Imagem capturada" />
        )}
        {isImage && <p className="ocr-label">{ocrLine}</p>}
        <pre>{previewText(item.content)}</pre>
      </div>
      {item.kind === 'url' && (
        <a className="open-link" href={linkTarget(item.content)} target="_blank" rel="noreferrer">
          Abrir no navegador
          <ArrowUpRight size={14} />
        </a>
      )}
      <div className="detail-info">
        <span className="eyebrow">DE ONDE VEIO</span>
        <div className="source">
          <span className="source-icon">{source ? Array.from(source)[0] : '?'}</span>
          <span>
            {source || 'Origem desconhecida'}
            <small>{item.sourceTitle || 'Título da janela não disponível'}</small>
          </span>
        </div>
        <dl>
          <div>
            <dt>Última cópia</dt>
            <dd>{formatShortDateTime(item.updatedAt)}</dd>
          </div>
          <div>
            <dt>Caracteres</dt>
            <dd>{formatNumber(codePointCount(item.content))}</dd>
          </div>
          <div>
            <dt>Capturas / reutilizações</dt>
            <dd>
              {item.copyCount} / {item.useCount}
            </dd>
          </div>
        </dl>
      </div>
      <button type="button" className="copy-button" onClick={() => onCopy(item, false)}>
        <Copy size={16} />
        Copiar para o clipboard
        <kbd>↵</kbd>
      </button>
      <button
        type="button"
        className="plain-copy-button"
        disabled={item.content.trim() === ''}
        onClick={() => onCopy(item, true)}
      >
        <TextCursorInput size={15} />
        {isImage ? 'Copiar texto do print' : 'Copiar sem formatação'}
      </button>
      <p className="copy-hint">Para colar diretamente, abra a colagem rápida no aplicativo de destino.</p>
    </section>
  );
  },
  (a, b) => a.image === b.image && a.onMutate === b.onMutate && a.onCopy === b.onCopy && sameItem(a.item, b.item),
);
