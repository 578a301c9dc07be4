// What the page tells of a batch and of each file, and to whom: the
// summary of what converted and what was refused, refused rows told apart,
// names set apart in the programs' lines and saved as Windows and the game
// take them, the zip of a batch still converting, the focus and the
// labels, the dark colour scheme, memory run out, files changed after they
// were chosen, and GIFs whose first frame claims too much. Run as the
// other browser tests are (support.mjs).
import { test } from "node:test";
import { pngChunk } from "./png.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { IN_CHROMIUM, arrived, download, give, giveApart, giveHeld, onCommandLine, openPage, png, resultOf, sample,
         scratch, wave, waves } from "./support.mjs";

const text = Buffer.from("not a picture at all\n");

// Every text the summary (the page's role=status) is given, noted as it
// changes.
function noteSummaries() {
  const summary = document.querySelector("[role=status]");
  new MutationObserver(() => window.summaries.push(summary.textContent))
    .observe(summary, { subtree: true, childList: true, characterData: true });
}

test("the summary says how many converted and how many were refused, once, as the batch ends", async () => {
  const opened = await openPage();
  await opened.page.evaluate(noteSummaries);
  for (const [files, said] of [[[["text.png", text]], "1 file: 1 refused"],
                               [[["text.png", text], ["card.256", sample], ["notes.bmp", text]], "3 files: 1 converted, 2 refused"],
                               [[["card.256", sample], ["two.256", sample]], "2 files: 2 converted"]]) {
    await opened.page.evaluate(() => (window.summaries = []));
    await give(opened.page, files);
    const summaries = (await opened.page.evaluate(() => window.summaries)).filter((one) => one !== "");
    assert.deepEqual(summaries, [said]);
    await opened.page.click("#clear");
  }
  await opened.page.close();
});

test("refused rows say so in their heading and look apart; the summary leads to the first", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample], ["text.png", text], ["notes.bmp", text]]);
  const rows = await opened.page.$$eval(".result", (all) => all.map((article) => ({
    heading: article.querySelector("h2").textContent,
    edge: getComputedStyle(article).borderLeftWidth,
    background: getComputedStyle(article).backgroundColor,
  })));
  assert.deepEqual(rows.map((row) => row.heading),
                   ["card.256, through pixdump", "Refused: text.png, through pixfit", "Refused: notes.bmp, through pixmake"]);
  assert.notEqual(rows[1].edge, rows[0].edge, "a refused row's edge");
  assert.notEqual(rows[1].background, rows[0].background, "a refused row's background");
  assert.deepEqual(rows[2], { ...rows[1], heading: rows[2].heading });
  await opened.page.click("[role=status] a");
  const focused = await opened.page.evaluate(() => document.activeElement.dataset.file);
  assert.equal(focused, "text.png");
  await opened.page.close();
});

// Each name in the programs' lines is a <bdi> of its own, so that a
// right-to-left name leaves the arrow pointing from the file given to the
// file made; a name with a direction control gets a note by its link. A
// long name is set apart as the line shows it, cut to 8 bytes.
test("names in the programs' lines are set apart, and a direction control is noted", async () => {
  const opened = await openPage();
  const arabic = "\u0635\u0648\u0631\u0629", override = "ab\u202Egnp";
  await give(opened.page, [[`${arabic}.256`, sample], [`${override}.256`, sample], [`${override}-long.256`, sample],
                           [`${arabic}\u0637\u0648\u064a\u0644\u0629.png`, waves]]);
  const rows = await opened.page.$$eval(".result", (all) => all.map((article) => ({
    console: Array.from(article.querySelector(".console").childNodes, (node) => [node.nodeName, node.textContent]),
    notes: Array.from(article.querySelectorAll(".renamed"), (note) => note.textContent).join(" "),
  })));
  const line = (from, to) => [["BDI", from], ["#text", " -> "], ["BDI", to], ["#text", "\n"]];
  for (const [i, name] of [arabic, override, override].entries()) assert.deepEqual(rows[i].console, line(`${name}.256`, `${name}.bmp`), name);
  assert.deepEqual(rows[3].console, [...line(`${arabic}.png`, `${arabic}.256`), ...line(`${arabic}.256`, `${arabic}.bmp`)]);
  assert.doesNotMatch(rows[0].notes, /direction/);
  assert.match(rows[1].notes, /sets the direction of text/);
  await opened.page.close();
});

