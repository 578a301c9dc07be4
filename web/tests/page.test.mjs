// The web page in headless Chromium, opened from file:// as a user opens
// it, given files through its file input. Every result is compared with
// what the command-line program of this host makes of the same file under
// the same name: the lines it prints, the file it writes and that file's
// name. Run by ctest (the web preset), which sets:
//   PIX_PAGE        the page, build/web/index.html
//   PIX_PIXDUMP     the command-line programs to compare with
//   PIX_PIXMAKE
//   PIX_SAMPLE      examples/testcard.256
//   PIX_SCREENSHOT  where to save a picture of the page with the test card
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

// What the tests need, each told by a sentence where it is missing.
function needed(variable, what) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: it names ${what} (ctest sets it in the web preset)`);
  if (!fs.existsSync(value)) throw new Error(`${value} is missing: ${variable} names ${what}`);
  return value;
}
const PAGE_URL = pathToFileURL(needed("PIX_PAGE", "the page, build/web/index.html")).href;
const PROGRAMS = {
  pixdump: needed("PIX_PIXDUMP", "the native pixdump the page is compared with (the Web.native fixture builds it)"),
  pixmake: needed("PIX_PIXMAKE", "the native pixmake the page is compared with (the Web.native fixture builds it)"),
};
needed("PIX_SAMPLE", "examples/testcard.256");
const puppeteer = await import("puppeteer-core").then(
  (module) => module.default,
  () => {
    throw new Error("puppeteer-core is not installed: run npm ci in web/tests (the Web.packages fixture does)");
  });

// Chromium from the system: from PATH, or where CHROMIUM says.
function chromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, "chromium");
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error("no chromium on PATH; set CHROMIUM");
}

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "pixweb-"));
}

// The same file given to the command-line program: what it prints, its
// exit status, and the file it writes.
function onCommandLine(name, bytes) {
  const program = /\.bmp$/i.test(name) ? "pixmake" : "pixdump";
  const dir = scratch();
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(PROGRAMS[program], [name], { cwd: dir });
  const created = fs.readdirSync(dir).filter((entry) => entry !== name);
  const result = {
    output: run.stdout.toString("utf8"),
    status: run.status,
    created: created.map((entry) => ({ name: entry, bytes: fs.readFileSync(path.join(dir, entry)) })),
  };
  fs.rmSync(dir, { recursive: true });
  return result;
}

// Pseudo-random bytes, the same for the same seed.
function randomBytes(seed, count, limit = 256) {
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

function screen(seed, paletteLimit) {
  return Buffer.concat([randomBytes(seed, 64000), randomBytes(seed + 1, 768, paletteLimit)]);
}

const sample = fs.readFileSync(process.env.PIX_SAMPLE);
const bitmap = onCommandLine("card.256", sample).created[0].bytes;

function changed(bytes, change) {
  const copy = Buffer.from(bytes);
  change(copy);
  return copy;
}

// A header of 124 bytes: the colour table from byte 138 on.
const longHeader = Buffer.concat([bitmap.subarray(0, 54), Buffer.alloc(84, 0x5a), bitmap.subarray(54)]);
longHeader.writeUInt32LE(124, 14);
longHeader.writeUInt32LE(1162, 10);
// Sixteen colour entries, the pixels from byte 118 on.
const shortTable = changed(Buffer.concat([bitmap.subarray(0, 118), bitmap.subarray(1078)]), (b) => {
  b.writeUInt32LE(118, 10);
  b.writeUInt32LE(16, 46);
});

const CASES = [
  ["testcard.256", sample],
  ["random.256", screen(7, 256)],
  ["six-bit.256", screen(11, 64)],
  ["short.256", sample.subarray(0, 1000)],
  ["VERYLONGNAME.256", screen(13, 64)],
  ["PIC.BMP", bitmap],
  ["header124.bmp", longHeader],
  ["sixteen.bmp", shortTable],
  ["large.bmp", Buffer.concat([bitmap, Buffer.alloc(923)])],
  ["imagesize.bmp", changed(bitmap, (b) => b.writeUInt32LE(64001, 34))],
  ["signature.bmp", changed(bitmap, (b) => b.writeUInt16LE(0, 0))],
  ["topdown.bmp", changed(bitmap, (b) => b.writeInt32LE(-200, 22))],
  ["rle.bmp", changed(bitmap, (b) => b.writeUInt32LE(1, 30))],
  ["truecolour.bmp", changed(bitmap, (b) => b.writeUInt16LE(24, 28))],
  ["cut.bmp", bitmap.subarray(0, 1078 + 32000)],
  ["pastend.bmp", changed(bitmap, (b) => b.writeUInt32LE(65000, 10))],
];

let browser;
before(async () => {
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  // Chromium won't start as root without it; users aren't root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium(), headless: true, args });
});
after(async () => {
  await browser.close();
});

// The page from file://, every request it makes noted, and its downloads
// saved in a folder of their own.
async function openPage() {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  const downloads = scratch();
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.goto(PAGE_URL);
  await page.evaluate(() => window.pixtoolsReady);
  return { page, requests, errors, downloads };
}

// Gives the page files through its file input and waits for their results.
async function give(page, files) {
  const dir = scratch();
  const paths = files.map(([name, bytes]) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  });
  const before = await page.$$eval(".result", (all) => all.length);
  const input = await page.$("#files");
  await input.uploadFile(...paths);
  await page.waitForFunction((count) => document.querySelectorAll(".result").length === count, {},
                             before + files.length);
  fs.rmSync(dir, { recursive: true });
}

async function resultOf(page, name) {
  return page.$$eval(".result", (all, wanted) => {
    const article = all.find((one) => one.dataset.file === wanted);
    return {
      output: article.querySelector(".console").textContent,
      status: Number(article.dataset.status),
      downloads: Array.from(article.querySelectorAll("a.download")).map((link) => link.download),
      hasScreen: article.querySelector("canvas") !== null,
    };
  }, name);
}

// Clicks the result's download link and waits for the file to arrive.
async function download(opened, name, fileName) {
  const target = path.join(opened.downloads, fileName);
  await opened.page.$$eval(".result", (all, wanted) => {
    all.find((one) => one.dataset.file === wanted).querySelector("a.download").click();
  }, name);
  for (let waited = 0; waited < 10000; waited += 50) {
    if (fs.existsSync(target) && !fs.readdirSync(opened.downloads).some((f) => f.endsWith(".crdownload")))
      return fs.readFileSync(target);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${fileName} was never downloaded`);
}

