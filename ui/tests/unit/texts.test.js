import { describe, expect, it } from 'vitest';
import { samePolicy } from '../../src/retentionPolicy.js';
import {
  cleanupResultText,
  previewSummary,
  storageErrorText,
  storageWarning,
} from '../../src/storageTexts.js';
import { updateErrorText, updateProgressText } from '../../src/useUpdater.js';

const usage = (contentBytes, protectedBytes = 0) => ({ contentBytes, protectedBytes });
const policy = (maxBytes, automatic = false) => ({
  automatic,
  imageDays: 30,
  textDays: 90,
  maxBytes,
});

describe('storage warning', () => {
  it.each([
    [usage(799), policy(1000), null],
    [usage(800), policy(1000, true), 'Você está próximo do limite selecionado.'],
    [
      usage(800),
      policy(1000),
      'Você está próximo do limite selecionado. A limpeza automática está desativada.',
    ],
    [usage(1000), policy(1000, true), 'O conteúdo ultrapassou o limite selecionado.'],
    [
      usage(1500, 1001),
      policy(1000, true),
      'Os itens protegidos ultrapassam o limite e serão preservados.',
    ],
    [usage(10 ** 12), policy(null), null],
  ])('%j under %j', (u, p, text) => {
    expect(storageWarning(u, p)).toBe(text);
  });
});

describe('cleanup preview and result texts', () => {
  it.each([
    [
      { itemCount: 0, imageCount: 0, textCount: 0 },
      'Nenhum item está elegível para limpeza pelas regras atuais.',
    ],
    [
      { itemCount: 1, imageCount: 1, textCount: 0 },
      '1 item poderá ser removido: 1 imagem e 0 textos/links/códigos.',
    ],
    [
      { itemCount: 3, imageCount: 2, textCount: 1 },
      '3 itens poderão ser removidos: 2 imagens e 1 texto/link/código.',
    ],
  ])('%j reads %s', (preview, text) => {
    expect(previewSummary(preview)).toBe(text);
  });

  it.each([
    [
      {
        deletedCount: 1,
        skippedCount: 0,
        contentBytes: 1500,
        diskBytesReclaimed: 4096,
        compacted: true,
        warning: null,
      },
      '1 itens removidos · 1,5 KB de conteúdo. Espaço recuperado no disco: 4,1 KB.',
    ],
    [
      {
        deletedCount: 5,
        skippedCount: 2,
        contentBytes: 0,
        diskBytesReclaimed: 0,
        compacted: false,
        warning: 'Aviso.',
      },
      '5 itens removidos · 0 B de conteúdo. Espaço recuperado no disco: 0 B. 2 itens alterados ou já removidos foram ignorados. Aviso.',
    ],
  ])('%j reads %s', (result, text) => {
    expect(cleanupResultText(result)).toBe(text);
  });
});

describe('update progress and rejection texts', () => {
  it.each([
    ['downloading', null, 'Preparando atualização…'],
    [
      'downloading',
      { phase: 'downloading', downloaded: 10, total: null },
      'Preparando atualização…',
    ],
    ['downloading', { phase: 'downloading', downloaded: 10, total: 0 }, 'Preparando atualização…'],
    [
      'downloading',
      { phase: 'downloading', downloaded: 1, total: 3 },
      'Preparando atualização · 33%',
    ],
    [
      'downloading',
      { phase: 'downloading', downloaded: 5, total: 4 },
      'Preparando atualização · 100%',
    ],
    ['installing', { phase: 'installing', downloaded: 4, total: 4 }, 'Instalando e reiniciando…'],
  ])('phase %s with %j reads %s', (phase, progress, text) => {
    expect(updateProgressText(phase, progress)).toBe(text);
  });

  it.each([
    [updateErrorText, 'Falha.', 'Falha.'],
    [updateErrorText, new Error('x'), 'Não foi possível concluir a atualização.'],
    [storageErrorText, 'Falha.', 'Falha.'],
    [storageErrorText, { code: 1 }, 'Não foi possível concluir a operação de armazenamento.'],
  ])('%o of %o', (fn, value, text) => {
    expect(fn(value)).toBe(text);
  });
});

describe('policy comparison', () => {
  it.each([
    [policy(null), policy(null), true],
    [policy(null), policy(250000000), false],
    [policy(null), { ...policy(null), imageDays: null }, false],
    [policy(null, true), policy(null), false],
    [policy(null), null, false],
  ])('%j and %j are the same: %s', (a, b, same) => {
    expect(samePolicy(a, b)).toBe(same);
  });
});
