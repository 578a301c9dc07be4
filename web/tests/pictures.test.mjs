// Pictures in the page, against pixfit on the command line: the screen
// and its bitmap byte for byte, with each option and palette, and options
// changed after the pictures were given. What pixfit says of a picture it
// refuses is in refused_pictures.test.mjs. Run as the other browser tests
// are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { bitmap, bmp, changed, download, give, giveApart, onCommandLine, openPage, png, randomBytes, resultOf,
         sample, scratch, screen, settled, wave, waves } from "./support.mjs";

// A bitmap of the headers given and `pixels` (rows bottom first), its
// file header's offset and size filled in.
function bitmapOf(info, table, pixels) {
  const head = Buffer.alloc(14);
  head.write("BM", 0, "latin1");
  const file = Buffer.concat([head, info, table, pixels]);
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(14 + info.length + table.length, 10);
  return file;
}

function infoHeader(width, height, bits, compression, extra = 0) {
  const info = Buffer.alloc(40 + extra);
  info.writeUInt32LE(40, 0);
  info.writeInt32LE(width, 4);
  info.writeInt32LE(height, 8);
  info.writeUInt16LE(1, 12);
  info.writeUInt16LE(bits, 14);
  info.writeUInt32LE(compression, 16);
  return info;
}

// 8 bits a pixel through 256 colours of waves, RLE8-coded: runs of 8,
// an absolute run of 5 on each row, the end of each row and of the file.
function rle8Bitmap(width, height) {
  const table = Buffer.alloc(1024);
  for (let i = 0; i < 256; ++i) [2, 1, 0].forEach((at, c) => (table[4 * i + at] = wave(i, 3 * i, c)));
  const entry = (x, y) => ((x >> 3) + 5 * y) & 255;
  const codes = [];
  for (let y = height - 1; y >= 0; --y) {
    codes.push(0, 5, ...[0, 1, 2, 3, 4].map((x) => (x * 37 + y) & 255), 0);
    for (let x = 5; x < width;) {
      const run = Math.min(8 - (x & 7), width - x);
      codes.push(run, entry(x, y));
      x += run;
    }
    codes.push(0, 0);
  }
  codes.push(0, 1);
  return bitmapOf(infoHeader(width, height, 8, 1), table, Buffer.from(codes));
}

// An OS/2 1.x bitmap: a 12-byte header of 16-bit sizes, 24 bits a pixel.
function os2Bitmap(width, height) {
  const info = Buffer.alloc(12);
  info.writeUInt32LE(12, 0);
  info.writeUInt16LE(width, 4);
  info.writeUInt16LE(height, 6);
  info.writeUInt16LE(1, 8);
  info.writeUInt16LE(24, 10);
  const stride = Math.ceil((3 * width) / 4) * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x)
      for (let c = 0; c < 3; ++c) pixels[(height - 1 - y) * stride + 3 * x + c] = wave(x, y, 2 - c);
  return bitmapOf(info, Buffer.alloc(0), pixels);
}

// 16 bits a pixel, 5-6-5 by its bit fields.
function rgb565Bitmap(width, height) {
  const info = infoHeader(width, height, 16, 3, 12);
  [0xf800, 0x07e0, 0x001f].forEach((mask, i) => info.writeUInt32LE(mask, 40 + 4 * i));
  const stride = Math.ceil((2 * width) / 4) * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = [0, 1, 2].map((c) => wave(x, y, c));
      pixels.writeUInt16LE(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3), (height - 1 - y) * stride + 2 * x);
    }
  return bitmapOf(info, Buffer.alloc(0), pixels);
}

