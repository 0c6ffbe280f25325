import { useRef, useState } from 'react';
import { GripVertical, TextCursorInput, X } from 'lucide-react';
import { BrandLogo, errorText } from './helpers.jsx';
import { insideHost, invoke, startDragging } from './host.js';

export default function FloatingToolbarView() {
  const [hidden, setHidden] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const lock = useRef(false);

  if (hidden) return null;

  const plainPaste = async () => {
    if (lock.current) return;
    lock.current = true;
    setBusy(true);
    setError('');
    try {
      if (insideHost) await invoke('paste_item', { id: null, plain: true });
    } catch (rejection) {
      setError(errorText(rejection));
    } finally {
      lock.current = false;
      setBusy(false);
    }
  };

  const close = async () => {
    if (!insideHost) {
      setHidden(true);
      return;
    }
    try {
      await invoke('set_floating', { enabled: false });
    } catch (rejection) {
      setError(errorText(rejection));
    }
  };

  const open = () => {
    if (insideHost) invoke('open_launcher', {}).catch(() => {});
  };

  return (
    <div className="floating-toolbar">
      <button
        type="button"
        className="floating-grip"
        aria-label="Arrastar botão flutuante"
        title="Arraste para mover"
        onPointerDown={(event) => {
          if (event.button === 0 && insideHost) startDragging();
        }}
      >
        <GripVertical size={14} />
      </button>
      <button
        type="button"
        className="floating-open"
        disabled={busy}
        aria-label="Abrir colagem rápida"
        title="Histórico · Ctrl+Shift+V"
        onClick={open}
      >
        <BrandLogo />
      </button>
      <button
        type="button"
        className="floating-plain"
        disabled={busy}
        aria-label="Colar clipboard sem formatação"
        title={error || 'Colar texto atual sem formatação'}
        onClick={plainPaste}
      >
        <TextCursorInput size={21} />
        {error && <i className="floating-error-dot" />}
      </button>
      <button
        type="button"
        className="floating-close"
        aria-label="Fechar botão flutuante"
        title={error || 'Ocultar · mostre novamente nas configurações'}
        onClick={close}
      >
        <X size={16} />
      </button>
    </div>
  );
}
