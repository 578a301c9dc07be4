// What the browser tests share: the page in headless Chromium or Firefox,
// opened from file:// as a user opens it and given files through its file input,
// and the command-line programs of this host, which each result is
// compared with: the lines they print, the files they write and those
// files' names. Run by ctest (the web preset), which sets:
//   PIX_PAGE        the page, build/web/index.html
//   PIX_PIXDUMP     the command-line programs to compare with
//   PIX_PIXMAKE
//   PIX_PIXFIT
//   PIX_SAMPLE      examples/testcard.256
//   PIX_SCREENSHOT  where to save a picture of the page with the test card
//   PIX_BROWSER     chromium (driven through the DevTools protocol) or
//                   firefox (Firefox ESR, through WebDriver BiDi)
import { before, after } from "node:test";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { crc32, png } from "./png.mjs";

// The PNG writers, for the tests that take them from here.
export { crc32, png };

// What the tests need, each told by a sentence where it is missing.
function needed(variable, what) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: it names ${what} (ctest sets it in the web preset)`);
  if (!fs.existsSync(value)) throw new Error(`${value} is missing: ${variable} names ${what}`);
  return value;
}
export const PAGE_URL = pathToFileURL(needed("PIX_PAGE", "the page, build/web/index.html")).href;
export const PROGRAMS = {
  pixdump: needed("PIX_PIXDUMP", "the native pixdump the page is compared with (the Web.native fixture builds it)"),
  pixmake: needed("PIX_PIXMAKE", "the native pixmake the page is compared with (the Web.native fixture builds it)"),
  pixfit: needed("PIX_PIXFIT", "the native pixfit the page is compared with (the Web.native fixture builds it)"),
};
needed("PIX_SAMPLE", "examples/testcard.256");
const puppeteer = await import("puppeteer-core").then(
  (module) => module.default,
  () => {
    throw new Error("puppeteer-core is not installed: run npm ci in web/tests (the Web.packages fixture does)");
  });

// The browser the tests run in, from the system: from PATH, or where
// CHROMIUM or FIREFOX says.
export const BROWSER = process.env.PIX_BROWSER || "chromium";
if (!["chromium", "firefox"].includes(BROWSER)) throw new Error(`PIX_BROWSER is ${BROWSER}: chromium or firefox`);
export const IN_CHROMIUM = BROWSER === "chromium";

function browserProgram() {
  const [variable, names] = IN_CHROMIUM ? ["CHROMIUM", ["chromium"]] : ["FIREFOX", ["firefox-esr", "firefox"]];
  if (process.env[variable]) return process.env[variable];
  for (const name of names)
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  throw new Error(`no ${names.join(" or ")} on PATH; set ${variable}`);
}

export function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "pixweb-"));
}

// The same file given to the command-line program: what it prints, its
// exit status, and the files it writes. What pixfit makes is then given to
// pixdump, as the page gives it, for the bitmap of the screen; `palette` is
// a [name, bytes] file for its --palette.
export function onCommandLine(name, bytes, program = /\.bmp$/i.test(name) ? "pixmake" : "pixdump", options = [], palette = null) {
  const dir = scratch();
  fs.writeFileSync(path.join(dir, name), bytes);
  if (palette) fs.writeFileSync(path.join(dir, palette[0]), palette[1]);
  // pixfit takes - for standard input; ./- names the file.
  const given = program === "pixfit" && name === "-" ? "./-" : name;
  const args = program === "pixfit" ? [...options, ...(palette ? [`--palette=${palette[0]}`] : []), "--", given] : [name];
  const run = spawnSync(PROGRAMS[program], args, { cwd: dir });
  const made = fs.readdirSync(dir).filter((entry) => entry !== name && (!palette || entry !== palette[0]));
  const result = {
    output: run.stdout.toString("utf8"),
    status: run.status,
    created: made.map((entry) => ({ name: entry, bytes: fs.readFileSync(path.join(dir, entry)) })),
  };
  fs.rmSync(dir, { recursive: true });
  if (program === "pixfit" && run.status === 0) {
    // In a folder of its own, where its bitmap can't be the picture.
    const dumped = onCommandLine(result.created[0].name, result.created[0].bytes, "pixdump");
    result.output += dumped.output;
    result.created.push(...dumped.created);
  }
  return result;
}

// Pseudo-random bytes, the same for the same seed.
export function randomBytes(seed, count, limit = 256) {
  const bytes = Buffer.alloc(count);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[i] = (state >>> 0) % limit;
  }
  return bytes;
}

export function screen(seed, paletteLimit) {
  return Buffer.concat([randomBytes(seed, 64000), randomBytes(seed + 1, 768, paletteLimit)]);
}

export const sample = fs.readFileSync(process.env.PIX_SAMPLE);
export const bitmap = onCommandLine("card.256", sample).created[0].bytes;

export function changed(bytes, change) {
  const copy = Buffer.from(bytes);
  change(copy);
  return copy;
}

// The browser for the tests of one file, started before them and closed
// after.
let browser;
before(async () => {
  if (IN_CHROMIUM) {
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"];
    // Chromium won't start as root without it; users aren't root.
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath: browserProgram(), headless: true, args });
  } else {
    browser = await puppeteer.launch({ browser: "firefox", executablePath: browserProgram(), headless: true });
  }
});
// Browsers of another kind than the tests' own, started where a test asks
// for one and closed with it: a Firefox whose pages prefer the dark scheme
// (WebDriver BiDi emulates no media features there), and a Chromium whose
// WebAssembly may grow to `wasmPages` pages of 64 KiB.
const others = new Map();
after(async () => {
  await browser.close();
  for (const other of others.values()) await (await other).close();
});
function otherBrowser(key, options) {
  if (!others.has(key)) others.set(key, puppeteer.launch({ executablePath: browserProgram(), headless: true, ...options }));
  return others.get(key);
}
const darkFirefox = () => otherBrowser("dark", { browser: "firefox",
  extraPrefsFirefox: { "layout.css.prefers-color-scheme.content-override": 0 } });
const smallChromium = (pages) => otherBrowser(`wasm-${pages}`, {
  args: [`--js-flags=--wasm-max-mem-pages=${pages}`, ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])] });

export const newPage = () => browser.newPage();

// The page from file://, in a browser context of its own whose downloads
// are saved in a folder of their own, every request it makes noted;
// `beforeLoad` runs in it before its own script; `dark` has it prefer the
// dark colour scheme; `wasmPages` (in Chromium) bounds its programs'
// memory.
export async function openPage({ beforeLoad, dark = false, wasmPages = null } = {}) {
  const downloads = scratch();
  const from = wasmPages ? await smallChromium(wasmPages) : dark && !IN_CHROMIUM ? await darkFirefox() : browser;
  const context = await from.createBrowserContext({ downloadBehavior: { policy: "allow", downloadPath: downloads } });
  const page = await context.newPage();
  if (dark && IN_CHROMIUM) await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  await page.setViewport({ width: 1280, height: 800 });
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  // The context closes with its page.
  page.once("close", () => context.close().catch(() => {}));
  await page.goto(PAGE_URL);
  await page.evaluate(() => window.pixtoolsReady);
  return { page, requests, errors, downloads };
}

// Gives the page files through its file input and waits for their results.
export async function give(page, files) {
  const dir = scratch();
  const paths = files.map(([name, bytes]) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  });
  const before = await page.$$eval(".result", (all) => all.length);
  const input = await page.$("#files");
  await input.uploadFile(...paths);
  await settled(page, before + files.length);
  fs.rmSync(dir, { recursive: true });
}

// Files chosen through the file input, each [name, bytes] written to a
// folder of its own, and held before the page takes them; then `meanwhile`
// runs on the paths, and the page is given the files, as chosen, and their
// results waited for. So a test changes files after they were chosen and
// before any is read, whatever the workers are doing.
export async function giveHeld(page, files, meanwhile) {
  const dirs = files.map(() => scratch());
  const paths = files.map(([name, bytes], i) => {
    fs.writeFileSync(path.join(dirs[i], name), bytes);
    return path.join(dirs[i], name);
  });
  await page.evaluate(() => document.getElementById("files").addEventListener("change", (event) => {
    event.stopImmediatePropagation();
    window.held = Array.from(event.target.files);
  }, { capture: true, once: true }));
  const before = await page.$$eval(".result", (all) => all.length);
  await (await page.$("#files")).uploadFile(...paths);
  await page.waitForFunction(() => window.held);
  await meanwhile(paths);
  await page.evaluate(() => window.pixtools.convertAll(window.held.splice(0)));
  await settled(page, before + files.length);
  for (const dir of dirs) fs.rmSync(dir, { recursive: true });
}

// Waits for `count` results, each converted.
export async function settled(page, count) {
  await page.waitForFunction((count) => document.querySelectorAll(".result").length === count &&
                                        !document.querySelector('.result[aria-busy="true"]'), {}, count);
}

export async function resultOf(page, name) {
  return page.$$eval(".result", (all, wanted) => {
    const article = all.find((one) => one.dataset.file === wanted);
    return {
      program: article.querySelector("h2").textContent.replace(/^.*, through /, ""),
      output: article.querySelector(".console").textContent,
      status: Number(article.dataset.status),
      downloads: Array.from(article.querySelectorAll("a.download")).map((link) => link.download),
      hasScreen: article.querySelector("canvas.view") !== null,
    };
  }, name);
}

// Chromium drops a page's downloads past ten in a burst, until a second
// after the burst began: a test that downloads more waits as a user would.
const BURST_DOWNLOADS = 10;
const BURST_MS = 1000;
async function paced(opened) {
  const burst = opened.burst ??= { began: 0, count: 0 };
  if (burst.count >= BURST_DOWNLOADS) {
    const wait = burst.began + BURST_MS + 50 - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    burst.count = 0;
  }
  if (burst.count++ === 0) burst.began = Date.now();
}

// Clicks the result's download link for `fileName` and waits for the file
// to arrive.
export async function download(opened, name, fileName) {
  const target = path.join(opened.downloads, fileName);
  fs.rmSync(target, { force: true });  // a file downloaded again takes the same name
  await paced(opened);
  await opened.page.$$eval(".result", (all, wanted, offered) => {
    const links = all.find((one) => one.dataset.file === wanted).querySelectorAll("a.download");
    Array.from(links).find((link) => link.download === offered).click();
  }, name, fileName);
  return arrived(opened, target, fileName);
}

export async function arrived(opened, target, fileName) {
  for (let waited = 0; waited < 10000; waited += 50) {
    // Chromium writes a download as .crdownload, Firefox as .part, until it is whole.
    if (fs.existsSync(target) && !fs.readdirSync(opened.downloads).some((f) => /\.(crdownload|part)$/.test(f)))
      return fs.readFileSync(target);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${fileName} was never downloaded`);
}

