import { Download, X } from 'lucide-react';
import { updateProgressText } from './useUpdater.js';

export function UpdateNotice({ updater, onSettings }) {
  const { notice, available, message, phase, progress } = updater;
  if (!notice) return null;
  const dismiss = (disabled) => (
    <button
      type="button"
      className="notice-dismiss"
      aria-label="Dispensar aviso de atualização"
      disabled={disabled}
      onClick={() => updater.setNotice(false)}
    >
      <X size={16} />
    </button>
  );
  if (!available) {
    if (!message) return null;
    return (
      <div className="update-notice" role="alert">
        <div className="notice-text">
          <strong>{message}</strong>
        </div>
        <button type="button" onClick={onSettings}>
          Abrir atualizações
        </button>
        {dismiss(false)}
      </div>
    );
  }
  const working = phase === 'downloading' || phase === 'installing';
  return (
    <div className="update-notice" role="status">
      <Download size={18} />
      <div className="notice-text">
        <strong>Quorvelin {available.version} disponível</strong>
        <small>
          {working
            ? updateProgressText(phase, progress)
            : 'Atualize por aqui. O app será reiniciado após instalar.'}
        </small>
      </div>
      <button type="button" disabled={working} onClick={onSettings}>
        Ver novidades
      </button>
      <button
        type="button"
        className="update-primary"
        disabled={phase !== 'idle'}
        onClick={() => updater.install()}
      >
        {working ? 'Atualizando…' : 'Atualizar e reiniciar'}
      </button>
      {dismiss(working)}
    </div>
  );
}
