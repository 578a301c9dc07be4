// The page as a whole: the worker that does the work while the page
// shows each file's row and the count of files left; the order given,
// across batches; what Clear lets go, round after round; the zip, read
// back; the layout of a narrow window; and what the page asks of the
// network. Run as the other browser tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { IN_CHROMIUM, PAGE_URL, arrived, bitmap, crc32, download, give, giveApart, newPage, onCommandLine, openPage, png, sample, scratch,
         screen, settled, wave, waves } from "./support.mjs";

// The page's own thread decodes nothing and runs no program: each of these
// calls is noted there, and none is made.
function spyOnTheWork() {
  window.mainThreadWork = [];
  const noted = (name, call) => function (...args) {
    window.mainThreadWork.push(name);
    return call.apply(this, args);
  };
  window.createImageBitmap = noted("createImageBitmap", window.createImageBitmap);
  for (const name of ["compile", "instantiate", "compileStreaming", "instantiateStreaming"])
    WebAssembly[name] = noted(name, WebAssembly[name]);
  const { Instance, Module } = WebAssembly;
  WebAssembly.Instance = function (...args) {
    window.mainThreadWork.push("Instance");
    return new Instance(...args);
  };
  WebAssembly.Module = function (...args) {
    window.mainThreadWork.push("Module");
    return new Module(...args);
  };
  const Offscreen = window.OffscreenCanvas;
  window.OffscreenCanvas = function (...args) {
    window.mainThreadWork.push("OffscreenCanvas");
    return new Offscreen(...args);
  };
}

