// The test page: reports what it sees through commands, and runs the actions that the test
// sends it as "do" events, answering each through the command "result".
const host = window.quorvelin;

function describe(error) {
  return error instanceof Error ? { error: String(error.message) } : { rejected: error };
}

async function attempt(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return describe(error);
  }
}

function foreignFrame() {
  return new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.src = "/frame.html";
    window.addEventListener("message", function listener(event) {
      if (event.source !== frame.contentWindow) return;
      window.removeEventListener("message", listener);
      frame.remove();
      resolve(event.data);
    });
    document.body.appendChild(frame);
  });
}

const actions = {
  async roundtrip() {
    return {
      echo: await attempt(host.invoke("echo", { text: "ação ✓", list: [1, 2.5, null], nested: { a: true } })),
      noArgs: await attempt(host.invoke("echo")),
      reject: await attempt(host.invoke("fail", { value: { code: 7, text: "Banco indisponível." } })),
      rejectText: await attempt(host.invoke("fail", { value: "Banco indisponível." })),
      thrown: await attempt(host.invoke("throw", {})),
      unknown: await attempt(host.invoke("Echo", {})),
      later: await attempt(host.invoke("later", { n: 3 })),
      silent: await attempt(host.invoke("silent", {})),
      badArgs: await attempt(host.invoke("echo", { big: 10n })),
    };
  },
  // Calls that wait together for payload.ms, then as many answered at once; each answer
  // carries payload.size bytes of text.
  async waited(payload) {
    const calls = (ms) =>
      Promise.all([0, 1, 2, 3, 4, 5].map((n) => host.invoke("slow", { ms, size: payload.size, n })));
    const answers = [...(await calls(payload.ms)), ...(await calls(0))];
    return { answers: answers.map((a) => ({ n: a.n, length: a.text.length, end: a.text.slice(-7) })) };
  },
  async frame() {
    return { frame: await foreignFrame() };
  },
  async navigate(payload) {
    location.href = payload.url;
    return { asked: payload.url };
  },
  async hide() {
    return { hide: await attempt(host.currentWindow.hide()) };
  },
  // A grip as the toolbar has: pressing the left button anywhere starts a window drag.
  async grip() {
    document.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      host.currentWindow.startDragging().then(
        () => host.invoke("record", { label: host.currentWindow.label, dragged: true }),
        (error) => host.invoke("record", { label: host.currentWindow.label, dragged: error }));
    });
    return { grip: true };
  },
  // A link that asks for a new window, covering the whole page.
  async link(payload) {
    const link = document.createElement("a");
    link.href = payload.url;
    link.target = "_blank";
    link.textContent = "abrir";
    link.style.cssText = "position:fixed;inset:0;display:block;font-size:80px;background:#fff";
    document.body.appendChild(link);
    return { link: true };
  },
  // A drop-down list covering the whole page, for a click to open.
  async select() {
    const list = document.createElement("select");
    for (const name of ["um", "dois", "três"]) list.add(new Option(name));
    list.style.cssText = "position:fixed;inset:0;width:100%;height:100%;font-size:40px";
    document.body.appendChild(list);
    return { select: true };
  },
  // A surface covering the whole page that records the mouse buttons pressed on it and the
  // context menu requests it gets.
  async surface() {
    const label = host.currentWindow.label;
    const surface = document.createElement("div");
    surface.style.cssText = "position:fixed;inset:0;background:#fff";
    surface.addEventListener("mousedown", (event) =>
      host.invoke("record", { label, pressed: event.button }));
    surface.addEventListener("contextmenu", () => host.invoke("record", { label, contextMenu: true }));
    document.body.appendChild(surface);
    return { surface: true };
  },
  async drag() {
    return { drag: await attempt(host.currentWindow.startDragging()) };
  },
  async fetches() {
    const page = await fetch("/index.html");
    const data = await fetch("/data.txt");
    const missing = await fetch("/missing.txt");
    return {
      policy: page.headers.get("content-security-policy"),
      pageType: page.headers.get("content-type"),
      data: await data.text(),
      missing: missing.status,
      inlineRan: window.inlineRan === true,
    };
  },
  // The page's clock is coarse (1 ms), so each sample is the mean of a batch of calls.
  async bench(payload) {
    const times = [];
    for (let b = 0; b < payload.batches; b++) {
      const start = performance.now();
      for (let i = 0; i < payload.batch; i++) await host.invoke("echo", {});
      times.push((performance.now() - start) / payload.batch);
    }
    return { times };
  },
};

async function start() {
  if (!host) return;
  const label = host.currentWindow.label;
  let stop = null;
  stop = await host.listen("unlisten-me", () => host.invoke("record", { label, heard: "unlisten-me" }));
  await host.listen("ping", (event) =>
    host.invoke("record", { label, heard: event.event, payload: event.payload }));
  await host.listen("do", async (event) => {
    const { action, id } = event.payload;
    let outcome;
    try {
      outcome = await actions[action](event.payload);
    } catch (error) {
      outcome = { failed: String(error) };
    }
    await host.invoke("result", { label, id, action, outcome });
  });
  await host.listen("stop-listening", () => { stop(); return host.invoke("record", { label, stopped: true }); });
  await host.invoke("page_ready", {
    label,
    href: location.href,
    isHost: host.isHost,
    rootClasses: document.documentElement.className,
    view: new URLSearchParams(location.search).get("view"),
  });
}

start();
