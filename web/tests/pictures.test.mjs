// Pictures in the page, against pixfit on the command line: the screen
// and its bitmap byte for byte, with each option and palette; what pixfit
// says of a picture that is broken, too large or none at all; and options
// changed after the pictures were given. Run as the other browser tests
// are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { bitmap, bmp, changed, crc32, download, give, giveApart, onCommandLine, openPage, png, randomBytes, resultOf,
         sample, scratch, screen, settled, wave, waves } from "./support.mjs";

const noise = randomBytes(31, 320 * 200 * 4);
const PICTURES = [
  ["noise.png", png(320, 200, 3, (x, y, c) => noise[3 * (320 * y + x) + c]), []],
  ["waves.png", waves, []],
  // A name that looks like an option.
  ["-x.png", waves, []],
  ["waves-contain.png", png(500, 300, 3, wave), ["--fit=contain"]],
  ["waves-stretch-dithered.png", png(500, 300, 3, wave), ["--fit=stretch", "--dither=floyd-steinberg"]],
  ["grey.png", png(640, 480, 1, (x, y) => (x * y) & 255), []],
  // Alpha all or nothing, laid over black.
  ["cutout.png", png(300, 300, 4, (x, y, c) => (c === 3 ? ((x - 150) ** 2 + (y - 150) ** 2 < 100 ** 2 ? 255 : 0) : wave(x, y, c))), []],
  // Every degree of alpha, laid over black as pixfit lays it.
  ["translucent.png", png(320, 200, 4, (x, y, c) => (c === 3 ? (x + 7 * y) & 255 : wave(x, y, c))), []],
  ["truecolour24.bmp", bmp(400, 250, 24, wave), []],
  ["bitfields32.bmp", bmp(400, 250, 32, wave), []],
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

// ---- Pictures that pixfit refuses ---------------------------------------

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A PNG of a few bytes whose header claims width x height: a tiny IDAT
// and its end, which no browser decodes into so large a picture.
function pngClaiming(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([png(1, 1, 3, () => 0).subarray(0, 8), pngChunk("IHDR", header),
                        pngChunk("IDAT", zlib.deflateSync(Buffer.alloc(4))), pngChunk("IEND", Buffer.alloc(0))]);
}

// A JPEG whose frame header, claiming width x height, comes after an
// APP1 and an APP2 segment that put it beyond the first 66001 bytes.
function jpegClaiming(width, height) {
  const segment = (marker, length) => {
    const bytes = Buffer.alloc(2 + length);
    bytes[0] = 0xff;
    bytes[1] = marker;
    bytes.writeUInt16BE(length, 2);
    return bytes;
  };
  const frame = segment(0xc0, 17);
  frame[4] = 8;
  frame.writeUInt16BE(height, 5);
  frame.writeUInt16BE(width, 7);
  frame[9] = 3;
  return Buffer.concat([Buffer.from([0xff, 0xd8]), segment(0xe1, 65000), segment(0xe2, 30000), frame]);
}

// An ISO base media file of the brands given, whose one item's spatial
// extents (meta, iprp, ipco, ispe) are width x height, and nothing to
// decode after them.
function isoClaiming(brands, width, height) {
  const box = (type, ...contents) => {
    const body = Buffer.concat(contents);
    const head = Buffer.alloc(8);
    head.writeUInt32BE(8 + body.length, 0);
    head.write(type, 4, "latin1");
    return Buffer.concat([head, body]);
  };
  const extents = Buffer.alloc(12);
  extents.writeUInt32BE(width, 4);
  extents.writeUInt32BE(height, 8);
  const ftyp = box("ftyp", Buffer.from(brands[0], "latin1"), Buffer.alloc(4), ...brands.map((b) => Buffer.from(b, "latin1")));
  const meta = box("meta", Buffer.alloc(4), box("hdlr", Buffer.alloc(24)), box("iprp", box("ipco", box("ispe", extents))));
  return Buffer.concat([ftyp, meta, box("mdat", randomBytes(5, 4000))]);
}

// A WebP whose extended header (VP8X) claims width x height.
function webpClaiming(width, height) {
  const file = Buffer.alloc(30);
  file.write("RIFF", 0, "latin1");
  file.writeUInt32LE(22, 4);
  file.write("WEBPVP8X", 8, "latin1");
  file.writeUInt32LE(10, 16);
  file.writeUIntLE(width - 1, 24, 3);
  file.writeUIntLE(height - 1, 27, 3);
  return file;
}

// A GIF's screen of width x height, and no image.
function gifClaiming(width, height) {
  const file = Buffer.alloc(14);
  file.write("GIF89a", 0, "latin1");
  file.writeUInt16LE(width, 6);
  file.writeUInt16LE(height, 8);
  file[13] = 0x3b;
  return file;
}

// A 24-bit bitmap's header claiming width x height, with a few rows.
function bmpClaiming(width, height) {
  const file = bmp(4, 4, 24, wave);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  return file;
}

// Each of these goes to pixfit, by its first bytes or its name, and gets
// the line pixfit gives on the command line; a header past the limits is
// refused as such before anything is decoded (each of these claims a size
// that the few bytes after it could never fill, which a browser decoding
// it would find corrupt).
const REFUSED = [
  ["cut.png", waves.subarray(0, waves.length >> 1)],
  ["zeroed.png", changed(waves, (b) => b.fill(0, 200, 600))],
  ["claims16000.png", pngClaiming(16000, 16000)],
  ["claims100000.png", pngClaiming(100000, 100000)],
  ["wide.png", pngClaiming(16385, 1)],
  ["frame.jpg", jpegClaiming(20000, 20000)],
  ["screen.gif", gifClaiming(20000, 10)],
  ["header.png", bmpClaiming(50000, 10)],
  ["tall.dat", bmpClaiming(10, -50000)],
  ["photo.heic", isoClaiming(["heic", "mif1"], 4032, 3024)],
  ["drawing.svg", Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>')],
  ["notes.png", Buffer.from("Not a picture at all, only its name.\n".repeat(20))],
];
// pixfit reads no WebP or AVIF: what the page says of those past the
// limits.
const REFUSED_HERE = [
  ["canvas.webp", webpClaiming(20000, 20000), "Error: Picture too large\n"],
  ["items.avif", isoClaiming(["avif", "mif1"], 8000, 8000), "Error: Picture too large\n"],
];

test("a picture that pixfit refuses gets pixfit's own line, and no screen", async () => {
  const opened = await openPage();
  await give(opened.page, [...REFUSED, ...REFUSED_HERE.map(([name, bytes]) => [name, bytes])]);
  const expected = [...REFUSED.map(([name, bytes]) => [name, onCommandLine(name, bytes, "pixfit").output]),
                    ...REFUSED_HERE.map(([name, , line]) => [name, line])];
  for (const [name, line] of expected) {
    assert.match(line, /^Error: /, `${name}: pixfit refuses it`);
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.program, "pixfit", name);
    assert.equal(shown.output, line, name);
    assert.equal(shown.status, 1, name);
    assert.deepEqual(shown.downloads, [], name);
    assert.equal(shown.hasScreen, false, name);
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// A WebP or JPEG cut short is corrupt (the browser reads WebP, so one it
// can't decode is a broken one).
test("a picture the browser can't decode is corrupt", async () => {
  const opened = await openPage();
  const shown = await opened.page.evaluate(async () => {
    const canvas = new OffscreenCanvas(400, 300);
    const context = canvas.getContext("2d");
    context.fillStyle = "#d04010";
    context.fillRect(0, 0, 400, 300);
    const files = [];
    for (const [name, type] of [["cut.webp", "image/webp"], ["cut.jpg", "image/jpeg"]]) {
      const blob = await canvas.convertToBlob({ type });
      files.push(new File([blob.slice(0, blob.size >> 1)], name));
    }
    await window.pixtools.convertAll(files);
    return Array.from(document.querySelectorAll(".result"), (article) => [article.dataset.file, article.querySelector(".console").textContent]);
  });
  assert.deepEqual(shown, [["cut.webp", "Error: Corrupt or truncated picture\n"], ["cut.jpg", "Error: Corrupt or truncated picture\n"]]);
  await opened.page.close();
});

// ---- Options and palettes after the pictures are given -----------------

// The files stay where they were chosen from, since the pictures are read
// again; "the palette of" lists each screen once, however often made.
test("changed options convert the pictures again, on asking", async () => {
  const opened = await openPage();
  const again = () => opened.page.$eval("#convert-again", (button) => !button.hidden);
  const dir = scratch();
  const paths = [["card.256", sample], ["waves.png", waves]].map(([name, bytes]) => {
    fs.writeFileSync(path.join(dir, name), bytes);
    return path.join(dir, name);
  });
  await (await opened.page.$("#files")).uploadFile(...paths);
  await settled(opened.page, 2);
  assert.equal(await again(), false, "nothing to convert again");
  for (const options of [["--fit=contain"], ["--fit=contain", "--dither=floyd-steinberg"]]) {
    await choose(opened.page, options);
    assert.equal(await again(), true, `${options}: offered`);
    await opened.page.click("#convert-again");
    await settled(opened.page, 2);
    assert.equal(await again(), false, `${options}: done`);
    const expected = onCommandLine("waves.png", waves, "pixfit", options);
    for (const file of expected.created) {
      const got = await download(opened, "waves.png", file.name);
      assert.ok(got.equals(file.bytes), `${options}: the bytes of ${file.name}`);
    }
  }
  await opened.page.select("#palette-of", await opened.page.$eval("#palette-of", (list) => list.options[1].value));
  assert.equal(await again(), true, "a palette chosen: offered");
  await opened.page.click("#convert-again");
  await settled(opened.page, 2);
  const expected = onCommandLine("waves.png", waves, "pixfit", ["--fit=contain", "--dither=floyd-steinberg"], ["card.256", sample]);
  const got = await download(opened, "waves.png", "waves.256");
  assert.ok(got.equals(expected.created[0].bytes), "with the card's palette");
  const listed = await opened.page.$$eval("#palette-of option", (options) => options.slice(1).map((option) => option.textContent));
  assert.deepEqual(listed, ["card.256", "waves.256"], "each screen listed once, however often it was converted");
  assert.deepEqual(opened.errors, []);
  fs.rmSync(dir, { recursive: true });
  await opened.page.close();
});

// Only a whole screen, or a screen made here, is offered; names that
// repeat are told apart; Clear empties the list.
test("the palette of: whole screens only, each told apart, gone with Clear", async () => {
  const opened = await openPage();
  const second = screen(51, 64);
  await giveApart(opened.page, [["short.256", sample.subarray(0, 1000)], ["a01.256", sample], ["a01.256", second],
                                ["PIC.BMP", bitmap], ["cut.bmp", bitmap.subarray(0, 5000)], ["waves.png", waves]]);
  const listed = () => opened.page.$$eval("#palette-of option", (options) => options.slice(1).map((option) => option.textContent));
  assert.deepEqual(await listed(), ["a01.256", "a01.256 (2)", "PIC.256", "waves.256"]);
  // The second a01.256's palette, not the first's.
  await opened.page.select("#palette-of", await opened.page.$eval("#palette-of", (list) => list.options[2].value));
  await give(opened.page, [["stripes.png", PICTURES[1][1]]]);
  const expected = onCommandLine("stripes.png", PICTURES[1][1], "pixfit", [], ["a01.256", second]);
  assert.ok((await download(opened, "stripes.png", "stripes.256")).equals(expected.created[0].bytes));
  await opened.page.click("#clear");
  assert.deepEqual(await listed(), []);
  await opened.page.close();
});