test("the worker decodes and converts; the page's own thread only shows", async () => {
  const opened = await openPage({ beforeLoad: spyOnTheWork });
  await give(opened.page, [["card.256", sample], ["PIC.BMP", bitmap], ["waves.png", waves], ["grey.png", png(640, 480, 1, (x, y) => (x * y) & 255)]]);
  const statuses = await opened.page.$$eval(".result", (all) => all.map((article) => article.dataset.status));
  assert.deepEqual(statuses, ["0", "0", "0", "0"]);
  assert.deepEqual(await opened.page.evaluate(() => window.mainThreadWork), []);
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// Every change to the page noted as it comes: the rows are there, and the
// count of files left, before the first is converted; then each fills in,
// in order, and the count goes down to none.
test("each file's row shows when given and fills in when done, with the count of files left", async () => {
  const opened = await openPage();
  await opened.page.evaluate(() => {
    window.seen = [];
    const progress = document.getElementById("progress");
    new MutationObserver(() => {
      const rows = Array.from(document.querySelectorAll(".result"));
      window.seen.push({
        rows: rows.length,
        done: rows.map((row) => row.dataset.status !== undefined),
        busy: document.getElementById("results").getAttribute("aria-busy"),
        line: progress.hidden ? null : progress.querySelector("span").textContent,
        summary: document.querySelector("[role=status]").textContent,
        value: progress.querySelector("progress").value,
        max: progress.querySelector("progress").max,
      });
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await give(opened.page, [["waves.png", waves], ["one.256", sample], ["two.256", screen(3, 64)]]);
  const seen = await opened.page.evaluate(() => window.seen);
  assert.deepEqual(seen[0], { rows: 3, done: [false, false, false], busy: "true", line: "3 files left", summary: "",
                              value: 0, max: 3 });
  for (const { done } of seen) assert.ok(done.every((converted, i) => !converted || done.slice(0, i).every(Boolean)), `in order: ${done}`);
  const lines = seen.map(({ line }) => line).filter((line, i, all) => line !== all[i - 1]);
  // The workers may finish the two screens before the picture, whose row
  // they wait for: the lines between the first and the last, if any, are
  // those of a file or two done.
  assert.deepEqual([lines[0], lines[lines.length - 1]], ["3 files left", null]);
  for (const line of lines.slice(1, -1)) {
    const [, left, converted] = line.match(/^(\d) files? left; (\d) converted, 0 refused so far$/) || [];
    assert.equal(Number(left) + Number(converted), 3, line);
  }
  const summaries = seen.map(({ summary }) => summary).filter((summary, i, all) => summary !== all[i - 1]);
  assert.deepEqual(summaries, ["", "3 files: 3 converted"]);
  const last = seen[seen.length - 1];
  assert.deepEqual([last.busy, last.value, last.max], ["false", 1, 1]);
  await opened.page.close();
});

// Batches given while the first is converting, one at once and one
// 100 ms later, come after it, however quickly their own files convert.
test("a second batch appears after the first", async () => {
  const opened = await openPage();
  const dir = scratch();
  const batches = [[["slow.png", png(3000, 2000, 3, wave)], ["small.256", sample]], [["second.256", screen(8, 64)]],
                   [["third.256", screen(9, 64)]]];
  for (const [name, bytes] of batches.flat()) fs.writeFileSync(path.join(dir, name), bytes);
  const input = await opened.page.$("#files");
  for (const [i, batch] of batches.entries()) {
    if (i === 2) await new Promise((resolve) => setTimeout(resolve, 100));
    await input.uploadFile(...batch.map(([name]) => path.join(dir, name)));
  }
  await settled(opened.page, 4);
  const shown = await opened.page.$$eval(".result", (all) => all.map((article) => [article.dataset.file, article.dataset.status]));
  assert.deepEqual(shown, [["slow.png", "0"], ["small.256", "0"], ["second.256", "0"], ["third.256", "0"]]);
  fs.rmSync(dir, { recursive: true });
  await opened.page.close();
});

// Rounds of a batch and Clear, the garbage collected after each: the
// nodes and listeners alive stay as many as after the first round.
test("rounds of a batch and Clear leave as many nodes and listeners as one",
     { skip: !IN_CHROMIUM && "counted through Chromium's DevTools protocol" }, async () => {
  const opened = await openPage();
  const session = await opened.page.createCDPSession();
  const files = [["one.256", sample], ["two.256", screen(5, 64)], ["PIC.BMP", bitmap], ["waves.png", waves],
                 ["grey.png", png(320, 200, 1, (x, y) => (x ^ y) & 255)], ["notes.txt", Buffer.alloc(3000, 1)]];
  const counted = [];
  for (let round = 0; round < 5; ++round) {
    await give(opened.page, files);
    await opened.page.click(".result canvas.view");  // a view used, and its toggle
    await opened.page.click(".result .as-shown input");
    await opened.page.click("#clear");
    await session.send("HeapProfiler.collectGarbage");
    const { nodes, jsEventListeners } = await session.send("Memory.getDOMCounters");
    counted.push({ nodes, jsEventListeners });
  }
  for (const [round, count] of counted.entries()) assert.deepEqual(count, counted[0], `round ${round + 1}`);
  await opened.page.close();
});

test("the results can be cleared, and the files they offered are let go", async () => {
  const opened = await openPage();
  assert.equal(await opened.page.$eval("#clear", (button) => button.hidden), true);
  await give(opened.page, [["one.256", sample], ["two.256", sample]]);
  const { offered, released, left, hidden, palettes } = await opened.page.evaluate(() => {
    const offered = Array.from(document.querySelectorAll("a.download")).map((link) => link.href);
    const released = [];
    const revoke = URL.revokeObjectURL;
    URL.revokeObjectURL = (url) => (released.push(url), revoke.call(URL, url));
    document.getElementById("clear").click();
    return { offered, released, left: document.querySelectorAll(".result").length, hidden: document.getElementById("clear").hidden,
             palettes: document.getElementById("palette-of").options.length };
  });
  assert.equal(offered.length, 2);
  assert.deepEqual(released, offered);
  assert.equal(left, 0);
  assert.equal(hidden, true);
  assert.equal(palettes, 1, "only \"none\" left to choose");
  await opened.page.close();
});

test("a download saved under another name says so, and arrives under it", async () => {
  const opened = await openPage();
  await give(opened.page, [[".hidden.256", sample], ["plain.256", sample]]);
  const notes = await opened.page.$$eval(".result", (all) => all.map((article) => article.querySelector(".renamed")?.textContent || ""));
  assert.equal(notes[0], "It is saved as _bmp, since it begins or ends with a space or a dot.");
  assert.equal(notes[1], "");
  const saved = await download(opened, ".hidden.256", "_bmp");
  assert.ok(saved.equals(onCommandLine(".hidden.256", sample).created[0].bytes));
  await opened.page.close();
});

// At 360 and 320 pixels wide (a phone, or 400 % zoom) nothing is cut off
// and nothing scrolls sideways, not even with names of 255 bytes, which
// the results and, for a screen, "the palette of" show.
test("the page fits a window 360 or 320 pixels wide", async () => {
  for (const width of [360, 320]) {
    const opened = await openPage();
    await opened.page.setViewport({ width, height: 640 });
    await give(opened.page, [["\u05e9\u05dd-a-rather-long-name-for-a-screen.256", sample], ["waves.png", waves],
                             [`${"a".repeat(251)}.png`, waves], [`${"b".repeat(251)}.256`, sample]]);
    const fits = await opened.page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      inner: window.innerWidth,
      widest: Math.max(...Array.from(document.querySelectorAll("main *")).map((e) => e.getBoundingClientRect().right)),
    }));
    assert.ok(fits.scroll <= fits.inner, `${width}: the page is ${fits.scroll} wide`);
    assert.ok(fits.widest <= fits.inner, `${width}: something reaches ${fits.widest}`);
    await opened.page.close();
  }
});

// Without a script, or without WebAssembly, the page says why it can't
// convert anything instead of showing a page that does nothing.
test("without JavaScript the page says so",
     { skip: !IN_CHROMIUM && "WebDriver BiDi in Firefox ESR turns no page's scripts off" }, async () => {
  const noScript = await newPage();
  await noScript.setJavaScriptEnabled(false);
  await noScript.goto(PAGE_URL);
  const said = await noScript.$eval("noscript", (element) => element.textContent);
  assert.match(said, /JavaScript turned off/);
  const visible = await noScript.evaluate(() => document.body.innerText);
  assert.match(visible, /JavaScript turned off/);
  await noScript.close();
});

test("without WebAssembly the page says so", async () => {
  const noWasm = await newPage();
  await noWasm.evaluateOnNewDocument(() => {
    delete globalThis.WebAssembly;
  });
  await noWasm.goto(PAGE_URL);
  assert.equal(await noWasm.$eval("#no-webassembly", (element) => element.hidden), false);
  await noWasm.close();
});

// The decoders of PNG and JPEG (libpng, zlib, libjpeg-turbo) are some
// 330 KB of it, in base64; the page's pool, summary and names and
// pixfit's palette refill and background some 25 KB more (601 KB); a
// picture's file read in pieces, pictures fitted by rows and the remap
// after the Lloyd round 17 KB more (618 KB in all).
test("the page, script and three programs' WebAssembly included, weighs under 640 KB", () => {
  assert.ok(fs.statSync(process.env.PIX_PAGE).size < 640 * 1024);
});

test("the page asks the network for nothing", async () => {
  const opened = await openPage();
  await give(opened.page, [["testcard.256", sample], ["PIC.BMP", bitmap]]);
  const foreign = opened.requests.filter((url) => url !== PAGE_URL && !url.startsWith("blob:"));
  assert.deepEqual(foreign, []);
  await opened.page.close();
});


// A zip read as an extractor reads it: the local headers one after
// another from the start, and the central directory from its end record;
// each entry's fields in the two alike, its bytes those its CRC is of.
function readZip(zip) {
  const fields = (at) => ({
    needed: zip.readUInt16LE(at), flags: zip.readUInt16LE(at + 2), method: zip.readUInt16LE(at + 4),
    time: zip.readUInt16LE(at + 6), date: zip.readUInt16LE(at + 8), crc: zip.readUInt32LE(at + 10),
    stored: zip.readUInt32LE(at + 14), size: zip.readUInt32LE(at + 18), nameLength: zip.readUInt16LE(at + 22),
    extraLength: zip.readUInt16LE(at + 24),
  });
  const locals = [];
  let at = 0;
  while (zip.readUInt32LE(at) === 0x04034b50) {
    const local = { offset: at, ...fields(at + 4) };
    local.name = zip.subarray(at + 30, at + 30 + local.nameLength).toString("utf8");
    const start = at + 30 + local.nameLength + local.extraLength;
    local.bytes = zip.subarray(start, start + local.stored);
    locals.push(local);
    at = start + local.stored;
  }
  const end = zip.length - 22;
  assert.equal(zip.readUInt32LE(end), 0x06054b50, "the end record");
  const count = zip.readUInt16LE(end + 10);
  assert.equal(zip.readUInt16LE(end + 8), count);
  assert.equal(zip.readUInt32LE(end + 16), at, "the central directory right after the files");
  const entries = [];
  for (let i = 0, record = at; i < count; ++i) {
    assert.equal(zip.readUInt32LE(record), 0x02014b50, `record ${i}`);
    const entry = { ...fields(record + 6), offset: zip.readUInt32LE(record + 42) };
    entry.name = zip.subarray(record + 46, record + 46 + entry.nameLength).toString("utf8");
    entries.push(entry);
    record += 46 + entry.nameLength + entry.extraLength + zip.readUInt16LE(record + 32);
    if (i === count - 1) assert.equal(record - at, zip.readUInt32LE(end + 12), "the central directory's size");
  }
  assert.equal(locals.length, entries.length, "as many local headers as entries");
  entries.forEach((entry, i) => {
    const { bytes, ...local } = locals[i];
    assert.deepEqual(local, entry, `${entry.name}: its local header and its entry`);
    assert.equal(entry.crc, crc32(bytes), `${entry.name}: its CRC`);
    assert.equal(entry.method, 0, `${entry.name}: stored`);
    entry.bytes = bytes;
  });
  return entries;
}

// A zip entry's MS-DOS date and time, read as a local Date; null where
// they are no date (a month or a day of 0, say).
function dosDate({ date, time }) {
  const year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  const hours = time >> 11, minutes = (time >> 5) & 63, seconds = 2 * (time & 31);
  const made = new Date(year, month - 1, day, hours, minutes, seconds);
  const valid = made.getMonth() === month - 1 && made.getDate() === day && made.getHours() === hours &&
                made.getMinutes() === minutes && made.getSeconds() === seconds;
  return valid ? made : null;
}

// The zip's files against those offered one by one: read back, each
// entry stored as it is, its name one path component that names what the
// download does, with a note in the page where the two differ.
test("every file offered downloads as one zip, safe to extract", async () => {
  const opened = await openPage();
  assert.equal(await opened.page.$eval("#download-all", (button) => button.hidden), true);
  const given = [["one.256", screen(41, 64)], ["PIC.BMP", bitmap], ["waves.png", waves],
                 ["..\\..\\..\\escaped.256", sample], ["a\u0001b.256", sample], ["\u202Eevil.256", sample],
                 ["x:y.256", sample], ["same.256", sample], ["same.256", screen(42, 64)], ["SAME.256", sample]];
  const started = Date.now();
  await giveApart(opened.page, given);
  const offered = await opened.page.$$eval("a.download", (links) => links.map((link) => link.download));
  assert.deepEqual(offered, ["one.bmp", "PIC.256", "waves.256", "waves.bmp", "___.._.._escaped.bmp", "a_b.bmp",
                             "_evil.bmp", "x_y.bmp", "same.bmp", "same.bmp", "SAME.bmp"]);
  await opened.page.click("#download-all");
  const entries = readZip(await arrived(opened, path.join(opened.downloads, "screens.zip"), "screens.zip"));
  assert.deepEqual(entries.map((entry) => entry.name), ["one.bmp", "PIC.256", "waves.256", "waves.bmp",
                   "___.._.._escaped.bmp", "a_b.bmp", "_evil.bmp", "x_y.bmp", "same.bmp", "same~2.bmp", "SAME~3.bmp"]);
  for (const entry of entries) {
    const made = dosDate(entry);
    assert.ok(made, `${entry.name}: a date`);
    assert.ok(Math.abs(made - started) < 10 * 60 * 1000, `${entry.name}: made ${made}`);
  }
  assert.ok(entries[0].bytes.equals(onCommandLine("one.256", screen(41, 64)).created[0].bytes), "one.bmp as pixdump makes it");
  assert.ok(entries[9].bytes.equals(onCommandLine("same.256", screen(42, 64)).created[0].bytes), "the second same.bmp");
  const notes = await opened.page.$$eval(".result", (all) => all.map((article) =>
    Array.from(article.querySelectorAll(".renamed"), (note) => note.textContent).join(" ")));
  for (const [i, zipped] of [[3, "___.._.._escaped.bmp"], [4, "a_b.bmp"], [5, "_evil.bmp"], [6, "x_y.bmp"]])
    assert.match(notes[i], new RegExp(`It is saved as ${zipped.replace(/[.]/g, "\\.")}, since it holds `), given[i][0]);
  for (const i of [0, 1, 2, 7, 8, 9]) assert.doesNotMatch(notes[i], /saved as/, given[i][0]);
  await opened.page.close();
});

// The workers the page starts, with as many cores as `cores` says, each
// noted with the files posted to it.
function countWorkers(cores) {
  Object.defineProperty(Navigator.prototype, "hardwareConcurrency", { get: () => cores });
  window.workersStarted = [];
  const Started = window.Worker;
  window.Worker = function (...args) {
    const worker = new Started(...args);
    const posted = [];
    window.workersStarted.push(posted);
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message, ...rest) => {
      if (message.file) posted.push(message.file.name);
      return post(message, ...rest);
    };
    return worker;
  };
}

// A pool of as many workers as the machine has cores, up to four, each
// given files of the batch; the rows still in the order given.
test("a batch is shared by a pool of workers, one a core up to four, its rows in the order given", async () => {
  for (const [cores, pool] of [[1, 1], [3, 3], [64, 4]]) {
    const opened = await openPage({ beforeLoad: `(${countWorkers})(${cores})` });
    const files = [["slow.png", png(2000, 1500, 3, wave)], ...Array.from({ length: 11 }, (_, i) => [`s${i}.256`, screen(i, 64)])];
    await giveApart(opened.page, files);
    const posted = await opened.page.evaluate(() => window.workersStarted);
    assert.equal(posted.length, pool, `${cores} cores`);
    if (pool > 1) assert.ok(posted.every((names) => names.length > 0), `${cores} cores: each worker given files: ${JSON.stringify(posted)}`);
    assert.deepEqual(posted.flat().sort(), files.map(([name]) => name).sort());
    const shown = await opened.page.$$eval(".result", (all) => all.map((article) => [article.dataset.file, article.dataset.status]));
    assert.deepEqual(shown, files.map(([name]) => [name, "0"]));
    await opened.page.close();
  }
});
