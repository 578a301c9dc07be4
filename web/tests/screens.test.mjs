// Screens and bitmaps in the page, against pixdump and pixmake on the
// command line: every case's lines, files and bytes, the preview of a
// screen, and files that are too large or gone. Run as the other browser
// tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { PROGRAMS, bitmap, bmp, changed, download, give, giveHeld, onCommandLine, openPage, png, resultOf, sample,
         scratch, screen, settled, wave, waves } from "./support.mjs";

// A header of 124 bytes: the colour table from byte 138 on.
const longHeader = Buffer.concat([bitmap.subarray(0, 54), Buffer.alloc(84, 0x5a), bitmap.subarray(54)]);
longHeader.writeUInt32LE(124, 14);
longHeader.writeUInt32LE(1162, 10);
// Sixteen colour entries, the pixels from byte 118 on.
const shortTable = changed(Buffer.concat([bitmap.subarray(0, 118), bitmap.subarray(1078)]), (b) => {
  b.writeUInt32LE(118, 10);
  b.writeUInt32LE(16, 46);
});

// Each file and the program the page gives it to: a .256 name pixdump, a
// .bmp name pixmake, or pixfit where pixmake refuses a bitmap that its
// header doesn't call cut short and pixfit makes a screen of.
const CASES = [
  ["testcard.256", sample, "pixdump"],
  ["random.256", screen(7, 256), "pixdump"],
  ["six-bit.256", screen(11, 64), "pixdump"],
  ["short.256", sample.subarray(0, 1000), "pixdump"],
  ["VERYLONGNAME.256", screen(13, 64), "pixdump"],
  ["PIC.BMP", bitmap, "pixmake"],
  ["header124.bmp", longHeader, "pixmake"],
  ["sixteen.bmp", shortTable, "pixmake"],
  ["large.bmp", Buffer.concat([bitmap, Buffer.alloc(923)]), "pixmake"],
  ["imagesize.bmp", changed(bitmap, (b) => b.writeUInt32LE(64001, 34)), "pixfit"],
  ["signature.bmp", changed(bitmap, (b) => b.writeUInt16LE(0, 0)), "pixmake"],
  ["topdown.bmp", changed(bitmap, (b) => b.writeInt32LE(-200, 22)), "pixfit"],
  // Its pixels read as RLE8 codes, which pixfit's decoder takes.
  ["rle.bmp", changed(bitmap, (b) => b.writeUInt32LE(1, 30)), "pixfit"],
  ["truecolour.bmp", changed(bitmap, (b) => b.writeUInt16LE(24, 28)), "pixmake"],
  ["cut.bmp", bitmap.subarray(0, 1078 + 32000), "pixmake"],
  // 24-bit bitmaps cut short, the first by its header only, which the
  // browser decodes all the same: pixmake's error stands.
  ["claimsmore.bmp", changed(bmp(400, 250, 24, wave), (b) => b.writeUInt32LE(b.length + 1000, 2)), "pixmake"],
  ["cut24.bmp", bmp(400, 250, 24, wave).subarray(0, 54 + 1200 * 125), "pixmake"],
  ["pastend.bmp", changed(bitmap, (b) => b.writeUInt32LE(65000, 10)), "pixmake"],
];

test("every case converts exactly as on the command line, names and lines included", async () => {
  const opened = await openPage();
  await give(opened.page, CASES.map(([name, bytes]) => [name, bytes]));
  for (const [name, bytes, program] of CASES) {
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.program, program, name);
    if (program === "pixfit") assert.notEqual(onCommandLine(name, bytes).status, 0, `${name}: pixmake refuses it`);
    const expected = onCommandLine(name, bytes, program);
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

test("several files given at once each get their own result, in order", async () => {
  const opened = await openPage();
  const files = [["one.256", screen(21, 64)], ["two.256", screen(22, 64)], ["three.bmp", bitmap]];
  await give(opened.page, files);
  const names = await opened.page.$$eval(".result", (all) => all.map((one) => one.dataset.file));
  assert.deepEqual(names, files.map(([name]) => name));
  await opened.page.close();
});

// Sparse files of 2 GiB and of 4 GiB and 100 bytes, and of 300 MiB, past
// pixfit's limit: the page reads their first bytes only, and judges their
// size by the file's own, as the programs on the command line do. One
// named as no picture, with no picture's first bytes, is pixdump's.
test("a file of 2 GiB, or 4 GiB and more, gets the line the command line gives", async () => {
  const opened = await openPage();
  // Each in a folder of its own, where the program's output can't be
  // another case's input.
  const files = [["big.256", 2 ** 31], ["big.bmp", 2 ** 31], ["huge.256", 2 ** 32 + 100], ["huge.bmp", 2 ** 32 + 100],
                 ["data.bin", 300 << 20], ["sparse.png", 300 << 20]];
  const through = { "data.bin": "pixdump", "sparse.png": "pixfit" };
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
    const program = through[name] || (/\.bmp$/.test(name) ? "pixmake" : "pixdump");
    const run = spawnSync(PROGRAMS[program], program === "pixfit" ? ["--", name] : [name], { cwd: dirs[i] });
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.program, program, name);
    assert.equal(shown.output, run.stdout.toString("utf8"), `${name}: the lines printed`);
    assert.equal(shown.status, run.status, `${name}: the exit status`);
    fs.rmSync(dirs[i], { recursive: true });
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// A file removed after it was chosen can't be read: it gets the line of
// an input that isn't there, from the program its name calls for, and the
// files around it convert. The files chosen are held while two are
// removed, then given to the page.
test("a file removed after it was chosen gets its own line, and the rest of the batch goes on", async () => {
  const opened = await openPage();
  const files = [["slow.png", png(3000, 2000, 3, wave)], ["gone.256", sample], ["gone.png", waves],
                 ["last.256", sample]];
  await giveHeld(opened.page, files, (paths) => {
    fs.rmSync(paths[1]);
    fs.rmSync(paths[2]);
  });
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
    palette: document.querySelector("#palette-of").options[1].textContent,
  }));
  assert.deepEqual(shown.heading, [["BDI", name], ["#text", ", through pixdump"]]);
  assert.deepEqual(shown.link, [["#text", "Download "], ["BDI", "\u202Eevil.bmp"]]);
  assert.equal(shown.console, "isolate");
  // An option holds no <bdi>: the name between U+2068 and U+2069.
  assert.equal(shown.palette, "\u2068\u202Eevil.256\u2069");
  await opened.page.close();
});
