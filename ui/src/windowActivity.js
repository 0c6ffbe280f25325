// Marks the root element while the window is not the one the user works in (hidden or
// without focus), so that decorative animations stop there: in a window drawn without a
// graphics processor every frame of an animation costs a full repaint.
export function followWindowActivity(doc = document, win = window) {
  const update = () => {
    const active = doc.visibilityState === 'visible' && doc.hasFocus();
    doc.documentElement.classList.toggle('window-inactive', !active);
  };
  update();
  win.addEventListener('focus', update);
  win.addEventListener('blur', update);
  doc.addEventListener('visibilitychange', update);
  return () => {
    win.removeEventListener('focus', update);
    win.removeEventListener('blur', update);
    doc.removeEventListener('visibilitychange', update);
  };
}
