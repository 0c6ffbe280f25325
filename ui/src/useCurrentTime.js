import { useCallback, useEffect, useState } from 'react';

// The one current time that every row reads its relative time from: rows never read the
// clock themselves, so a row drawn again and one that was not never disagree. It moves on
// each minute while the page is visible, and at once when it is shown again (the window's
// return, or the caller's refresh when the program shows the window).
export function useCurrentTime() {
  const [now, setNow] = useState(() => Date.now() / 1000);
  const refresh = useCallback(() => setNow(Date.now() / 1000), []);
  useEffect(() => {
    let timer = null;
    const stop = () => {
      clearInterval(timer);
      timer = null;
    };
    const start = () => {
      stop();
      timer = setInterval(refresh, 60_000);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        stop();
      } else {
        refresh();
        start();
      }
    };
    if (document.visibilityState !== 'hidden') start();
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [refresh]);
  return [now, refresh];
}