// The names of a zip's entries, from their local headers.
function zipNames(zip) {
  const names = [];
  for (let at = 0; zip.readUInt32LE(at) === 0x04034b50; at += 30 + zip.readUInt16LE(at + 26) + zip.readUInt32LE(at + 18))
    names.push(zip.subarray(at + 30, at + 30 + zip.readUInt16LE(at + 26)).toString("utf8"));
  return names;
}

// Each name as it is saved, alone (no names taken) or in a zip that
// already holds some (in lower case), and why it changed.
const SAVED_NAMES = [
  ["plain.bmp", null, "plain.bmp", null],
  ["CONSOLE.256", null, "CONSOLE.256", null],
  ["CON.bmp", null, "CON_.bmp", "Windows keeps that name for a device"],
  ["aux.bmp", null, "aux_.bmp", "Windows keeps that name for a device"],
  ["LPT1.bmp", null, "LPT1_.bmp", "Windows keeps that name for a device"],
  ["nul", null, "nul_", "Windows keeps that name for a device"],
  ["com0.tar.gz", null, "com0_.tar.gz", "Windows keeps that name for a device"],
  ["COM9 .256", null, "COM9_.256", "Windows keeps that name for a device"],
  ["a?b.bmp", null, "a_b.bmp", "it holds a character that Windows keeps out of file names"],
  ["a<b>.bmp", null, "a_b_.bmp", "it holds a character that Windows keeps out of file names"],
  ["p|q.bmp", null, "p_q.bmp", "it holds a character that Windows keeps out of file names"],
  ["st*r.bmp", null, "st_r.bmp", "it holds a character that Windows keeps out of file names"],
  ['quote".256', null, "quote_.256", "it holds a character that Windows keeps out of file names"],
  ["x:y.bmp", null, "x_y.bmp", "it holds a character that Windows keeps out of file names"],
  ["a/b\\c.bmp", null, "a_b_c.bmp", "it holds a path separator"],
  ["tab\t\u007f.bmp", null, "tab__.bmp", "it holds a control character"],
  ["ab\u202Egnp.bmp", null, "ab_gnp.bmp", "it holds a character that sets the direction of text"],
  [" space.bmp", null, "_space.bmp", "it begins or ends with a space or a dot"],
  [".bmp", null, "_bmp", "it begins or ends with a space or a dot"],
  ["end. .", null, "end___", "it begins or ends with a space or a dot"],
  ["..", null, "__", "it begins or ends with a space or a dot"],
  ["", null, "_", "it is empty"],
  ["..\\CON.bmp", null, "___CON.bmp", "it holds a path separator and it begins or ends with a space or a dot"],
  ["astronau.256", ["astronau.256"], "astron~2.256", "another file in the zip has its name"],
  ["ASTRONAU.256", ["astronau.256", "astron~2.256"], "ASTRON~3.256", "another file in the zip has its name"],
  ["astronaut.256", ["astronaut.256"], "astron~2.256", "another file in the zip has its name"],
  ["same.bmp", ["same.bmp"], "same~2.bmp", "another file in the zip has its name"],
  ["astronau.256", ["astronau.256", ...Array.from({ length: 8 }, (_, i) => `astron~${i + 2}.256`), "astro~10.256"], "astro~11.256",
   "another file in the zip has its name"],
  ["x", ["x"], "x~2", "another file in the zip has its name"],
  ["a?.bmp", ["a_.bmp"], "a_~2.bmp", "it holds a character that Windows keeps out of file names and another file in the zip has its name"],
  ["other.bmp", ["same.bmp"], "other.bmp", null],
];

test("a saved name is one that Windows and the game take", async () => {
  const opened = await openPage();
  const saved = await opened.page.evaluate((cases) => cases.map(([name, taken]) => window.pixtools.savedName(name, taken)),
                                           SAVED_NAMES);
  SAVED_NAMES.forEach(([name, , expected, why], i) => assert.deepEqual(saved[i], { name: expected, why }, JSON.stringify(name)));
  await opened.page.close();
});

