// The web page in headless Chromium, opened from file:// as a user opens
// it, given files through its file input. Every result is compared with
// what the command-line program of this host makes of the same file under
// the same name: the lines it prints, the file it writes and that file's
// name. Run by ctest (the web preset), which sets:
//   PIX_PAGE        the page, build/web/index.html
//   PIX_PIXDUMP     the command-line programs to compare with
//   PIX_PIXMAKE
//   PIX_PIXFIT
//   PIX_SAMPLE      examples/testcard.256
//   PIX_SCREENSHOT  where to save a picture of the page with the test card
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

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
  pixfit: needed("PIX_PIXFIT", "the native pixfit the page is compared with (the Web.native fixture builds it)"),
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
// exit status, and the files it writes. What pixfit makes is then given to
// pixdump, as the page gives it, for the bitmap of the screen; `palette` is
// a [name, bytes] file for its --palette.
function onCommandLine(name, bytes, program = /\.bmp$/i.test(name) ? "pixmake" : "pixdump", options = [], palette = null) {
  const dir = scratch();
  fs.writeFileSync(path.join(dir, name), bytes);
  if (palette) fs.writeFileSync(path.join(dir, palette[0]), palette[1]);
  const args = program === "pixfit" ? [...options, ...(palette ? [`--palette=${palette[0]}`] : []), "--", name] : [name];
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
  await settled(page, before + files.length);
  fs.rmSync(dir, { recursive: true });
}

// Waits for `count` results, each converted.
async function settled(page, count) {
  await page.waitForFunction((count) => document.querySelectorAll(".result").length === count &&
                                        !document.querySelector('.result[aria-busy="true"]'), {}, count);
}