test("every case converts exactly as on the command line, names and lines included", async () => {
  const opened = await openPage();
  await give(opened.page, CASES);
  for (const [name, bytes] of CASES) {
    const expected = onCommandLine(name, bytes);
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.output, expected.output, `${name}: the lines printed`);
    assert.equal(shown.status, expected.status, `${name}: the exit status`);
    assert.deepEqual(shown.downloads, expected.created.map((file) => file.name), `${name}: the file offered`);
    assert.equal(shown.hasScreen, expected.status === 0, `${name}: a preview only of a screen that converts`);
    for (const file of expected.created) {
      const got = await download(opened, name, file.name);
      assert.ok(got.equals(file.bytes), `${name}: the bytes of ${file.name}`);
    }
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// The preview's pixels and swatches against the screen's palette, each
// value shown as the bitmap holds it: times 4, in 8 bits (a value above 63
// keeps its low 6 bits, as the game's 6-bit colour registers take it).
async function assertPreviewShows(page, bytes) {
  const shown = await page.$eval(".result", (article) => {
    const canvas = article.querySelector("canvas");
    const pixels = Array.from(canvas.getContext("2d").getImageData(0, 0, 320, 200).data);
    const swatches = Array.from(article.querySelectorAll(".palette span")).map(
      (swatch) => getComputedStyle(swatch).backgroundColor);
    const box = canvas.getBoundingClientRect();
    return { pixels, swatches, width: canvas.width, height: canvas.height, shownWidth: box.width };
  });
  assert.equal(shown.width, 320);
  assert.equal(shown.height, 200);
  assert.equal(shown.shownWidth % 320, 0, "scaled by a whole factor");
  const colour = (index, c) => (bytes[64000 + 3 * index + c] * 4) & 0xff;
  for (let i = 0; i < 64000; ++i) {
    const index = bytes[i];
    const got = shown.pixels.slice(4 * i, 4 * i + 4);
    assert.deepEqual(got, [colour(index, 0), colour(index, 1), colour(index, 2), 255], `pixel ${i}`);
  }
  assert.equal(shown.swatches.length, 256);
  shown.swatches.forEach((swatch, index) => {
    assert.equal(swatch, `rgb(${colour(index, 0)}, ${colour(index, 1)}, ${colour(index, 2)})`, `entry ${index}`);
  });
}

test("the preview shows the screen's colours and the grid its palette", async () => {
  const wide = await openPage();
  const beyond = screen(17, 256);
  assert.ok([...beyond.subarray(64000)].some((value) => value > 63));
  await give(wide.page, [["beyond63.256", beyond]]);
  await assertPreviewShows(wide.page, beyond);
  await wide.page.close();

  const opened = await openPage();
  await give(opened.page, [["testcard.256", sample]]);
  await assertPreviewShows(opened.page, sample);

  // Pointing at a pixel tells its position, entry and colour.
  const box = await opened.page.$eval(".result canvas", (canvas) => {
    const rect = canvas.getBoundingClientRect();
    return { left: rect.left, top: rect.top, scale: rect.width / 320 };
  });
  await opened.page.mouse.move(box.left + 10.5 * box.scale, box.top + 20.5 * box.scale);
  const told = await opened.page.$eval(".result .pixel", (line) => line.textContent);
  const index = sample[320 * 20 + 10];
  const six = [0, 1, 2].map((c) => sample[64000 + 3 * index + c]);
  assert.equal(told, `x 10, y 20: palette entry ${index}, colour ${six.join(" ")} (6-bit), ` +
                     `${six.map((v) => (v * 4) & 0xff).join(" ")} (8-bit)`);

  // And so do the arrow keys, from the screen given the focus.
  await opened.page.focus(".result canvas");
  await opened.page.keyboard.press("ArrowDown");
  await opened.page.keyboard.press("ArrowRight");
  const moved = await opened.page.$eval(".result .pixel", (line) => line.textContent);
  assert.match(moved, /^x 11, y 21: palette entry \d+, /);

  if (process.env.PIX_SCREENSHOT) await opened.page.screenshot({ path: process.env.PIX_SCREENSHOT, fullPage: true });
  await opened.page.close();
});

test("several files given at once each get their own result, in order", async () => {
  const opened = await openPage();
  const files = [["one.256", screen(21, 64)], ["two.256", screen(22, 64)], ["three.bmp", bitmap]];
  await give(opened.page, files);
  const names = await opened.page.$$eval(".result", (all) => all.map((one) => one.dataset.file));
  assert.deepEqual(names, files.map(([name]) => name));
  await opened.page.close();
});

// Sparse files of 2 GiB and of 4 GiB and 100 bytes: the page reads their
// first bytes only, and judges their size by the file's own, as the
// programs on the command line do.
test("a file of 2 GiB, or 4 GiB and more, gets the line the command line gives", async () => {
  const opened = await openPage();
  // Each in a folder of its own, where the program's output can't be
  // another case's input.
  const files = [["big.256", 2 ** 31], ["big.bmp", 2 ** 31], ["huge.256", 2 ** 32 + 100], ["huge.bmp", 2 ** 32 + 100]];
  const dirs = files.map(() => scratch());
  const paths = files.map(([name, size], i) => {
    const where = path.join(dirs[i], name);
    const descriptor = fs.openSync(where, "w");
    fs.ftruncateSync(descriptor, size);
    fs.closeSync(descriptor);
    return where;
  });
  await (await opened.page.$("#files")).uploadFile(...paths);
  await opened.page.waitForFunction((count) => document.querySelectorAll(".result").length === count, {}, files.length);
  for (const [i, [name]] of files.entries()) {
    const program = /\.bmp$/.test(name) ? PROGRAMS.pixmake : PROGRAMS.pixdump;
    const run = spawnSync(program, [name], { cwd: dirs[i] });
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.output, run.stdout.toString("utf8"), `${name}: the lines printed`);
    assert.equal(shown.status, run.status, `${name}: the exit status`);
    fs.rmSync(dirs[i], { recursive: true });
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// A file removed or changed after it was chosen can't be read: it gets the
// line of an input that can't be opened, and the files around it convert.
test("a file that can't be read gets its own line, and the rest of the batch goes on", async () => {
  const opened = await openPage();
  const names = await opened.page.evaluate(async (screen) => {
    const good = (name) => new File([new Uint8Array(screen)], name);
    const gone = { name: "gone.256", size: 64768, slice: () => ({ arrayBuffer: () => Promise.reject(new DOMException("gone", "NotFoundError")) }) };
    await window.pixtools.convertAll([good("first.256"), gone, good("last.256")]);
    return Array.from(document.querySelectorAll(".result")).map((article) => article.dataset.file);
  }, Array.from(sample));
  assert.deepEqual(names, ["first.256", "gone.256", "last.256"]);
  const gone = await resultOf(opened.page, "gone.256");
  assert.equal(gone.output, "Error: File not found\n");
  assert.equal(gone.status, 1);
  assert.deepEqual(gone.downloads, []);
  for (const name of ["first.256", "last.256"]) assert.equal((await resultOf(opened.page, name)).status, 0);
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// A right-to-left override in a name stays inside the name: each name the
// page shows is set apart in a <bdi>, and the programs' lines as a whole.
test("names are set apart from the page's own words", async () => {
  const opened = await openPage();
  const name = "\u202Eevil.256";
  await give(opened.page, [[name, sample]]);
  const shown = await opened.page.$eval(".result", (article) => ({
    heading: Array.from(article.querySelector("h2").childNodes).map((node) => [node.nodeName, node.textContent]),
    link: Array.from(article.querySelector("a.download").childNodes).map((node) => [node.nodeName, node.textContent]),
    console: getComputedStyle(article.querySelector(".console")).unicodeBidi,
  }));
  assert.deepEqual(shown.heading, [["BDI", name], ["#text", ", through pixdump"]]);
  assert.deepEqual(shown.link, [["#text", "Download "], ["BDI", "\u202Eevil.bmp"]]);
  assert.equal(shown.console, "isolate");
  await opened.page.close();
});

test("the results can be cleared, and the files they offered are let go", async () => {
  const opened = await openPage();
  assert.equal(await opened.page.$eval("#clear", (button) => button.hidden), true);
  await give(opened.page, [["one.256", sample], ["two.256", sample]]);
  const { offered, released, left, hidden } = await opened.page.evaluate(() => {
    const offered = Array.from(document.querySelectorAll("a.download")).map((link) => link.href);
    const released = [];
    const revoke = URL.revokeObjectURL;
    URL.revokeObjectURL = (url) => (released.push(url), revoke.call(URL, url));
    document.getElementById("clear").click();
    return { offered, released, left: document.querySelectorAll(".result").length, hidden: document.getElementById("clear").hidden };
  });
  assert.equal(offered.length, 2);
  assert.deepEqual(released, offered);
  assert.equal(left, 0);
  assert.equal(hidden, true);
  await opened.page.close();
});

// Without a script, or without WebAssembly, the page says why it can't
// convert anything instead of showing a page that does nothing.
test("without JavaScript or WebAssembly the page says so", async () => {
  const noScript = await browser.newPage();
  await noScript.setJavaScriptEnabled(false);
  await noScript.goto(PAGE_URL);
  const said = await noScript.$eval("noscript", (element) => element.textContent);
  assert.match(said, /JavaScript turned off/);
  const visible = await noScript.evaluate(() => document.body.innerText);
  assert.match(visible, /JavaScript turned off/);
  await noScript.close();

  const noWasm = await browser.newPage();
  await noWasm.evaluateOnNewDocument(() => {
    delete globalThis.WebAssembly;
  });
  await noWasm.goto(PAGE_URL);
  assert.equal(await noWasm.$eval("#no-webassembly", (element) => element.hidden), false);
  await noWasm.close();
});

test("the page, script and WebAssembly included, weighs under 150 KB", () => {
  assert.ok(fs.statSync(process.env.PIX_PAGE).size < 150 * 1024);
});

test("the page asks the network for nothing", async () => {
  const opened = await openPage();
  await give(opened.page, [["testcard.256", sample], ["PIC.BMP", bitmap]]);
  const foreign = opened.requests.filter((url) => url !== PAGE_URL && !url.startsWith("blob:"));
  assert.deepEqual(foreign, []);
  await opened.page.close();
});