// Two pictures whose screens pixfit names alike: the zip numbers the
// second pair inside the game's 8 letters; the single downloads of device
// names and of characters Windows refuses carry safe names.
test("the zip and the single downloads carry names that Windows and the game take", async () => {
  const opened = await openPage();
  await giveApart(opened.page, [["astronaut-1.png", waves], ["astronaut-2.png", waves], ["CON.256", sample], ["a?b.256", sample]]);
  const offered = await opened.page.$$eval("a.download", (links) => links.map((link) => link.download));
  assert.deepEqual(offered, ["astronau.256", "astronau.bmp", "astronau.256", "astronau.bmp", "CON_.bmp", "a_b.bmp"]);
  await opened.page.click("#download-all");
  const zip = await arrived(opened, path.join(opened.downloads, "screens.zip"), "screens.zip");
  assert.deepEqual(zipNames(zip), ["astronau.256", "astronau.bmp", "astron~2.256", "astron~2.bmp", "CON_.bmp", "a_b.bmp"]);
  assert.ok((await download(opened, "CON.256", "CON_.bmp")).equals(onCommandLine("CON.256", sample).created[0].bytes));
  await opened.page.close();
});

// The zip asked for while a large picture still converts: its button says
// it waits, and for how many files; the zip then holds every file.
test("the zip asked for during a batch waits for it", async () => {
  const opened = await openPage();
  const dir = scratch();
  const files = [["one.256", sample], ["two.256", sample], ["slow.png", png(3000, 2000, 3, wave)], ["last.256", sample]];
  for (const [name, bytes] of files) fs.writeFileSync(path.join(dir, name), bytes);
  await (await opened.page.$("#files")).uploadFile(...files.map(([name]) => path.join(dir, name)));
  await opened.page.waitForFunction(() => document.querySelectorAll("a.download").length >= 2);
  const label = await opened.page.evaluate(() => {
    if (document.getElementById("results").getAttribute("aria-busy") !== "true") return "the batch had ended";
    const button = document.getElementById("download-all");
    button.click();
    return button.textContent;
  });
  assert.match(label, /^Download every file as one zip: waiting for the [12] files? left$/);
  const zip = await arrived(opened, path.join(opened.downloads, "screens.zip"), "screens.zip");
  assert.deepEqual(zipNames(zip), ["one.bmp", "two.bmp", "slow.256", "slow.bmp", "last.bmp"]);
  assert.equal(await opened.page.$eval("#download-all", (button) => button.textContent), "Download every file as one zip");
  fs.rmSync(dir, { recursive: true });
  await opened.page.close();
});

// Keyboard users keep their place: Clear, pressed, leaves the focus on the
// file chooser, and "Convert again" on the first picture converted again.
test("the focus goes to the file chooser after Clear, and to the first new result after Convert again", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample], ["waves.png", waves], ["more.png", waves]]);
  await opened.page.select("#fit", "contain");
  await opened.page.focus("#convert-again");
  await opened.page.keyboard.press("Enter");
  await opened.page.waitForFunction(() => !document.querySelector('.result[aria-busy="true"]'));
  const focused = await opened.page.evaluate(() => document.activeElement.dataset.file);
  assert.equal(focused, "waves.png");
  await opened.page.focus("#clear");
  await opened.page.keyboard.press("Enter");
  assert.equal(await opened.page.evaluate(() => document.activeElement.id), "files");
  await opened.page.close();
});

// Each screen's canvas and palette's canvas named for its file, and the
// programs' lines by their label, as the accessibility tree has them.
test("each canvas is labelled with its file and what it shows; the programs' lines with their label", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample], ["waves.png", waves]]);
  // The elements of that name, by their tag and class.
  const named = async (name, role = null) => {
    const found = await opened.page.$$(`::-p-aria([name=${JSON.stringify(name)}]${role ? `[role="${role}"]` : ""})`);
    return Promise.all(found.map((handle) => handle.evaluate((node) => `${node.localName}.${node.className}`)));
  };
  for (const file of ["card.256", "waves.png"]) {
    assert.deepEqual(await named(`The screen of ${file}; point at it, or use the arrow keys, to read a pixel`), ["canvas.view"], file);
    assert.deepEqual(await named(`The 256 palette entries of ${file}; point at one, or use the arrow keys, to read it`),
                     ["canvas.palette"], file);
  }
  assert.deepEqual(await named("What pixdump printed", "group"), ["pre.console"]);
  assert.deepEqual(await named("What pixfit printed", "group"), ["pre.console"]);
  await opened.page.close();
});

