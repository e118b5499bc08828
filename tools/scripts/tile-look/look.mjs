// Drives headless Chromium through tile-look's page, one view at a time:
// loads the page at the view, waits until no tile of it is still loading,
// saves the screenshot and prints a line of the tiles requested, loaded,
// missing (the server has none there) and failed (anything else).
//   node look.mjs JOB_JSON     (tile-look writes the job)
import { chromium } from "playwright-core";

const job = JSON.parse(process.argv[2]);
const root = process.getuid?.() === 0;
// Without the background-networking switches Chromium reaches for Google's
// hosts at every start; on a closed network those connections fail.
const flags = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const tileOf = (url) => {
  const m = /\/tiles\/(\d+)\/(\d+)\/(\d+)\.\w+$/.exec(new URL(url).pathname);
  return m ? `${m[1]}/${m[2]}/${m[3]}` : null;
};

const fixed = (v) => Number(v).toFixed(4);

let browser;
try {
  // Chromium refuses to start as root with its sandbox; everyone else keeps it.
  browser = await chromium.launch({
    executablePath: job.chromium,
    headless: true,
    chromiumSandbox: !root,
    args: flags,
  });
} catch (error) {
  process.stderr.write(`tile-look: Chromium ${job.chromium} did not start: ${error.message.split("\n")[0]}\n`);
  process.exit(1);
}

let status = 0;
try {
  const context = await browser.newContext({ viewport: { width: job.width, height: job.height } });
  for (const [n, view] of job.views.entries()) {
    const page = await context.newPage();
    const missing = new Set();
    const httpFailures = [];
    const pageErrors = [];
    page.on("response", (response) => {
      const tile = tileOf(response.url());
      if (response.status() === 404 && tile) missing.add(tile);
      else if (response.status() >= 400) httpFailures.push(`${response.status()} ${new URL(response.url()).pathname}`);
    });
    page.on("requestfailed", (request) => {
      httpFailures.push(`${request.failure()?.errorText ?? "failed"} ${new URL(request.url()).pathname}`);
    });
    page.on("pageerror", (error) => pageErrors.push(error.message));

    const query = new URLSearchParams({ z: view.z });
    if (view.lat !== undefined) query.set("lat", view.lat);
    if (view.lon !== undefined) query.set("lon", view.lon);
    const label = `view ${n + 1}`;
    let timedOut = false;
    let stalled = false;
    await page.goto(`${job.url}?${query}`);
    // Until no tile is loading; or, once something failed, until nothing
    // has moved for a while (a layer whose source broke never settles).
    const deadline = Date.now() + job.timeout * 1000;
    let events = -1;
    let movedAt = Date.now();
    for (;;) {
      const state = await page.evaluate(() =>
        window.look ? { done: look.done, events: look.requested + look.loaded.length + look.errors.length } : null,
      );
      if (state?.done) break;
      if (Date.now() > deadline) {
        timedOut = true;
        break;
      }
      if (state && state.events !== events) {
        events = state.events;
        movedAt = Date.now();
      }
      if ((httpFailures.length > 0 || pageErrors.length > 0) && Date.now() - movedAt > 2000) {
        stalled = true;
        break;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    // Two frames: the last tiles painted before the picture is taken.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const look = await page.evaluate(() => window.look);
    if (look.problem) {
      process.stderr.write(`tile-look: ${label}: ${look.problem}\n`);
      status = 1;
      await page.close();
      continue;
    }
    await page.screenshot({ path: view.file });
    for (const tile of look.absent) missing.add(tile);
    const loaded = look.loaded.filter((tile) => !missing.has(tile));
    const failed = look.errors.filter((tile) => !missing.has(tile));
    const where = look.view ? `z ${look.view.z} at ${fixed(look.view.lat)}, ${fixed(look.view.lon)}` : "";
    const info = look.info;
    let note = "";
    if (look.view && info && (look.view.z > info.maxzoom || look.view.z < info.minzoom)) {
      note = ` (the set holds levels ${info.minzoom} to ${info.maxzoom}: Leaflet scales level ${
        look.view.z > info.maxzoom ? info.maxzoom : info.minzoom})`;
    }
    process.stdout.write(
      `${label}: ${where}${note}: ${look.requested} tiles requested, ${loaded.length} loaded, ` +
        `${missing.size} missing, ${failed.length} failed; ${view.name}\n`,
    );
    const still = look.requested - look.loaded.length - look.errors.length;
    if (timedOut) {
      process.stderr.write(`tile-look: ${label}: ${still} tiles still loading after ${job.timeout} s\n`);
      status = 1;
    } else if (stalled && still > 0) {
      process.stderr.write(`tile-look: ${label}: ${still} tiles never finished, after the failures below\n`);
      status = 1;
    }
    if (failed.length > 0) {
      process.stderr.write(`tile-look: ${label}: tiles failed: ${failed.slice(0, 8).join(" ")}${failed.length > 8 ? " ..." : ""}\n`);
      status = 1;
    }
    // Each distinct failure once, with how often it happened.
    const report = (what, list) => {
      const counts = new Map();
      for (const item of list) counts.set(item, (counts.get(item) ?? 0) + 1);
      for (const [item, count] of counts) {
        process.stderr.write(`tile-look: ${label}: ${what}: ${item}${count > 1 ? ` (${count} times)` : ""}\n`);
        status = 1;
      }
    };
    report("request failed", httpFailures);
    report("page error", pageErrors);
    await page.close();
  }
} finally {
  await browser.close();
}
process.exit(status);
