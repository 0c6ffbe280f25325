// Wraps a page's refresh so that it never builds a backlog, whatever the rate of events:
// at most one run is in flight, a request made meanwhile gives exactly one more run after
// it, and requests while the page is hidden wait until it is shown again (nobody sees it,
// and the shown page then asks once).
export function coalescedRefresh(refresh, doc = document) {
  let running = false;
  let again = false;
  let stale = false;
  const visible = () => doc.visibilityState === 'visible';

  const request = async () => {
    if (!visible()) {
      stale = true;
      return;
    }
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        await refresh();
      } while (again && visible());
      if (again) stale = true;
    } finally {
      running = false;
    }
  };

  // The views live as long as their page, so the listener is never taken off.
  doc.addEventListener('visibilitychange', () => {
    if (visible() && stale) {
      stale = false;
      request();
    }
  });
  return request;
}
