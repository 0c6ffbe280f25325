import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { HardDrive, RefreshCw, ShieldCheck, Trash2 } from 'lucide-react';
import { insideHost, invoke, subscribeAll } from './host.js';
import { formatBytes } from './format.js';
import {
  defaultPolicy,
  previewCleanup,
  previewStorageReport,
  savePreviewPolicy,
} from './preview.js';
import { samePolicy } from './retentionPolicy.js';
import { cleanupResultText, storageErrorText, storageWarning } from './storageTexts.js';
import CleanupPreviewDialog from './CleanupPreviewDialog.jsx';

const dayChoices = [7, 30, 90];
const quotaChoices = [250000000, 500000000, 1000000000, 2000000000];

function choiceValue(value) {
  return value == null ? 'never' : String(value);
}
function parseChoice(text) {
  return text === 'never' ? null : Number(text);
}

export default function StorageSection({ previewItems }) {
  const [report, setReport] = useState(null);
  const [pending, setPending] = useState({ ...defaultPolicy });
  const [phase, setPhase] = useState('idle');
  const [message, setMessage] = useState('');
  const [preview, setPreview] = useState(null);
  const [focusReview, setFocusReview] = useState(false);
  const request = useRef(0);
  const busy = useRef(false);
  const lastPolicy = useRef(null);
  const reviewRef = useRef(null);
  const previewItemsRef = useRef(previewItems);
  previewItemsRef.current = previewItems;

  const load = useCallback(async () => {
    const mine = ++request.current;
    try {
      const next = insideHost
        ? await invoke('storage_report', {})
        : previewStorageReport(previewItemsRef.current ?? []);
      if (mine !== request.current) return;
      setReport(next);
      if (!samePolicy(next.policy, lastPolicy.current)) {
        setPending({ ...next.policy });
        setPreview(null);
      }
      lastPolicy.current = next.policy;
    } catch (rejection) {
      if (mine === request.current) setMessage(storageErrorText(rejection));
    }
  }, []);
  const loadRef = useRef(load);

  useEffect(() => {
    loadRef.current();
    if (!insideHost) return undefined;
    let timer = null;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(() => loadRef.current(), 750);
    };
    const unsubscribe = subscribeAll([
      ['history-changed', later],
      ['storage-changed', later],
    ]);
    return () => {
      clearTimeout(timer);
      unsubscribe();
    };
  }, []);

  const changed = report ? !samePolicy(pending, report.policy) : false;
  const idle = phase === 'idle';

  const save = async () => {
    if (busy.current) return;
    busy.current = true;
    setPhase('saving');
    setMessage('');
    setPreview(null);
    const saved = pending;
    try {
      if (insideHost) await invoke('save_retention', { value: saved });
      else savePreviewPolicy(saved);
      await load();
      setMessage(
        saved.automatic
          ? 'Preferências salvas. A limpeza automática verificará o histórico a cada minuto.'
          : 'Preferências salvas. A limpeza automática está desativada.',
      );
    } catch (rejection) {
      setMessage(storageErrorText(rejection));
    } finally {
      busy.current = false;
      setPhase('idle');
    }
  };

  const review = async () => {
    if (busy.current || !report || changed) return;
    busy.current = true;
    setPhase('preview');
    setMessage('');
    try {
      const reply = insideHost ? await invoke('preview_cleanup', {}) : previewCleanup(report);
      setPreview(reply);
    } catch (rejection) {
      setMessage(storageErrorText(rejection));
    } finally {
      busy.current = false;
      setPhase('idle');
    }
  };

  const clean = async () => {
    if (!preview || busy.current || !insideHost) return;
    busy.current = true;
    setPhase('cleaning');
    setMessage('');
    try {
      const result = await invoke('cleanup_history', { token: preview.token });
      setPreview(null);
      await load();
      setMessage(cleanupResultText(result));
      setFocusReview(true);
    } catch (rejection) {
      setPreview(null);
      setMessage(storageErrorText(rejection));
    } finally {
      busy.current = false;
      setPhase('idle');
    }
  };

  // The review button is disabled while the cleanup runs; it takes the focus once enabled.
  useEffect(() => {
    if (focusReview && phase === 'idle') {
      setFocusReview(false);
      reviewRef.current?.focus();
    }
  }, [focusReview, phase]);

  const closePreview = () => {
    setPreview(null);
    reviewRef.current?.focus();
  };

  const usage = report?.usage;
  const limit = report?.policy?.maxBytes ?? null;
  const ratio = usage && limit ? usage.contentBytes / limit : 0;
  const warning = usage ? storageWarning(usage, report.policy) : null;
  const setField = (field, value) => setPending((current) => ({ ...current, [field]: value }));

  return (
    <section className="storage-settings" aria-labelledby="storage-heading">
      <div className="update-settings-title">
        <HardDrive size={17} />
        <h3 id="storage-heading">Armazenamento</h3>
        <button
          type="button"
          aria-label="Atualizar uso de armazenamento"
          disabled={!idle}
          onClick={() => load()}
        >
          <RefreshCw size={14} />
        </button>
      </div>
      {!insideHost && (
        <p className="storage-note">
          Prévia · valores ilustrativos, sem acesso ao histórico do sistema.
        </p>
      )}
      {!usage ? (
        <p className="storage-note">Calculando armazenamento…</p>
      ) : (
        <>
          <div className="storage-total">
            <strong>{formatBytes(usage.contentBytes)}</strong>
            <span>
              de conteúdo salvo{limit ? ` / ${formatBytes(limit)}` : ' · sem limite de espaço'}
            </span>
          </div>
          {limit ? (
            <div
              className={ratio >= 0.8 ? 'storage-meter near-limit' : 'storage-meter'}
              role="meter"
              aria-label="Uso do limite de conteúdo"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.min(100, Math.round(ratio * 100))}
              aria-valuetext={`${formatBytes(usage.contentBytes)} de ${formatBytes(limit)}`}
            >
              <i style={{ width: `${Math.min(100, ratio * 100)}%` }} />
            </div>
          ) : null}
          <dl className="storage-usage">
            <div>
              <dt>Textos e OCR</dt>
              <dd>{formatBytes(usage.textBytes)}</dd>
            </div>
            <div>
              <dt>Imagens · {usage.imageCount}</dt>
              <dd>{formatBytes(usage.imageBytes)}</dd>
            </div>
            <div>
              <dt>Histórico no disco</dt>
              <dd>{formatBytes(usage.databaseBytes)}</dd>
            </div>
            <div>
              <dt>Cache da interface</dt>
              <dd>{usage.cacheBytes == null ? 'Indisponível' : formatBytes(usage.cacheBytes)}</dd>
            </div>
          </dl>
          <p className="storage-note">
            {usage.itemCount} itens · {usage.protectedCount} favoritos/fixados protegidos. O limite
            considera o conteúdo; os arquivos de busca e o cache ocupam espaço adicional.
          </p>
          {warning && (
            <p className="storage-warning" role="status">
              {warning}
            </p>
          )}
        </>
      )}
      <fieldset className="retention-fields" disabled={!idle || !report}>
        <legend>Como manter seu histórico</legend>
        <label className="automatic-updates">
          <input
            type="checkbox"
            checked={Boolean(pending.automatic)}
            onChange={(event) => setField('automatic', event.target.checked)}
          />
          Ativar limpeza automática
        </label>
        <p className="storage-note">
          Desativada por padrão. Ao ativar e salvar, itens elegíveis poderão ser apagados na próxima
          verificação.
        </p>
        <div className="retention-days">
          <label>
            Apagar imagens após
            <select
              aria-label="Prazo para imagens"
              value={choiceValue(pending.imageDays)}
              onChange={(event) => setField('imageDays', parseChoice(event.target.value))}
            >
              {dayChoices.map((days) => (
                <option key={days} value={String(days)}>
                  {days} dias sem uso
                </option>
              ))}
              <option value="never">Nunca por prazo</option>
            </select>
          </label>
          <label>
            Textos, links e código
            <select
              aria-label="Prazo para textos"
              value={choiceValue(pending.textDays)}
              onChange={(event) => setField('textDays', parseChoice(event.target.value))}
            >
              {dayChoices.map((days) => (
                <option key={days} value={String(days)}>
                  {days} dias sem uso
                </option>
              ))}
              <option value="never">Nunca por prazo</option>
            </select>
          </label>
        </div>
        <label className="retention-quota">
          Limite do conteúdo salvo
          <select
            aria-label="Limite de armazenamento"
            value={choiceValue(pending.maxBytes)}
            onChange={(event) => setField('maxBytes', parseChoice(event.target.value))}
          >
            <option value="never">Sem limite</option>
            {quotaChoices.map((bytes) => (
              <option key={bytes} value={String(bytes)}>
                {formatBytes(bytes)}
              </option>
            ))}
          </select>
        </label>
        <p className="storage-note">
          O prazo conta desde a última cópia ou reutilização. Com limite ativo, os itens mais
          antigos também podem sair, mesmo com “Nunca por prazo”.
        </p>
        <p className="storage-protected">
          <ShieldCheck size={15} />
          Favoritos e fixados são preservados nesta limpeza.
        </p>
      </fieldset>
      <div className="storage-controls">
        <button
          type="button"
          className="update-primary"
          disabled={!idle || !report || !changed}
          onClick={save}
        >
          {phase === 'saving' ? 'Salvando…' : 'Salvar armazenamento'}
        </button>
        <button
          type="button"
          ref={reviewRef}
          disabled={!idle || !report || changed}
          onClick={review}
        >
          <Trash2 size={14} />
          {phase === 'preview' ? 'Calculando…' : 'Revisar limpeza'}
        </button>
      </div>
      {changed && <p className="storage-note">Salve as preferências antes de revisar a limpeza.</p>}
      {message && (
        <p className="storage-message" role="status">
          {message}
        </p>
      )}
      {preview &&
        createPortal(
          <CleanupPreviewDialog
            preview={preview}
            cleaning={phase === 'cleaning'}
            onCancel={closePreview}
            onConfirm={clean}
          />,
          document.body,
        )}
    </section>
  );
}
