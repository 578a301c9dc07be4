// What the web page costs, measured by the page's own code: its load time
// opened from disk (until its worker has compiled the three programs), one
// pixdump conversion of the test card (fifty given at once, each run in
// the worker), and one picture through pixfit (its decoding included)
// and pixdump for its bitmap, its row filled in, each a median.
// Prints them as JSON, in milliseconds. Used by bench/run.py:
//   node web/tests/bench.mjs [--batch] PAGE SAMPLE PICTURE
// With --batch it also gives a batch of 200 pictures of 640 x 480 (the
// time to the first row filled in and to the last) and a picture of
// 8000 x 5000 (40 megapixels) through the file input, with the longest
// task on the page's own thread meanwhile (0 where none took over 50 ms,
// the least the browser reports), and the DOM nodes, listeners and
// JavaScript heap after five rounds of the batch and Clear. With --pool it
// gives 24 pictures of 1600 x 1200 (and one alone) and 500 PNGs of
// 640 x 480, to the page's pool of workers and to a page told the machine
// has one core (so one worker), with the longest task on the page's own
// thread meanwhile.
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

import { png } from "./png.mjs";

const batch = process.argv.includes("--batch");
const pool = process.argv.includes("--pool");
const [page, sample, picture] = process.argv.slice(2).filter((arg) => !arg.startsWith("--"));
const chromium = process.env.CHROMIUM ||
  (process.env.PATH || "").split(path.delimiter).map((dir) => path.join(dir, "chromium")).find(fs.existsSync);
const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const loads = [];
for (let i = 0; i < 7; ++i) {
  const tab = await browser.newPage();
  await tab.goto(pathToFileURL(page).href);
  loads.push(await tab.evaluate(async () => (await window.pixtoolsReady, performance.now())));
  await tab.close();
}

const mainTab = await browser.newPage();
const tab = mainTab;
await tab.goto(pathToFileURL(page).href);
const measured = await tab.evaluate(async (screenBytes, pictureBytes, pictureName) => {
  await window.pixtoolsReady;
  const screen = new Uint8Array(screenBytes);
  const batches = [];
  for (let batch = 0; batch < 21; ++batch) {
    const start = performance.now();
    await Promise.all(Array.from({ length: 50 }, () => window.pixtools.run("pixdump", "testcard.256", screen)));
    batches.push((performance.now() - start) / 50);
  }
  const file = new File([new Uint8Array(pictureBytes)], pictureName);
  const pictures = [];
  for (let i = 0; i < 11; ++i) {
    const start = performance.now();
    await window.pixtools.convertAll([file]);
    pictures.push(performance.now() - start);
    document.getElementById("clear").click();
  }
  const middle = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  return { pixdump: middle(batches), picture: middle(pictures) };
}, Array.from(fs.readFileSync(sample)), Array.from(fs.readFileSync(picture)), path.basename(picture));
const costs = { load_ms: median(loads), pixdump_ms: measured.pixdump, picture_ms: measured.picture };

// A PNG of smooth colours, width x height, 8-bit RGB, varied by `seed`.
function smoothPng(width, height, seed) {
  return png(width, height, 3, (x, y, c) => Math.round(127.5 + 127.5 * Math.sin((x + seed) / (9 + 4 * c) + y / (13 - 3 * c))), 1);
}

// Files given through the file input, the longest task on the page's own
// thread noted meanwhile, and the times to the first row filled in and to
// the last.
async function timedBatch(paths, tab = mainTab) {
  await tab.evaluate(() => {
    window.longest = 0;
    window.observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longest = Math.max(window.longest, entry.duration);
    });
    window.observer.observe({ type: "longtask" });
    window.started = performance.now();
    window.first = null;
    new MutationObserver((_, observer) => {
      if (document.querySelector(".result[data-status]")) {
        window.first = performance.now() - window.started;
        observer.disconnect();
      }
    }).observe(document.getElementById("results"), { subtree: true, attributes: true });
  });
  await (await tab.$("#files")).uploadFile(...paths);
  await tab.waitForFunction((count) => document.querySelectorAll(".result[data-status]").length === count &&
                                       !document.querySelector('.result[aria-busy="true"]'), { timeout: 0 }, paths.length);
  return tab.evaluate(() => {
    window.observer.disconnect();
    return { first_ms: window.first, all_ms: performance.now() - window.started, longest_task_ms: window.longest };
  });
}

if (batch) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pixweb-bench-"));
  const paths = Array.from({ length: 200 }, (_, i) => {
    const where = path.join(dir, `picture${String(i).padStart(3, "0")}.png`);
    fs.writeFileSync(where, smoothPng(640, 480, i));
    return where;
  });
  const large = path.join(dir, "large.png");
  fs.writeFileSync(large, smoothPng(8000, 5000, 0));
  const session = await tab.createCDPSession();
  costs.batch = await timedBatch(paths);
  await tab.click("#clear");
  costs.large = await timedBatch([large]);
  await tab.click("#clear");
  for (let round = 0; round < 5; ++round) {
    await timedBatch(paths);
    await tab.click("#clear");
  }
  await session.send("HeapProfiler.collectGarbage");
  const { nodes, jsEventListeners } = await session.send("Memory.getDOMCounters");
  const { usedSize } = await session.send("Runtime.getHeapUsage");
  costs.after_rounds = { nodes, listeners: jsEventListeners, heap_mb: usedSize / 2 ** 20 };
  fs.rmSync(dir, { recursive: true });
}
// Batches of PNGs through the file input, each `count` pictures of
// width x height, timed in a page with its pool of workers and in one told
// the machine has a single core.
async function poolTimes(count, width, height) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "pixweb-bench-"));
  const paths = Array.from({ length: count }, (_, i) => {
    const where = path.join(dir, `picture${String(i).padStart(3, "0")}.png`);
    fs.writeFileSync(where, smoothPng(width, height, i));
    return where;
  });
  const times = {};
  for (const [workers, cores] of [["pool", null], ["one", 1]]) {
    const poolTab = await browser.newPage();
    if (cores) await poolTab.evaluateOnNewDocument((cores) => {
      Object.defineProperty(Navigator.prototype, "hardwareConcurrency", { get: () => cores });
    }, cores);
    await poolTab.goto(pathToFileURL(page).href);
    await poolTab.evaluate(() => window.pixtoolsReady);
    times[workers] = await timedBatch(paths, poolTab);
    await poolTab.close();
  }
  fs.rmSync(dir, { recursive: true });
  return times;
}

if (pool) {
  costs.cores = await mainTab.evaluate(() => navigator.hardwareConcurrency);
  costs.one_picture = await poolTimes(1, 1600, 1200);
  costs.pictures_24 = await poolTimes(24, 1600, 1200);
  costs.pngs_500 = await poolTimes(500, 640, 480);
}
await browser.close();
console.log(JSON.stringify(costs));
