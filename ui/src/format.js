// Numbers, dates and byte amounts as the pages show them (Brazilian Portuguese rules).

const numberFormat = new Intl.NumberFormat('pt-BR');
const byteFormat = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 });

export function formatNumber(value) {
  return numberFormat.format(value);
}

export function formatBytes(bytes) {
  const value = Number(bytes) || 0;
  let unit = 'B';
  let divisor = 1;
  if (value >= 1e9) {
    unit = 'GB';
    divisor = 1e9;
  } else if (value >= 1e6) {
    unit = 'MB';
    divisor = 1e6;
  } else if (value >= 1e3) {
    unit = 'KB';
    divisor = 1e3;
  }
  return `${byteFormat.format(value / divisor)} ${unit}`;
}

export function formatShortDateTime(seconds) {
  return new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'short' }).format(
    new Date(seconds * 1000),
  );
}

export function formatDefaultDateTime(seconds) {
  return new Date(seconds * 1000).toLocaleString('pt-BR');
}

export function formatMonthLabel(date) {
  return new Intl.DateTimeFormat('pt-BR', { month: 'long', year: 'numeric' }).format(date);
}

export function formatDayLong(date) {
  return new Intl.DateTimeFormat('pt-BR', { day: 'numeric', month: 'long' }).format(date);
}

// A day key YYYY-MM-DD as DD/MM/YYYY.
export function dayKeyToDisplay(key) {
  return key.split('-').reverse().join('/');
}

// Counts without building an array of the characters: an item may hold two million.
export function codePointCount(text) {
  let count = text.length;
  for (let i = 0; i + 1 < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count -= 1;
        i += 1;
      }
    }
  }
  return count;
}
