// What the web page costs, measured by the page's own code: its load time
// opened from disk (until its three programs are compiled), one pixdump
// conversion of the test card, and one picture through pixfit (the
// browser's decoding, pixfit, and pixdump for its bitmap), each a median.
// Prints them as JSON, in milliseconds. Used by bench/run.py:
//   node web/tests/bench.mjs PAGE SAMPLE PICTURE
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [page, sample, picture] = process.argv.slice(2);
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

const tab = await browser.newPage();
await tab.goto(pathToFileURL(page).href);
const measured = await tab.evaluate(async (screenBytes, pictureBytes, pictureName) => {
  await window.pixtoolsReady;
  const screen = new Uint8Array(screenBytes);
  const batches = [];
  for (let batch = 0; batch < 21; ++batch) {
    const start = performance.now();
    for (let i = 0; i < 50; ++i) await window.pixtools.run("pixdump", "testcard.256", screen);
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
await browser.close();
console.log(JSON.stringify({ load_ms: median(loads), pixdump_ms: measured.pixdump, picture_ms: measured.picture }));
