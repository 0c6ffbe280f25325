import { describe, expect, it } from 'vitest';
import { followHeldKeys, isRepeatedPress } from '../../src/heldKeys.js';

// A window and its document as the tracker hears them; each step is an event name, or a
// key-down or key-up of Escape with the repeat mark the engine gave it.
function replay(steps) {
  const win = new EventTarget();
  const doc = new EventTarget();
  doc.visibilityState = 'visible';
  followHeldKeys(win, doc);
  let last;
  for (const step of steps) {
    if (step === 'blur') win.dispatchEvent(new Event('blur'));
    else if (step === 'hidden' || step === 'visible') {
      doc.visibilityState = step;
      doc.dispatchEvent(new Event('visibilitychange'));
    } else {
      const [type, repeat] = step.split(' ');
      last = Object.assign(new Event(type), {
        key: 'Escape',
        code: 'Escape',
        repeat: repeat === 'repeat',
      });
      win.dispatchEvent(last);
    }
  }
  return isRepeatedPress(last);
}

describe('a key-down is a repeat only while this window holds that key down', () => {
  it.each([
    [['keydown', 'keydown repeat'], true],
    [['keydown', 'keydown repeat', 'keydown repeat'], true],
    [['keydown', 'keyup', 'keydown repeat'], false],
    [['keydown repeat'], false],
    [['keydown', 'blur', 'keydown repeat'], false],
    [['keydown', 'hidden', 'visible', 'keydown repeat'], false],
    [['keydown', 'keydown'], false],
  ])('%j: %s', (steps, repeated) => {
    expect(replay(steps)).toBe(repeated);
  });
});
