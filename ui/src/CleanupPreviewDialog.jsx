import { useEffect, useRef } from 'react';
import { formatBytes } from './format.js';
import { previewSummary } from './storageTexts.js';

// The confirmation over the settings dialog that shows what a cleanup would remove; the
// focus stays inside it while it is open.
export default function CleanupPreviewDialog({ preview, cleaning, onCancel, onConfirm }) {
  const dialogRef = useRef(null);
  const cancelRef = useRef(null);
  const n = preview.itemCount;
  const nothing = n === 0 && !preview.compactBytes;

  useEffect(() => {
    cancelRef.current?.focus();
  }, []);

  const onKeyDown = (event) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (!cleaning) onCancel();
      return;
    }
    if (event.key !== 'Tab') return;
    const buttons = Array.from(dialogRef.current.querySelectorAll('button')).filter(
      (button) => !button.disabled,
    );
    if (buttons.length === 0) {
      event.preventDefault();
      return;
    }
    const first = buttons[0];
    const last = buttons[buttons.length - 1];
    if (!buttons.includes(document.activeElement)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    }
  };

  let confirmLabel = 'Recuperar espaço livre';
  if (cleaning) confirmLabel = 'Limpando…';
  else if (n === 1) confirmLabel = `Apagar ${n} item`;
  else if (n > 0) confirmLabel = `Apagar ${n} itens`;

  return (
    <div className="modal-backdrop storage-confirm-backdrop">
      <div
        ref={dialogRef}
        className="modal storage-confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="cleanup-heading"
        onKeyDown={onKeyDown}
      >
        <span className="eyebrow">ANTES DE APAGAR</span>
        <h2 id="cleanup-heading">Revisar limpeza</h2>
        <p>{previewSummary(preview)}</p>
        <div className="storage-clean-estimate">
          <strong>{formatBytes(preview.contentBytes)}</strong>
          <span>de conteúdo selecionado · estimativa</span>
        </div>
        <p className="storage-note">
          {preview.expiredCount} por prazo · {preview.quotaCount} por limite de espaço.{' '}
          {preview.protectedCount} favoritos/fixados preservados.
        </p>
        {preview.compactBytes > 0 && (
          <p className="storage-note">
            Há também {formatBytes(preview.compactBytes)} de espaço interno reutilizável. A limpeza
            tentará devolvê-lo ao disco; o resultado real pode variar.
          </p>
        )}
        {preview.overLimitBytes > 0 && (
          <p className="storage-warning">
            Os itens protegidos manterão o conteúdo {formatBytes(preview.overLimitBytes)} acima do
            limite.
          </p>
        )}
        <p className="storage-note">
          Somente os itens desta prévia serão considerados. Itens copiados, reutilizados ou
          protegidos depois dela serão preservados. A prévia vale por 5 minutos.
        </p>
        {cleaning && (
          <p className="storage-message" role="status">
            Limpando e recuperando espaço no disco…
          </p>
        )}
        <div className="confirm-actions">
          <button type="button" ref={cancelRef} disabled={cleaning} onClick={onCancel}>
            Cancelar
          </button>
          <button
            type="button"
            className="danger-button"
            disabled={cleaning || nothing}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
