import { describe, expect, it } from 'vitest';
import { dayKey, dayRange, errorText, linkTarget, relativeTime } from '../../src/helpers.jsx';
import { codePointCount, formatBytes } from '../../src/format.js';

describe('relativeTime', () => {
  const now = 1_700_000_000;
  it.each([
    [0, 'agora'],
    [59, 'agora'],
    [60, '1 min atrás'],
    [3599, '59 min atrás'],
    [3600, '1 h atrás'],
    [86399, '23 h atrás'],
    [86400, '1 d atrás'],
    [3 * 86400 + 5, '3 d atrás'],
    [-500, 'agora'],
  ])('an age of %i s reads %s', (age, text) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });

  it('drops fractions of the current time', () => {
    expect(relativeTime(now - 60, now - 0.5)).toBe('agora');
    expect(relativeTime(now - 60, now + 0.5)).toBe('1 min atrás');
  });
});

describe('dayKey and dayRange in a zone with daylight-saving time', () => {
  it('runs under a daylight-saving zone', () => {
    // The spring change of the zone the tests run in: otherwise the 23-hour case proves nothing.
    expect(new Date(2025, 0, 15).getTimezoneOffset()).not.toBe(
      new Date(2025, 6, 15).getTimezoneOffset(),
    );
  });

  it.each([
    [new Date(2025, 2, 7, 0, 0, 0), '2025-03-07'],
    [new Date(2025, 2, 7, 23, 59, 59), '2025-03-07'],
    [new Date(2025, 11, 31, 12), '2025-12-31'],
    [new Date(2026, 0, 1, 0, 0, 1), '2026-01-01'],
  ])('dayKey(%s) is %s', (date, key) => {
    expect(dayKey(date)).toBe(key);
  });

  it.each([
    ['2025-03-07', 24],
    ['2025-03-09', 23],
    ['2025-11-02', 25],
    ['2024-02-29', 24],
  ])('dayRange(%s) spans %i hours from local midnight', (key, hours) => {
    const [start, end] = dayRange(key);
    expect((end - start) / 3600).toBe(hours);
    const begin = new Date(start * 1000);
    expect([begin.getHours(), begin.getMinutes(), dayKey(begin)]).toEqual([0, 0, key]);
    expect(dayKey(new Date(end * 1000))).not.toBe(key);
    expect(dayKey(new Date((end - 1) * 1000))).toBe(key);
  });
});

describe('errorText', () => {
  it.each([
    ['Banco indisponível.', 'Banco indisponível.'],
    ['', ''],
    [new Error('bridge'), 'Não foi possível concluir a ação. Tente novamente.'],
    [null, 'Não foi possível concluir a ação. Tente novamente.'],
    [undefined, 'Não foi possível concluir a ação. Tente novamente.'],
    [{ message: 'x' }, 'Não foi possível concluir a ação. Tente novamente.'],
    [42, 'Não foi possível concluir a ação. Tente novamente.'],
  ])('errorText(%o) is %s', (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [999, '999 B'],
    [1000, '1 KB'],
    [1500, '1,5 KB'],
    [999_999, '1.000 KB'],
    [1_000_000, '1 MB'],
    [1_234_567, '1,2 MB'],
    [250_000_000, '250 MB'],
    [1_000_000_000, '1 GB'],
    [2_000_000_000, '2 GB'],
    [1_250_000_000_000, '1.250 GB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('linkTarget', () => {
  it.each([
    ['www.exemplo.com.br', 'https://www.exemplo.com.br'],
    ['  www.exemplo.com.br', 'https://www.exemplo.com.br'],
    ['\n\twww.exemplo.com.br/a?b=c \r\n', 'https://www.exemplo.com.br/a?b=c'],
    ['\u00a0\u0085www.x.org\u3000\u2028', 'https://www.x.org'],
    ['https://example.org/a?b=c', 'https://example.org/a?b=c'],
    ['  http://example.org/  ', 'http://example.org/'],
    ['https://www.example.org', 'https://www.example.org'],
    ['WWW.example.org', 'WWW.example.org'],
  ])('%j opens %j', (content, address) => {
    expect(linkTarget(content)).toBe(address);
  });
});

describe('codePointCount', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['a😀b', 3],
    ['😀😀', 2],
    ['\ud83d', 1],
    ['a\ude00\ud83d', 3],
    ['\ud83d\ud83d\ude00', 2],
  ])('%j counts %i', (text, count) => {
    expect(codePointCount(text)).toBe(Array.from(text).length);
    expect(codePointCount(text)).toBe(count);
  });
});