// The whole pixels of the page that lie inside an element's box. A box at
// a fractional place (a centred column of odd width) has a screenshot of
// it rounded outward, taking in a line of what lies around it, which is
// the page's own colour.
async function shownPixels(handle) {
  const box = await handle.boundingBox();
  const left = Math.ceil(box.x), top = Math.ceil(box.y);
  const clip = { x: left - box.x, y: top - box.y, width: Math.floor(box.x + box.width) - left,
                 height: Math.floor(box.y + box.height) - top };
  return handle.screenshot({ clip });
}

// Under the dark scheme the page is dark and its text light; the screen
// and the palette show the very pixels they show under the light one.
test("the page follows a dark colour scheme, its screens shown unchanged", async () => {
  const looks = [];
  for (const dark of [false, true]) {
    const opened = await openPage({ dark });
    await give(opened.page, [["card.256", sample]]);
    const colours = await opened.page.evaluate(() => {
      // A computed colour's luminance, 0 to 255 (each channel weighed alike).
      const light = (colour) => colour.match(/\d+(\.\d+)?/g).slice(0, 3).reduce((sum, c) => sum + Number(c), 0) / 3;
      const result = document.querySelector(".result");
      return { body: light(getComputedStyle(document.body).backgroundColor), text: light(getComputedStyle(document.body).color),
               result: light(getComputedStyle(result).backgroundColor) };
    });
    const screen = await shownPixels(await opened.page.$("canvas.view"));
    const palette = await shownPixels(await opened.page.$("canvas.palette"));
    looks.push({ colours, screen, palette });
    await opened.page.close();
  }
  const [light, dark] = looks;
  assert.ok(light.colours.body > 200 && light.colours.text < 60, `light: ${JSON.stringify(light.colours)}`);
  assert.ok(dark.colours.body < 40 && dark.colours.result < 60 && dark.colours.text > 200, `dark: ${JSON.stringify(dark.colours)}`);
  assert.ok(dark.screen.equals(light.screen), "the screen's pixels");
  assert.ok(dark.palette.equals(light.palette), "the palette's pixels");
});

// A picture too large for the memory the browser lets a page's
// WebAssembly have (here 64 MiB, where Chromium is told so) gets pixfit's
// own line and, beside it, what to try: a PNG turned by its eXIf chunk,
// which is decoded whole (one that is not would be fitted row by row).
function turned(file) {
  // A big-endian TIFF block whose one entry is the orientation, 6.
  const exif = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const afterHeader = 8 + 25;
  return Buffer.concat([file.subarray(0, afterHeader), pngChunk("eXIf", exif), file.subarray(afterHeader)]);
}

test("out of memory is told in plain words beside pixfit's line",
     { skip: !IN_CHROMIUM && "Firefox ESR takes no bound on WebAssembly's memory" }, async () => {
  const opened = await openPage({ wasmPages: 1024 });
  await give(opened.page, [["large.png", turned(png(4000, 3000, 3, wave))], ["card.256", sample]]);
  const rows = await opened.page.$$eval(".result", (all) => all.map((article) => ({
    console: article.querySelector(".console").textContent,
    note: article.querySelector(".notice")?.textContent ?? null,
    status: article.dataset.status,
  })));
  assert.match(rows[0].console, /^Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\.\n$/);
  assert.equal(rows[0].status, "203");
  assert.match(rows[0].note, /too little memory.*Try a smaller picture.*another browser/);
  assert.equal(rows[1].note, null);
  await opened.page.close();
});

