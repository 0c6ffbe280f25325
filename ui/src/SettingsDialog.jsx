import { useEffect, useState } from 'react';
import { Download, RefreshCw, Settings2, Trash2, X } from 'lucide-react';
import { insideHost, invoke, isInsideHost } from './host.js';
import { formatDefaultDateTime } from './format.js';
import { updateProgressText } from './useUpdater.js';
import StorageSection from './StorageSection.jsx';

function UpdatesSection({ updater }) {
  const [saving, setSaving] = useState(false);
  const { settings, available, phase, progress, message } = updater;
  const locked = phase !== 'idle' || saving;
  const toggleAutomatic = async (event) => {
    setSaving(true);
    try {
      await updater.save('', event.target.checked);
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className="update-settings" aria-labelledby="updates-heading">
      <div className="update-settings-title">
        <Settings2 size={17} />
        <h3 id="updates-heading">Atualizações</h3>
        <span className="update-version">v{settings.version}</span>
      </div>
      <p>
        Receba novas versões diretamente pelo Quorvelin. Quando houver uma atualização, você poderá
        instalar e reiniciar por aqui.
      </p>
      <label className="automatic-updates">
        <input
          type="checkbox"
          checked={Boolean(settings.automatic)}
          disabled={locked}
          onChange={toggleAutomatic}
        />
        Verificar ao iniciar e periodicamente
      </label>
      <div className="update-controls">
        <button type="button" disabled={locked} onClick={() => updater.check(false)}>
          <RefreshCw size={14} />
          {phase === 'checking' ? 'Verificando…' : 'Verificar atualizações'}
        </button>
      </div>
      {available && (
        <div className="update-release">
          <strong>Versão {available.version} disponível</strong>
          <pre>{available.notes || 'Melhorias e correções do Quorvelin.'}</pre>
          <button
            type="button"
            className="update-primary"
            disabled={locked}
            onClick={() => updater.install()}
          >
            <Download size={15} />
            Atualizar e reiniciar
          </button>
          <small>O app será fechado durante a instalação. Seu histórico será mantido.</small>
        </div>
      )}
      {(phase === 'downloading' || phase === 'installing') && (
        <p className="update-message" role="status">
          {updateProgressText(phase, progress)}
        </p>
      )}
      {message && (
        <p className="update-message" role="status">
          {message}
        </p>
      )}
    </section>
  );
}

function MetricsSection() {
  const [state, setState] = useState({ enabled: false, configured: false, lastSent: null });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  useEffect(() => {
    if (!isInsideHost()) return undefined;
    let alive = true;
    invoke('get_metrics_settings', {}).then(
      (reply) => {
        if (alive && reply) setState(reply);
      },
      () => {
        if (alive) setError('Não foi possível ler a preferência.');
      },
    );
    return () => {
      alive = false;
    };
  }, []);
  const toggle = async (event) => {
    const enabled = event.target.checked;
    setBusy(true);
    setError('');
    try {
      await invoke('set_metrics_enabled', { enabled });
      setState((current) => ({ ...current, enabled }));
    } catch {
      setError('Não foi possível salvar a preferência.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="setting-section" aria-label="Contagem de instalações">
      <h3>Contagem de instalações</h3>
      <label className="setting-row">
        <b>Compartilhar atividade anônima</b>
        <input
          type="checkbox"
          checked={state.enabled}
          disabled={busy || !state.configured}
          onChange={toggle}
        />
      </label>
      <p className="settings-note">
        Opcional e desativado por padrão. Envia somente um código aleatório desta instalação e a
        versão do app, no máximo uma vez por dia. Textos, imagens, pesquisas e nomes de aplicativos
        permanecem locais. O servidor recebe o endereço IP durante a conexão, mas o serviço não o
        armazena.
      </p>
      {!state.configured && (
        <p className="settings-note">
          O serviço de contagem ainda não foi configurado nesta versão.
        </p>
      )}
      {state.lastSent != null && (
        <p className="settings-note">Último envio: {formatDefaultDateTime(state.lastSent)}.</p>
      )}
      {error && (
        <p className="setting-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

function StartupSection() {
  const host = isInsideHost();
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState('');
  useEffect(() => {
    if (!host) {
      setBusy(false);
      return undefined;
    }
    let alive = true;
    invoke('get_startup', {})
      .then(
        (value) => {
          if (alive) setEnabled(Boolean(value));
        },
        () => {
          if (alive) setError('Não foi possível consultar a inicialização automática.');
        },
      )
      .finally(() => {
        if (alive) setBusy(false);
      });
    return () => {
      alive = false;
    };
  }, [host]);
  const toggle = async (event) => {
    const next = event.target.checked;
    setBusy(true);
    setError('');
    try {
      await invoke('set_startup', { enabled: next });
      setEnabled(next);
    } catch {
      setError('O sistema não permitiu salvar essa preferência.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="setting-section" aria-label="Inicialização da sessão">
      <label className="setting-row">
        <b>Iniciar com a sessão</b>
        <input type="checkbox" checked={enabled} disabled={busy || !host} onChange={toggle} />
      </label>
      <p className="settings-note">
        Inicia em segundo plano ao entrar na sessão, sem abrir o painel principal. Você pode
        desativar quando quiser.
      </p>
      {error && (
        <p className="setting-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}

function ClearHistoryDialog({ onCancel, onConfirm }) {
  return (
    <div className="modal-backdrop confirm-backdrop">
      <div
        className="modal compact"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="clear-heading"
      >
        <h2 id="clear-heading">Limpar todo o histórico?</h2>
        <p>
          Todos os itens, incluindo favoritos e fixados, serão excluídos. Esta ação não pode ser
          desfeita.
        </p>
        <div className="confirm-actions">
          <button type="button" onClick={onCancel}>
            Cancelar
          </button>
          <button type="button" className="danger-button" onClick={onConfirm}>
            Excluir tudo
          </button>
        </div>
      </div>
    </div>
  );
}

export default function SettingsDialog({
  updater,
  paused,
  togglePause,
  floatingShown,
  setFloatingShown,
  ignored,
  setIgnored,
  confirmOpen,
  setConfirmOpen,
  onClose,
  showToast,
  setError,
  refreshHistory,
  clearPreviewHistory,
  previewItems,
}) {
  const toggleFloating = async () => {
    if (insideHost) {
      try {
        await invoke('set_floating', { enabled: !floatingShown });
      } catch {
        setError('Falha ao alterar botão flutuante.');
        return;
      }
    }
    setFloatingShown(!floatingShown);
  };

  const saveIgnored = async () => {
    if (insideHost) {
      try {
        await invoke('set_ignored', { value: ignored });
      } catch {
        setError('Falha ao salvar preferências.');
        return;
      }
    }
    showToast('Preferências salvas');
    onClose();
  };

  const clearAll = async () => {
    if (insideHost) {
      try {
        await invoke('clear_history', {});
      } catch {
        setError('Não foi possível limpar o histórico.');
        return;
      }
    } else {
      clearPreviewHistory();
    }
    setConfirmOpen(false);
    await refreshHistory();
    showToast('Histórico limpo');
  };

  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="settings-heading">
        <button
          type="button"
          className="modal-close"
          aria-label="Fechar configurações"
          onClick={onClose}
        >
          <X size={19} />
        </button>
        <span className="eyebrow">DO SEU JEITO</span>
        <h2 id="settings-heading">Configurações</h2>
        <p>Seu histórico fica apenas no computador.</p>

        <UpdatesSection updater={updater} />
        <StorageSection previewItems={previewItems} />
        <MetricsSection />
        <StartupSection />

        <div className="setting-row">
          <span>
            <b>Botão flutuante</b>
            <small>Histórico rápido e colagem sem formatação. Arraste pela alça para mover.</small>
          </span>
          <button type="button" aria-pressed={floatingShown} onClick={toggleFloating}>
            {floatingShown ? 'Ocultar' : 'Mostrar'}
          </button>
        </div>
        <div className="setting-row">
          <span>
            <b>Captura do clipboard</b>
            <small>Pause quando precisar de um pouco de privacidade.</small>
          </span>
          <button type="button" onClick={togglePause}>
            {paused ? 'Retomar' : 'Pausar'}
          </button>
        </div>
        <label className="setting-label">
          Aplicativos ignorados
          <small>Um nome de processo por linha, sem .exe. Ex.: Chrome</small>
          <textarea
            value={ignored}
            placeholder={'Chrome\nSlack'}
            onChange={(event) => setIgnored(event.target.value)}
          />
        </label>
        <p className="settings-note">
          1Password, Bitwarden e KeePass já são ignorados. Padrões de tokens e senhas não são
          armazenados. Esta detecção é limitada a heurísticas.
        </p>
        <button type="button" className="copy-button" onClick={saveIgnored}>
          Salvar preferências
        </button>
        <button type="button" className="danger-button" onClick={() => setConfirmOpen(true)}>
          <Trash2 size={15} />
          Limpar todo o histórico
        </button>
      </div>
      {confirmOpen && (
        <ClearHistoryDialog onCancel={() => setConfirmOpen(false)} onConfirm={clearAll} />
      )}
    </div>
  );
}
