import { memo } from 'react';
import { ArrowUpRight, Copy, FileText, Pin, Star, TextCursorInput, Trash2 } from 'lucide-react';
import { KindIcon, linkTarget, previewText } from './helpers.jsx';
import { codePointCount, formatNumber, formatShortDateTime } from './format.js';
import { sameItem } from './sameItem.js';

const kindLabels = { image: 'IMAGEM', url: 'LINK', code: 'CÓDIGO' };

// The main window's detail pane: the selected item, its actions and where it came from.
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
    if (item.ocrStatus === 'failed')
      ocrLine = 'OCR indisponível. Verifique os idiomas de reconhecimento instalados no sistema.';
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
            <button
              type="button"
              title="Excluir item"
              aria-label="Excluir item"
              onClick={() => onMutate(item, 'delete')}
            >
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
        <p className="copy-hint">
          Para colar diretamente, abra a colagem rápida no aplicativo de destino.
        </p>
      </section>
    );
  },
  (a, b) =>
    a.image === b.image &&
    a.onMutate === b.onMutate &&
    a.onCopy === b.onCopy &&
    sameItem(a.item, b.item),
);

export default DetailPane;
