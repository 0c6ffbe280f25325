// Which keys are down in this window, as this window saw them. WebKitGTK marks a key-down as
// a repeat whenever it never saw that key come up: quick paste hides on Escape while the key
// is still down, the release goes to another window, and the next opening's Escape, a new
// press, arrives marked as a repeat. A key-down counts as a repeat here only when this window
// saw the same key go down and not up since; a window that loses the focus or is hidden
// forgets every key, since their releases then go elsewhere.
const repeats = new WeakSet();

export function followHeldKeys(win = window, doc = document) {
  const held = new Set();
  const forget = () => held.clear();
  const keyOf = (event) => event.code || event.key;
  // Capture on the window: every key-down is seen before any view's own handler asks.
  win.addEventListener(
    'keydown',
    (event) => {
      if (event.repeat && held.has(keyOf(event))) repeats.add(event);
      held.add(keyOf(event));
    },
    true,
  );
  win.addEventListener('keyup', (event) => held.delete(keyOf(event)), true);
  win.addEventListener('blur', forget);
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState !== 'visible') forget();
  });
}

export function isRepeatedPress(event) {
  return repeats.has(event);
}