async function resultOf(page, name) {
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

// Clicks the result's download link for `fileName` and waits for the file
// to arrive.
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

async function download(opened, name, fileName) {
  const target = path.join(opened.downloads, fileName);
  await paced(opened);
  await opened.page.$$eval(".result", (all, wanted, offered) => {
    const links = all.find((one) => one.dataset.file === wanted).querySelectorAll("a.download");
    Array.from(links).find((link) => link.download === offered).click();
  }, name, fileName);
  return arrived(opened, target, fileName);
}

async function arrived(opened, target, fileName) {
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
    const shown = await resultOf(opened.page, name);
    // A whole bitmap that pixmake refuses is a picture, for pixfit.
    if (shown.program === "pixfit") assert.notEqual(onCommandLine(name, bytes).status, 0, `${name}: pixmake refuses it`);
    const expected = onCommandLine(name, bytes, shown.program);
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

// What a result's views show: the screen's pixels, and the colour at the
// middle of each of the palette grid's 16 x 16 cells (16 pixels, 1 apart).
async function shownBy(page, name) {
  return page.$$eval(".result", (all, wanted) => {
    const article = all.find((one) => one.dataset.file === wanted);
    const canvas = article.querySelector("canvas.view");
    const pixels = Array.from(canvas.getContext("2d").getImageData(0, 0, 320, 200).data);
    const grid = article.querySelector("canvas.palette").getContext("2d");
    const swatches = Array.from({ length: 256 }, (_, index) =>
      Array.from(grid.getImageData((index % 16) * 17 + 8, Math.floor(index / 16) * 17 + 8, 1, 1).data.slice(0, 3)));
    const box = canvas.getBoundingClientRect();
    return { pixels, swatches, width: canvas.width, height: canvas.height, shownWidth: box.width, shownHeight: box.height };
  }, name);
}

// The preview's pixels and swatches against the screen's palette, each
// value shown as `shade` gives it: by default as the bitmap holds it,
// times 4, in 8 bits (a value above 63 keeps its low 6 bits, as the game's
// 6-bit colour registers take it).
function assertShows(shown, bytes, shade = (value) => (value * 4) & 0xff) {
  assert.equal(shown.width, 320);
  assert.equal(shown.height, 200);
  const colour = (index) => [0, 1, 2].map((c) => shade(bytes[64000 + 3 * index + c]));
  for (let i = 0; i < 64000; ++i) {
    const got = shown.pixels.slice(4 * i, 4 * i + 4);
    assert.deepEqual(got, [...colour(bytes[i]), 255], `pixel ${i}`);
  }
  shown.swatches.forEach((swatch, index) => assert.deepEqual(swatch, colour(index), `entry ${index}`));
}

async function assertPreviewShows(page, name, bytes) {
  const shown = await shownBy(page, name);
  assert.equal(shown.shownWidth % 320, 0, "scaled by a whole factor");
  assertShows(shown, bytes);
}

test("the preview shows the screen's colours and the grid its palette", async () => {
  const wide = await openPage();
  const beyond = screen(17, 256);
  assert.ok([...beyond.subarray(64000)].some((value) => value > 63));
  await give(wide.page, [["beyond63.256", beyond]]);
  await assertPreviewShows(wide.page, "beyond63.256", beyond);
  await wide.page.close();

  const opened = await openPage();
  await give(opened.page, [["testcard.256", sample]]);
  await assertPreviewShows(opened.page, "testcard.256", sample);

  // Pointing at a pixel tells its position, entry and colour.
  const box = await opened.page.$eval(".result canvas.view", (canvas) => {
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
  await opened.page.focus(".result canvas.view");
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
  await settled(opened.page, files.length);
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

// A file removed after it was chosen can't be read: it gets the line of
// an input that isn't there, from the program its name calls for, and the
// files around it convert. The first file is a large picture, which keeps
// the worker busy while the others are removed.
test("a file removed after it was chosen gets its own line, and the rest of the batch goes on", async () => {
  const opened = await openPage();
  const dir = scratch();
  const files = [["slow.png", png(3000, 2000, 3, wave)], ["gone.256", sample], ["gone.png", PICTURES[1][1]],
                 ["last.256", sample]];
  for (const [name, bytes] of files) fs.writeFileSync(path.join(dir, name), bytes);
  await (await opened.page.$("#files")).uploadFile(...files.map(([name]) => path.join(dir, name)));
  fs.rmSync(path.join(dir, "gone.256"));
  fs.rmSync(path.join(dir, "gone.png"));
  await settled(opened.page, files.length);
  const names = await opened.page.$$eval(".result", (all) => all.map((article) => article.dataset.file));
  assert.deepEqual(names, files.map(([name]) => name));
  for (const [name, program] of [["gone.256", "pixdump"], ["gone.png", "pixfit"]]) {
    const gone = await resultOf(opened.page, name);
    assert.equal(gone.program, program, name);
    assert.equal(gone.output, "Error: File not found\n", name);
    assert.equal(gone.status, 1, name);
    assert.deepEqual(gone.downloads, [], name);
  }
  for (const name of ["slow.png", "last.256"]) assert.equal((await resultOf(opened.page, name)).status, 0, name);
  assert.deepEqual(opened.errors, []);
  fs.rmSync(dir, { recursive: true });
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

test("the page, script and three programs' WebAssembly included, weighs under 250 KB", () => {
  assert.ok(fs.statSync(process.env.PIX_PAGE).size < 250 * 1024);
});

test("the page asks the network for nothing", async () => {
  const opened = await openPage();
  await give(opened.page, [["testcard.256", sample], ["PIC.BMP", bitmap]]);
  const foreign = opened.requests.filter((url) => url !== PAGE_URL && !url.startsWith("blob:"));
  assert.deepEqual(foreign, []);
  await opened.page.close();
});

// ---- Pictures, through pixfit ------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// An 8-bit PNG of `channels` (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA),
// each sample from sample(x, y, channel).
function png(width, height, channels, sample) {
  const raw = Buffer.alloc(height * (1 + width * channels));
  for (let y = 0, at = 0; y < height; ++y) {
    raw[at++] = 0;
    for (let x = 0; x < width; ++x) for (let c = 0; c < channels; ++c) raw[at++] = sample(x, y, c);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = { 1: 0, 2: 4, 3: 2, 4: 6 }[channels];
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
                        chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

// A 24-bit BMP, bottom-up, which pixmake refuses and pixfit takes.
function bmp24(width, height, sample) {
  const stride = Math.ceil((3 * width) / 4) * 4;
  const file = Buffer.alloc(54 + stride * height);
  file.write("BM", 0, "latin1");
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      for (let c = 0; c < 3; ++c) file[54 + (height - 1 - y) * stride + 3 * x + c] = sample(x, y, 2 - c);
  return file;
}

const noise = randomBytes(31, 320 * 200 * 4);
const wave = (x, y, c) => Math.round(127.5 + 127.5 * Math.sin(x / (9 + 4 * c) + y / (13 - 3 * c)));
const PICTURES = [
  ["noise.png", png(320, 200, 3, (x, y, c) => noise[3 * (320 * y + x) + c]), []],
  ["waves.png", png(500, 300, 3, wave), []],
  ["waves-contain.png", png(500, 300, 3, wave), ["--fit=contain"]],
  ["waves-stretch-dithered.png", png(500, 300, 3, wave), ["--fit=stretch", "--dither=floyd-steinberg"]],
  ["grey.png", png(640, 480, 1, (x, y) => (x * y) & 255), []],
  // Alpha all or nothing, laid over black.
  ["cutout.png", png(300, 300, 4, (x, y, c) => (c === 3 ? ((x - 150) ** 2 + (y - 150) ** 2 < 100 ** 2 ? 255 : 0) : wave(x, y, c))), []],
  // Every degree of alpha, laid over black as pixfit lays it.
  ["translucent.png", png(320, 200, 4, (x, y, c) => (c === 3 ? (x + 7 * y) & 255 : wave(x, y, c))), []],
  ["truecolour24.bmp", bmp24(400, 250, wave), []],
];

// Sets the page's options for pixfit as the command line's are given.
async function choose(page, options) {
  const value = (name, otherwise) => (options.find((o) => o.startsWith(`--${name}=`)) || `=${otherwise}`).split("=")[1];
  await page.select("#fit", value("fit", "cover"));
  await page.select("#dither", value("dither", "none"));
}

test("a picture becomes the screen pixfit makes of it, byte for byte, and that screen's bitmap", async () => {
  const opened = await openPage();
  for (const [name, bytes, options] of PICTURES) {
    await choose(opened.page, options);
    await give(opened.page, [[name, bytes]]);
    const expected = onCommandLine(name, bytes, "pixfit", options);
    assert.equal(expected.status, 0, `${name}: pixfit takes it`);
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.program, "pixfit", name);
    assert.equal(shown.output, expected.output, `${name}: the lines printed`);
    assert.equal(shown.status, 0, name);
    assert.deepEqual(shown.downloads, expected.created.map((file) => file.name), `${name}: the files offered`);
    assert.ok(shown.hasScreen, name);
    for (const file of expected.created) {
      const got = await download(opened, name, file.name);
      assert.ok(got.equals(file.bytes), `${name}: the bytes of ${file.name}`);
    }
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

test("a picture can take the palette of a screen already in the page", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample]]);
  await opened.page.select("#palette-of", "1");
  const [name, bytes] = PICTURES[1];
  await give(opened.page, [[name, bytes]]);
  const expected = onCommandLine(name, bytes, "pixfit", [], ["card.256", sample]);
  const shown = await resultOf(opened.page, name);
  assert.equal(shown.output, expected.output);
  const screenFile = expected.created.find((file) => file.name.endsWith(".256"));
  const got = await download(opened, name, screenFile.name);
  assert.ok(got.equals(screenFile.bytes), "the screen's bytes");
  assert.ok(got.subarray(64000).equals(sample.subarray(64000)), "the palette is the card's, byte for byte");
  await opened.page.close();
});

// Pictures the browser makes itself (JPEG, WebP) are its own to decode,
// which pixfit's decoder would read a little differently: they become
// screens, and a file that is no picture goes to pixdump as before.
test("any picture the browser opens becomes a screen; any other file goes to pixdump", async () => {
  const opened = await openPage();
  const made = await opened.page.evaluate(async () => {
    const canvas = new OffscreenCanvas(400, 300);
    const context = canvas.getContext("2d");
    const gradient = context.createLinearGradient(0, 0, 400, 300);
    gradient.addColorStop(0, "#d04010");
    gradient.addColorStop(1, "#1040d0");
    context.fillStyle = gradient;
    context.fillRect(0, 0, 400, 300);
    const files = [];
    for (const [name, type] of [["photo.jpg", "image/jpeg"], ["drawing.webp", "image/webp"]]) {
      const blob = await canvas.convertToBlob({ type });
      files.push(new File([blob], name));
    }
    files.push(new File([new Uint8Array(5000).fill(7)], "notes.txt"));
    await window.pixtools.convertAll(files);
    return Array.from(document.querySelectorAll(".result")).map((article) => article.dataset.file);
  });
  assert.deepEqual(made, ["photo.jpg", "drawing.webp", "notes.txt"]);
  for (const [name, stem] of [["photo.jpg", "photo"], ["drawing.webp", "drawing"]]) {
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.program, "pixfit", name);
    // The line shows the name as a DOS one: 8 and 3.
    assert.equal(shown.output, `${name.slice(0, stem.length + 4)} -> ${stem}.256\n${stem}.256 -> ${stem}.bmp\n`);
    assert.deepEqual(shown.downloads, [`${stem}.256`, `${stem}.bmp`]);
  }
  const other = await resultOf(opened.page, "notes.txt");
  assert.equal(other.program, "pixdump");
  assert.equal(other.output, onCommandLine("notes.txt", Buffer.alloc(5000, 7)).output);
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

test("the screen as the game shows it: 4:3, each colour at its 6-bit value's full scale, the grid too", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample]]);
  await opened.page.click(".result .as-shown input");
  const shown = await shownBy(opened.page, "card.256");
  assert.ok(Math.abs(shown.shownWidth / shown.shownHeight - 4 / 3) < 0.01, `shown ${shown.shownWidth} wide to ${shown.shownHeight} high`);
  assertShows(shown, sample, (value) => Math.round(((value & 63) * 255) / 63));
  await opened.page.close();
});

test("the palette reads by keyboard, and the screen's reading starts at (0, 0)", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample]]);
  await opened.page.focus(".result canvas.view");
  const first = await opened.page.$eval(".result .pixel", (line) => line.textContent);
  assert.match(first, /^x 0, y 0: palette entry \d+, /);
  await opened.page.focus(".result .palette");
  const entry = async () => opened.page.$eval(".result .entry", (line) => line.textContent);
  const six = (index) => [0, 1, 2].map((c) => sample[64000 + 3 * index + c]);
  assert.equal(await entry(), `Entry 0: ${six(0).join(" ")} (6-bit), ${six(0).map((v) => (v * 4) & 0xff).join(" ")} (8-bit)`);
  await opened.page.keyboard.press("ArrowRight");
  await opened.page.keyboard.press("ArrowDown");
  assert.match(await entry(), /^Entry 17: /);
  await opened.page.close();
});

// At 360 and 320 pixels wide (a phone, or 400 % zoom) nothing is cut off
// and nothing scrolls sideways.
test("the page fits a window 360 or 320 pixels wide", async () => {
  for (const width of [360, 320]) {
    const opened = await openPage();
    await opened.page.setViewport({ width, height: 640 });
    await give(opened.page, [["\u05e9\u05dd-a-rather-long-name-for-a-screen.256", sample], ["waves.png", PICTURES[1][1]]]);
    const fits = await opened.page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      inner: window.innerWidth,
      widest: Math.max(...Array.from(document.querySelectorAll(".result *")).map((e) => e.getBoundingClientRect().right)),
    }));
    assert.ok(fits.scroll <= fits.inner, `${width}: the page is ${fits.scroll} wide`);
    assert.ok(fits.widest <= fits.inner, `${width}: something reaches ${fits.widest}`);
    await opened.page.close();
  }
});

