import { describe, expect, it } from 'vitest';
import { coalescedRefresh } from '../../src/coalescedRefresh.js';

// A document whose visibility the test sets, with the one event the refresh listens to.
function fakeDocument(state = 'visible') {
  const listeners = new Set();
  return {
    visibilityState: state,
    addEventListener: (_name, handler) => listeners.add(handler),
    show() {
      this.visibilityState = 'visible';
      for (const handler of listeners) handler();
    },
  };
}

// A refresh whose runs the test finishes one at a time.
function controlledRefresh() {
  const pending = [];
  const refresh = () => new Promise((resolve) => pending.push(resolve));
  const finishOne = async () => {
    pending.shift()();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { refresh, pending, finishOne };
}

describe('coalescedRefresh', () => {
  it('keeps one run in flight and runs once more for any number of requests meanwhile', async () => {
    const doc = fakeDocument();
    const { refresh, pending, finishOne } = controlledRefresh();
    const request = coalescedRefresh(refresh, doc);
    request();
    for (let i = 0; i < 500; i += 1) request();
    expect(pending).toHaveLength(1);
    await finishOne();
    expect(pending).toHaveLength(1);
    await finishOne();
    expect(pending).toHaveLength(0);
  });

  it('asks nothing while hidden and refreshes once when shown again', async () => {
    const doc = fakeDocument('hidden');
    const { refresh, pending, finishOne } = controlledRefresh();
    const request = coalescedRefresh(refresh, doc);
    for (let i = 0; i < 20; i += 1) request();
    expect(pending).toHaveLength(0);
    doc.show();
    expect(pending).toHaveLength(1);
    await finishOne();
    expect(pending).toHaveLength(0);
    doc.show();
    expect(pending).toHaveLength(0);
  });

  it('keeps a request made in flight for when a page hidden meanwhile is shown again', async () => {
    const doc = fakeDocument();
    const { refresh, pending, finishOne } = controlledRefresh();
    const request = coalescedRefresh(refresh, doc);
    request();
    request();
    doc.visibilityState = 'hidden';
    await finishOne();
    expect(pending).toHaveLength(0);
    doc.show();
    expect(pending).toHaveLength(1);
  });
});