const noise = randomBytes(31, 320 * 200 * 4);
const PICTURES = [
  ["noise.png", png(320, 200, 3, (x, y, c) => noise[3 * (320 * y + x) + c]), []],
  ["waves.png", waves, []],
  // A name that looks like an option, and one that stands for standard
  // input on the command line.
  ["-x.png", waves, []],
  ["-", waves, []],
  ["waves-contain.png", png(500, 300, 3, wave), ["--fit=contain"]],
  ["waves-stretch-dithered.png", png(500, 300, 3, wave), ["--fit=stretch", "--dither=floyd-steinberg"]],
  ["grey.png", png(640, 480, 1, (x, y) => (x * y) & 255), []],
  // Alpha all or nothing, laid over black.
  ["cutout.png", png(300, 300, 4, (x, y, c) => (c === 3 ? ((x - 150) ** 2 + (y - 150) ** 2 < 100 ** 2 ? 255 : 0) : wave(x, y, c))), []],
  // Every degree of alpha, laid over black as pixfit lays it.
  ["translucent.png", png(320, 200, 4, (x, y, c) => (c === 3 ? (x + 7 * y) & 255 : wave(x, y, c))), []],
  ["truecolour24.bmp", bmp(400, 250, 24, wave), []],
  ["bitfields32.bmp", bmp(400, 250, 32, wave), []],
  // Bitmaps that pixfit's own decoder reads, in the page as on the
  // command line.
  ["rle8.bmp", rle8Bitmap(300, 180), []],
  ["os2.bmp", os2Bitmap(333, 190), []],
  ["nosize.bmp", changed(bmp(400, 250, 24, wave), (b) => b.writeUInt32LE(0, 2)), []],
  ["rgb565.bmp", rgb565Bitmap(401, 250), []],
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

// Pictures the browser makes itself: a JPEG becomes a screen; a WebP, which
// pixfit reads on no host, is refused as on the command line, though the
// browser could open it; a file that is no picture goes to pixdump.
test("a JPEG the browser made becomes a screen, its WebP is refused as on the command line; any other file goes to pixdump", async () => {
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
  const photo = await resultOf(opened.page, "photo.jpg");
  assert.equal(photo.program, "pixfit");
  assert.equal(photo.output, "photo.jpg -> photo.256\nphoto.256 -> photo.bmp\n");
  assert.deepEqual(photo.downloads, ["photo.256", "photo.bmp"]);
  const drawing = await resultOf(opened.page, "drawing.webp");
  assert.equal(drawing.program, "pixfit");
  assert.equal(drawing.output, "Error: Not a PNG, JPEG, GIF or BMP picture\n");
  assert.equal(drawing.status, 1);
  assert.deepEqual(drawing.downloads, []);
  const other = await resultOf(opened.page, "notes.txt");
  assert.equal(other.program, "pixdump");
  assert.equal(other.output, onCommandLine("notes.txt", Buffer.alloc(5000, 7)).output);
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// A JPEG with an EXIF segment (APP1, little-endian TIFF) of one tag, its
// orientation, put right after the start of the image.
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write("II", 0, "latin1");
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8);
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(orientation, 18);
  const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
  const head = Buffer.from([0xff, 0xe1, 0, 0]);
  head.writeUInt16BE(2 + body.length, 2);
  return Buffer.concat([jpeg.subarray(0, 2), head, body, jpeg.subarray(2)]);
}

// A photo turned by its EXIF orientation: turned in the page as pixfit
// turns it on the command line, byte for byte.
test("a JPEG is turned as its EXIF orientation says, as on the command line", async () => {
  const opened = await openPage();
  const jpeg = Buffer.from(await opened.page.evaluate(async () => {
    const canvas = new OffscreenCanvas(400, 240);
    const context = canvas.getContext("2d");
    const gradient = context.createLinearGradient(0, 0, 400, 240);
    gradient.addColorStop(0, "#d04010");
    gradient.addColorStop(1, "#1040d0");
    context.fillStyle = gradient;
    context.fillRect(0, 0, 400, 240);
    context.fillStyle = "#f0e020";
    context.fillRect(20, 20, 120, 60);
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.95 });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }));
  const files = [1, 3, 6, 8].map((orientation) => [`turned${orientation}.jpg`, withOrientation(jpeg, orientation)]);
  await give(opened.page, files);
  const screens = [];
  for (const [name, bytes] of files) {
    const expected = onCommandLine(name, bytes, "pixfit");
    assert.equal(expected.status, 0, `${name}: pixfit takes it`);
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.output, expected.output, `${name}: the lines printed`);
    for (const file of expected.created) {
      const got = await download(opened, name, file.name);
      assert.ok(got.equals(file.bytes), `${name}: the bytes of ${file.name}`);
    }
    screens.push(expected.created[0].bytes);
  }
  for (let i = 1; i < screens.length; ++i) assert.ok(!screens[i].equals(screens[0]), `${files[i][0]}: turned`);
  assert.deepEqual(opened.errors, []);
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
  assert.deepEqual(listed, ["\u2068card.256\u2069", "\u2068waves.256\u2069"], "each screen listed once, however often it was converted");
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
  assert.deepEqual(await listed(), ["\u2068a01.256\u2069", "\u2068a01.256\u2069 (2)", "\u2068PIC.256\u2069", "\u2068waves.256\u2069"]);
  // The second a01.256's palette, not the first's.
  await opened.page.select("#palette-of", await opened.page.$eval("#palette-of", (list) => list.options[2].value));
  await give(opened.page, [["stripes.png", PICTURES[1][1]]]);
  const expected = onCommandLine("stripes.png", PICTURES[1][1], "pixfit", [], ["a01.256", second]);
  assert.ok((await download(opened, "stripes.png", "stripes.256")).equals(expected.created[0].bytes));
  await opened.page.click("#clear");
  assert.deepEqual(await listed(), []);
  await opened.page.close();
});
