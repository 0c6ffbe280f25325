// A probe page for the end-to-end tests: the main window's copy calls commands through the
// page API, listens for an event, and leaves what it saw in the setting `ignored_apps`
// (through set_ignored), where the test reads it from the database.
const host = window.quorvelin;
const view = new URLSearchParams(location.search).get("view") || "main";
const report = { view, bridge: Boolean(host && host.isHost), label: host?.currentWindow?.label };

async function save() {
  await host.invoke("set_ignored", { value: JSON.stringify(report) });
}

async function probe() {
  // As the real page does at start: the history list, asked while the rest goes on.
  const firstList = host.invoke("list_items", { query: "", filter: "all", start: null, end: null });
  report.paused = await host.invoke("get_paused", {});

  // The page clock is coarse (about 1 ms), so calls are timed in batches of 20 and each
  // batch gives the mean time of its calls; the median is over 25 batches.
  const perCall = [];
  for (let batch = 0; batch < 25; batch += 1) {
    const start = performance.now();
    for (let i = 0; i < 20; i += 1) await host.invoke("get_paused", {});
    perCall.push((performance.now() - start) / 20);
  }
  perCall.sort((a, b) => a - b);
  report.roundTripMedianMs = perCall[Math.floor(perCall.length / 2)];
  report.roundTripP90Ms = perCall[Math.floor(perCall.length * 0.9)];

  report.launcherOpened = 0;
  await host.listen("launcher-opened", () => {
    report.launcherOpened += 1;
    save();
  });

  try {
    await host.invoke("no_such_command", {});
    report.unknown = "resolved";
  } catch (error) {
    report.unknown = String(error);
  }
  try {
    await host.invoke("get_overview", { start: 1.5, end: 2 });
    report.badArgument = "resolved";
  } catch (error) {
    report.badArgument = String(error);
  }

  report.firstList = (await firstList).length;
  report.ready = true;
  await save();
  document.getElementById("status").textContent = JSON.stringify(report);
  waitForCopySignal();
}

// The test turns the floating toolbar setting off (in the database) once another
// application is in front; the page then copies the item that starts with "copy-me".
async function waitForCopySignal() {
  while (await host.invoke("get_floating", {})) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const items = await host.invoke("list_items", { query: "", filter: "all", start: null, end: null });
  const wanted = items.find((item) => item.content.startsWith("copy-me"));
  try {
    await host.invoke("copy_item", { id: wanted ? wanted.id : "none" });
    report.copied = "ok";
  } catch (error) {
    report.copied = String(error);
  }
  await save();
}

if (view === "main" && host) {
  probe().catch((error) => {
    report.failure = String(error);
    save();
  });
}