// A bottom-up BMP of 24 bits a pixel, or of 32 with BI_BITFIELDS masks
// that put red, green and blue in the first three bytes (the other way
// round from 24 bits): bitmaps pixmake refuses and pixfit takes.
export function bmp(width, height, bits, sample) {
  const masks = bits === 32 ? 12 : 0;
  const offset = 54 + masks;
  const stride = Math.ceil((bits / 8) * width / 4) * 4;
  const file = Buffer.alloc(offset + stride * height);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(offset, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(bits, 28);
  if (bits === 32) {
    file.writeUInt32LE(3, 30);
    [0x000000ff, 0x0000ff00, 0x00ff0000].forEach((mask, i) => file.writeUInt32LE(mask, 54 + 4 * i));
  }
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      for (let c = 0; c < 3; ++c)
        file[offset + (height - 1 - y) * stride + (bits / 8) * x + c] = sample(x, y, bits === 32 ? c : 2 - c);
  return file;
}

// Smooth waves of colour, and a picture of them that pixfit resamples.
export const wave = (x, y, c) => Math.round(127.5 + 127.5 * Math.sin(x / (9 + 4 * c) + y / (13 - 3 * c)));
export const waves = png(500, 300, 3, wave);

// Files given through the file input, each [name, bytes] in a folder of its
// own (so that two may have one name), and their results waited for.
export async function giveApart(page, files) {
  const dirs = files.map(() => scratch());
  const paths = files.map(([name, bytes], i) => {
    fs.writeFileSync(path.join(dirs[i], name), bytes);
    return path.join(dirs[i], name);
  });
  const before = await page.$$eval(".result", (all) => all.length);
  await (await page.$("#files")).uploadFile(...paths);
  await settled(page, before + files.length);
  for (const dir of dirs) fs.rmSync(dir, { recursive: true });
}
