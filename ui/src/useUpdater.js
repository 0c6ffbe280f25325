import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { insideHost, invoke, subscribeAll } from './host.js';

const periodicCheckMs = 14400 * 1000;

export function updateErrorText(rejection) {
  return typeof rejection === 'string' ? rejection : 'Não foi possível concluir a atualização.';
}

export function updateProgressText(phase, progress) {
  if (phase === 'installing') return 'Instalando e reiniciando…';
  const total = progress?.total;
  if (total) {
    const downloaded = progress?.downloaded ?? 0;
    return `Preparando atualização · ${Math.min(100, Math.round((downloaded / total) * 100))}%`;
  }
  return 'Preparando atualização…';
}

export function useUpdater(appVersion) {
  const [settings, setSettings] = useState({ source: '', version: appVersion, automatic: true });
  const [available, setAvailable] = useState(null);
  const [phase, setPhase] = useState('idle');
  const [progress, setProgress] = useState(null);
  const [message, setMessage] = useState('');
  const [notice, setNotice] = useState(false);
  const busy = useRef(false);

  const check = useCallback(async (silent = false) => {
    if (busy.current) return;
    if (!insideHost) {
      if (!silent) setMessage('A verificação de atualizações funciona no aplicativo Linux.');
      return;
    }
    busy.current = true;
    setPhase('checking');
    setMessage('');
    setAvailable(null);
    try {
      const info = await invoke('check_update', {});
      setAvailable(info ?? null);
      if (info) {
        setNotice(true);
        setMessage(`Versão ${info.version} disponível.`);
      } else if (!silent) {
        setMessage('Você está usando a versão mais recente do Quorvelin.');
      }
    } catch (rejection) {
      if (!silent) setMessage(updateErrorText(rejection));
    } finally {
      busy.current = false;
      setPhase('idle');
    }
  }, []);

  const save = useCallback(async (source, automatic) => {
    if (busy.current) return false;
    busy.current = true;
    try {
      if (insideHost) {
        await invoke('set_update_source', { value: source, automatic });
        setSettings(await invoke('get_update_settings', {}));
      } else {
        setSettings((current) => ({ ...current, automatic }));
      }
      setAvailable(null);
      setNotice(false);
      setMessage('Preferências de atualização salvas.');
      return true;
    } catch (rejection) {
      setMessage(updateErrorText(rejection));
      return false;
    } finally {
      busy.current = false;
    }
  }, []);

  const install = useCallback(async () => {
    if (busy.current || !availableRef.current || !insideHost) return;
    busy.current = true;
    setPhase('downloading');
    setMessage('');
    setProgress(null);
    try {
      await invoke('install_update', {});
      setMessage('Instalação iniciada. O Quorvelin será reiniciado.');
    } catch (rejection) {
      setMessage(updateErrorText(rejection));
      setAvailable(null);
    } finally {
      busy.current = false;
      setPhase('idle');
    }
  }, []);
  const availableRef = useRef(available);
  availableRef.current = available;

  useEffect(() => {
    if (!insideHost) return undefined;
    let alive = true;
    invoke('get_update_settings', {}).then(
      (reply) => {
        if (!alive) return;
        setSettings(reply);
        if (reply && reply.source && reply.automatic) check(true);
      },
      (rejection) => {
        if (alive) setMessage(updateErrorText(rejection));
      },
    );
    const timer = setInterval(() => {
      invoke('get_update_settings', {}).then(
        (reply) => {
          if (alive && reply && reply.source && reply.automatic) check(true);
        },
        () => {},
      );
    }, periodicCheckMs);
    const unsubscribe = subscribeAll([
      [
        'update-progress',
        (event) => {
          const payload = event?.payload ?? null;
          setProgress(payload);
          if (payload && payload.phase) setPhase(payload.phase);
        },
      ],
    ]);
    return () => {
      alive = false;
      clearInterval(timer);
      unsubscribe();
    };
  }, [check]);

  return useMemo(
    () => ({
      settings,
      available,
      phase,
      progress,
      message,
      notice,
      setNotice,
      check,
      save,
      install,
    }),
    [settings, available, phase, progress, message, notice, check, save, install],
  );
}