// A picture fitted as its rows are decoded needs memory for its width, not
// its height: a 48-megapixel PNG (4000 x 12000) converts within the same
// 64 MiB, to the command line's screen, and the page reads the file in
// slices as pixfit asks for them.
test("a picture fitted by rows converts in memory that its height doesn't grow",
     { skip: !IN_CHROMIUM && "Firefox ESR takes no bound on WebAssembly's memory" }, async () => {
  const opened = await openPage({ wasmPages: 1024 });
  const tall = png(4000, 12000, 3, (x, y, c) => (x + 3 * y + 85 * c) & 255, 1);
  await give(opened.page, [["tall.png", tall]]);
  const shown = await resultOf(opened.page, "tall.png");
  const expected = onCommandLine("tall.png", tall, "pixfit");
  assert.equal(expected.status, 0);
  assert.equal(shown.output, expected.output);
  assert.equal(shown.downloads.length > 0, true);
  await opened.page.close();
});

// Files changed after they were chosen and before they were read: each
// gets a line that says so, not one of a file that isn't there, which a
// file removed keeps. Firefox reads what a file holds now, so only one that
// shrank shows there as changed; Chromium refuses to read any.
test("a file changed after it was chosen gets its own line; one removed, File not found", async () => {
  const opened = await openPage();
  const files = [["gone.256", sample], ["shrunk.256", sample], ["shrunk.png", waves], ["card.256", sample],
                 ...(IN_CHROMIUM ? [["grown.bmp", sample], ["rewritten.256", sample]] : [])];
  await giveHeld(opened.page, files, async (paths) => {
    fs.rmSync(paths[0]);
    fs.writeFileSync(paths[1], sample.subarray(0, 100));
    fs.writeFileSync(paths[2], waves.subarray(0, 100));
    if (IN_CHROMIUM) {
      fs.writeFileSync(paths[4], Buffer.concat([sample, sample]));
      // other bytes of the same size, dated later
      fs.writeFileSync(paths[5], Buffer.from(sample).fill(7));
      fs.utimesSync(paths[5], new Date(), new Date(Date.now() + 5000));
    }
  });
  const changed = "Error: The file changed while it was read\n";
  const expected = [["gone.256", "pixdump", "Error: File not found\n"], ["shrunk.256", "pixdump", changed],
                    ["shrunk.png", "pixfit", changed], ["card.256", "pixdump", onCommandLine("card.256", sample).output],
                    ...(IN_CHROMIUM ? [["grown.bmp", "pixmake", changed], ["rewritten.256", "pixdump", changed]] : [])];
  for (const [name, program, output] of expected) {
    const shown = await resultOf(opened.page, name);
    assert.deepEqual([shown.program, shown.output, shown.downloads.length > 0], [program, output, name === "card.256"], name);
  }
  await opened.page.close();
});

// A GIF of a small screen whose first frame claims more than pixfit takes,
// its blocks whole up to the end of that frame and no trailer after: the
// page judges the frame's claim as pixfit's decoder does, before the
// browser is asked to decode 20000 x 20000 pixels from a few bytes.
function gifFraming(screen, [left, top, width, height]) {
  const file = Buffer.alloc(13 + 10 + 1 + 3 + 1);
  file.write("GIF89a", 0, "latin1");
  file.writeUInt16LE(screen, 6);
  file.writeUInt16LE(screen, 8);
  file[13] = 0x2c;
  [left, top, width, height].forEach((value, i) => file.writeUInt16LE(value, 14 + 2 * i));
  file[24] = 2;  // the LZW code size, then a sub-block of one byte and the terminator
  file[25] = 1;
  return file;
}

test("a GIF's first frame claiming too much is judged as on the command line", async () => {
  const opened = await openPage();
  const gifs = [["frame.gif", gifFraming(10, [0, 0, 20000, 20000])], ["offset.gif", gifFraming(100, [65530, 0, 10, 10])],
                ["tall.gif", gifFraming(100, [0, 1, 10, 65535])]];
  await give(opened.page, gifs);
  for (const [name, bytes] of gifs) {
    const expected = onCommandLine(name, bytes, "pixfit").output;
    assert.equal(expected, "Error: Picture too large\n", `${name} on the command line`);
    assert.equal((await resultOf(opened.page, name)).output, expected, name);
  }
  await opened.page.close();
});
