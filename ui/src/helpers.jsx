import { CodeXml, FileText, Image, Link } from 'lucide-react';
import { isRepeatedPress } from './heldKeys.js';

export const filterLabels = {
  all: 'Todo o histórico',
  text: 'Textos',
  url: 'Links',
  code: 'Código',
  image: 'Imagens',
  favorites: 'Favoritos',
  pinned: 'Fixados',
};

const genericFailure = 'Não foi possível concluir a ação. Tente novamente.';

export function errorText(rejection) {
  return typeof rejection === 'string' ? rejection : genericFailure;
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

export function dayKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function dayFromKey(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d);
}

// [start, end) of a local day in unix seconds; a daylight-saving day lasts 23 or 25 hours.
export function dayRange(key) {
  const [y, m, d] = key.split('-').map(Number);
  const start = new Date(y, m - 1, d).getTime() / 1000;
  const end = new Date(y, m - 1, d + 1).getTime() / 1000;
  return [start, end];
}

export function relativeTime(seconds, now = Date.now() / 1000) {
  const minutes = Math.max(0, Math.floor((now - seconds) / 60));
  if (minutes < 1) return 'agora';
  if (minutes < 60) return `${minutes} min atrás`;
  if (minutes < 1440) return `${Math.floor(minutes / 60)} h atrás`;
  return `${Math.floor(minutes / 1440)} d atrás`;
}

export function Wordmark({ className }) {
  return (
    <span
      className={className ? `terminal-wordmark ${className}` : 'terminal-wordmark'}
      aria-label="Quorvelin"
      role="img"
    >
      Quorvelin
      <span className="terminal-cursor" aria-hidden="true">
        _
      </span>
    </span>
  );
}

export function BrandLogo({ className }) {
  return (
    <img
      src="/brand-icon.svg"
      className={className ? `official-logo ${className}` : 'official-logo'}
      alt=""
      aria-hidden="true"
    />
  );
}

export function KindIcon({ kind, size = 17 }) {
  if (kind === 'image') return <Image size={size} />;
  if (kind === 'url') return <Link size={size} />;
  if (kind === 'code') return <CodeXml size={size} />;
  return <FileText size={size} />;
}

// A key held down repeats its key-down events; the pages act on the press, never on the
// repeats: a held Enter would otherwise paste again the moment a failed paste shows the
// window, and a held Delete would delete row after row. Only arrows may repeat. A repeat
// over a button or link is stopped too, or it would press that button again and again.
const actionKeys = new Set(['Enter', 'Delete', 'Escape']);
export function ignoreRepeatedAction(event) {
  if (!actionKeys.has(event.key) || !isRepeatedPress(event)) return false;
  if (event.target instanceof Element && event.target.closest('button, a')) event.preventDefault();
  return true;
}

// Unicode White_Space at either end, the white space that capture trims before it decides
// that a text is a url (String.prototype.trim differs: it keeps U+0085, drops U+FEFF).
const edgeWhiteSpace =
  /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

// The address a url item opens. Its stored content keeps the blanks it was copied with; a
// link built from them resolves against the page's own address and opens nothing.
export function linkTarget(content) {
  const address = content.replace(edgeWhiteSpace, '');
  return address.startsWith('www.') ? `https://${address}` : address;
}

// Previews draw a bounded beginning of a text: laying out the whole of a long item (texts of
// up to two million bytes are kept) held a window for seconds, with every key waiting behind
// it. Paste, copy and the character count use the whole item.
export const previewLimit = 20000;
export function previewText(text, limit = previewLimit) {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  // A pair of surrogates stays whole or goes whole.
  const end = last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit;
  return `${text.slice(0, end)}…`;
}

export function firstLine(content) {
  const index = content.indexOf('\n');
  return index < 0 ? content : content.slice(0, index);
}
