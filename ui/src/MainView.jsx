import { useCallback, useEffect, useRef, useState } from 'react';
import {
  Check,
  ChevronRight,
  Clipboard,
  ClipboardPaste,
  Clock3,
  Command,
  Pause,
  Pin,
  Play,
  Search,
  Settings,
  ShieldCheck,
  SlidersHorizontal,
  Star,
  X,
} from 'lucide-react';
import {
  BrandLogo,
  KindIcon,
  Wordmark,
  dayKey,
  filterLabels,
  ignoreRepeatedAction,
} from './helpers.jsx';
import { dayKeyToDisplay } from './format.js';
import { hideWindow, insideHost, invoke, subscribeAll } from './host.js';
import {
  loadPreviewItems,
  previewMutate,
  savePreviewItems,
  writeBrowserClipboard,
} from './preview.js';
import Dashboard from './Dashboard.jsx';
import { useCurrentTime } from './useCurrentTime.js';
import { useHistory } from './useHistory.js';
import { useUpdater } from './useUpdater.js';
import { UpdateNotice } from './UpdateNotice.jsx';
import SettingsDialog from './SettingsDialog.jsx';
import HistoryRow from './HistoryRow.jsx';
import DetailPane from './DetailPane.jsx';

// The CMake project version, put in when the pages are built.
export const appVersion = __QUORVELIN_VERSION__;

export default function MainView() {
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

  const toastTimer = useRef(null);
  const searchRef = useRef(null);
  const previewRef = useRef(previewItems);
  const history = useHistory({ previewRef, setError });
  const { requestRefresh, selectedNow, moveSelection, searchNow, setSearch } = history;
  const pausedRef = useRef(paused);
  pausedRef.current = paused;
  const dialogRef = useRef(false);
  dialogRef.current = settingsOpen || confirmOpen;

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
  }, [refreshNow, requestRefresh]);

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
    [showToast, updatePreviewItems, requestRefresh],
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
        if (searchNow() !== '') setSearch('');
        else if (insideHost) hideWindow();
        return;
      }
      const target = event.target;
      const onSearch = target === searchRef.current;
      const inList = target instanceof Element && target.closest('.item');
      if (!onSearch && !inList && target !== document.body) return;
      const current = selectedNow();
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const item = moveSelection(event.key === 'ArrowDown' ? 1 : -1);
        if (item) document.getElementById(`item-${item.id}`)?.scrollIntoView({ block: 'nearest' });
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
  }, [moveSelection, searchNow, selectedNow, setSearch]);

  const chooseFilter = history.setFilter;

  let listLabel = 'RECENTES';
  if (history.search !== '') listLabel = 'RESULTADOS';
  else if (history.selectedDay) listLabel = 'COPIADOS NESTE DIA';

  const navButton = (key, icon) => (
    <button
      key={key}
      type="button"
      className={history.filter === key ? 'nav active' : 'nav'}
      aria-current={history.filter === key ? 'page' : undefined}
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
        {['text', 'url', 'code', 'image'].map((key) =>
          navButton(key, <KindIcon kind={key} size={18} />),
        )}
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
          <button
            type="button"
            className={paused ? 'capture paused' : 'capture'}
            onClick={togglePause}
          >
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
            Prévia da interface · itens de exemplo. A captura automática funciona no aplicativo
            Linux.
          </div>
        )}

        <Dashboard
          overview={history.overview}
          month={history.month}
          selectedDay={history.selectedDay}
          today={dayKey(new Date())}
          onMonth={history.chooseMonth}
          onDay={history.setSelectedDay}
          onFilter={chooseFilter}
        />

        <div className="history-heading">
          <div>
            <span className="eyebrow">SEU ACERVO</span>
            <h2>{filterLabels[history.filter]}</h2>
          </div>
          {history.selectedDay && (
            <button
              type="button"
              className="date-filter"
              onClick={() => history.setSelectedDay('')}
            >
              {dayKeyToDisplay(history.selectedDay)}
              <X size={13} />
            </button>
          )}
        </div>

        <div className="search">
          <Search size={20} />
          <input
            ref={searchRef}
            value={history.search}
            onChange={(event) => setSearch(event.target.value)}
            aria-label="Buscar no histórico"
            placeholder="Buscar texto, texto de prints, links ou aplicativo..."
          />
          {history.search !== '' && (
            <button
              type="button"
              className="search-clear"
              aria-label="Limpar busca"
              onClick={() => setSearch('')}
            >
              <X size={16} />
            </button>
          )}
          <kbd>Ctrl F</kbd>
        </div>

        <div className="list-heading">
          <span>
            {listLabel}{' '}
            <b>
              {history.items.length}
              {insideHost && history.items.length === 300 ? ' +' : ''}
            </b>
          </span>
          <span className="list-order">
            <SlidersHorizontal size={13} />
            Mais recentes primeiro
          </span>
        </div>

        <div className="content-grid">
          <section
            key={history.listGeneration}
            className="history"
            aria-label="Histórico do clipboard"
          >
            {history.items.length === 0 && history.firstListPending ? null : history.items
                .length === 0 ? (
              <div className="empty">
                <Clipboard size={35} />
                {history.search !== '' ? (
                  <>
                    <h3>Nenhum resultado</h3>
                    <p>Tente outra palavra ou tipo de conteúdo.</p>
                  </>
                ) : history.selectedDay ? (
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
              history.items.map((item) => (
                <HistoryRow
                  key={item.id}
                  item={item}
                  selected={item.id === history.selectedId}
                  onSelect={history.setSelectedId}
                  onCopy={copy}
                  now={now}
                />
              ))
            )}
          </section>
          <DetailPane
            item={history.selected}
            image={history.selectedImage}
            onMutate={mutate}
            onCopy={copy}
          />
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
