// The bridge to the program. The shell defines window.quorvelin before any page script
// runs; an ordinary browser has none, and the pages then run on example data.

export function hostApi() {
  return typeof window !== 'undefined' ? window.quorvelin : undefined;
}

export function isInsideHost() {
  const api = hostApi();
  return Boolean(api && api.isHost);
}

// Read once when the module loads, as every view does.
export const insideHost = isInsideHost();

export function invoke(name, args = {}) {
  return hostApi().invoke(name, args);
}

export function hideWindow() {
  const api = hostApi();
  // A window operation that fails changes nothing the page could show.
  if (api && api.currentWindow) Promise.resolve(api.currentWindow.hide()).catch(() => {});
}

export function startDragging() {
  const api = hostApi();
  if (api && api.currentWindow) Promise.resolve(api.currentWindow.startDragging()).catch(() => {});
}

// Subscribes to the events one after the other and answers the function that ends them
// all. A subscription that completes after the caller already ended them is ended at once.
export function subscribeAll(pairs) {
  let ended = false;
  const unlisteners = [];
  (async () => {
    for (const [event, handler] of pairs) {
      if (ended) return;
      let unlisten;
      try {
        unlisten = await hostApi().listen(event, handler);
      } catch {
        continue;
      }
      if (ended) {
        try {
          unlisten();
        } catch {
          /* the shell already dropped it */
        }
      } else {
        unlisteners.push(unlisten);
      }
    }
  })();
  return () => {
    ended = true;
    for (const unlisten of unlisteners.splice(0)) {
      try {
        unlisten();
      } catch {
        /* the shell already dropped it */
      }
    }
  };
}
