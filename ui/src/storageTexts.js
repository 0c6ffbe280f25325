// The sentences of the storage section and its cleanup preview, built from the back end's
// records.
import { formatBytes } from './format.js';

export function storageErrorText(rejection) {
  return typeof rejection === 'string'
    ? rejection
    : 'Não foi possível concluir a operação de armazenamento.';
}

export function storageWarning(usage, policy) {
  const limit = policy?.maxBytes;
  if (!limit) return null;
  const ratio = usage.contentBytes / limit;
  if (ratio < 0.8) return null;
  let text;
  if (usage.protectedBytes > limit)
    text = 'Os itens protegidos ultrapassam o limite e serão preservados.';
  else if (ratio >= 1) text = 'O conteúdo ultrapassou o limite selecionado.';
  else text = 'Você está próximo do limite selecionado.';
  if (!policy.automatic) text += ' A limpeza automática está desativada.';
  return text;
}

export function cleanupResultText(result) {
  let text = `${result.deletedCount} itens removidos · ${formatBytes(result.contentBytes)} de conteúdo. Espaço recuperado no disco: ${formatBytes(result.diskBytesReclaimed)}.`;
  if (result.skippedCount)
    text += ` ${result.skippedCount} itens alterados ou já removidos foram ignorados.`;
  if (result.warning) text += ` ${result.warning}`;
  return text;
}

export function previewSummary(preview) {
  const n = preview.itemCount;
  if (n <= 0) return 'Nenhum item está elegível para limpeza pelas regras atuais.';
  const head = n === 1 ? `${n} item poderá ser removido` : `${n} itens poderão ser removidos`;
  const images = `${preview.imageCount} ${preview.imageCount === 1 ? 'imagem' : 'imagens'}`;
  const texts = `${preview.textCount} ${preview.textCount === 1 ? 'texto/link/código' : 'textos/links/códigos'}`;
  return `${head}: ${images} e ${texts}.`;
}
