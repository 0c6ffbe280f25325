import { memo } from 'react';
import { Pin, Star } from 'lucide-react';
import { KindIcon, firstLine, previewText, relativeTime } from './helpers.jsx';
import { sameItem } from './sameItem.js';

// One row of the main window's history list.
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

export default HistoryRow;