test("a download the browser will rename says so", async () => {
  const opened = await openPage();
  await give(opened.page, [[".hidden.256", sample], ["plain.256", sample]]);
  const notes = await opened.page.$$eval(".result", (all) => all.map((article) => article.querySelector(".renamed")?.textContent || ""));
  assert.match(notes[0], /under another name.*begins with a dot/);
  assert.equal(notes[1], "");
  await opened.page.close();
});

// The zip's files against those offered one by one: its central directory
// read back, each entry stored as it is.
test("every file offered downloads as one zip", async () => {
  const opened = await openPage();
  assert.equal(await opened.page.$eval("#download-all", (button) => button.hidden), true);
  await give(opened.page, [["one.256", screen(41, 64)], ["PIC.BMP", bitmap], ["waves.png", PICTURES[1][1]]]);
  const offered = await opened.page.$$eval("a.download", (links) => links.map((link) => link.download));
  assert.deepEqual(offered, ["one.bmp", "PIC.256", "waves.256", "waves.bmp"]);
  await opened.page.click("#download-all");
  const zip = await arrived(opened, path.join(opened.downloads, "screens.zip"), "screens.zip");
  const end = zip.length - 22;
  assert.equal(zip.readUInt32LE(end), 0x06054b50);
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    const length = zip.readUInt32LE(at + 20), nameLength = zip.readUInt16LE(at + 28), local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    const start = local + 30 + zip.readUInt16LE(local + 26);
    const bytes = zip.subarray(start, start + length);
    assert.equal(zip.readUInt32LE(at + 16), crc32(bytes), `${name}: its CRC`);
    entries.push({ name, bytes });
    at += 46 + nameLength;
  }
  assert.deepEqual(entries.map((entry) => entry.name), offered);
  const one = onCommandLine("one.256", screen(41, 64)).created[0].bytes;
  assert.ok(entries[0].bytes.equals(one), "one.bmp as pixdump makes it");
  await opened.page.close();
});
