// The time of one conversion inside the web page: pixdump on the test card,
// run by the page's own code many times over, as a median of batches.
// Prints the time in microseconds. Used by bench/run.py:
//   node web/tests/bench.mjs PAGE SAMPLE
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [page, sample] = process.argv.slice(2);
const chromium = process.env.CHROMIUM ||
  (process.env.PATH || "").split(path.delimiter).map((dir) => path.join(dir, "chromium")).find(fs.existsSync);
const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const tab = await browser.newPage();
await tab.goto(pathToFileURL(page).href);
const micros = await tab.evaluate(async (bytes) => {
  await window.pixtoolsReady;
  const screen = new Uint8Array(bytes);
  const batches = [];
  for (let batch = 0; batch < 21; ++batch) {
    const start = performance.now();
    for (let i = 0; i < 50; ++i) await window.pixtools.run("pixdump", "testcard.256", screen);
    batches.push((performance.now() - start) * 1000 / 50);
  }
  batches.sort((a, b) => a - b);
  return batches[10];
}, Array.from(fs.readFileSync(sample)));
await browser.close();
console.log(micros.toFixed(1));
