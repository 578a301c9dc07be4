// Pictures that pixfit refuses, in the page as on the command line: broken
// ones, headers claiming more than pixfit's limits (refused before
// anything is decoded), files that are no picture, and pictures of kinds
// pixfit reads on no host. Run as the other browser tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";
import { bmp, changed, give, onCommandLine, openPage, png, randomBytes, resultOf, wave, waves } from "./support.mjs";
import { pngChunk } from "./png.mjs";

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
  ["claims16385.png", pngClaiming(16385, 16385)],
  ["claims100000.png", pngClaiming(100000, 100000)],
  ["wide.png", pngClaiming(65536, 1)],
  ["frame.jpg", jpegClaiming(20000, 20000)],
  ["screen.gif", gifClaiming(20000, 13422)],
  ["header.png", bmpClaiming(70000, 10)],
  ["tall.dat", bmpClaiming(10, -70000)],
  ["photo.heic", isoClaiming(["heic", "mif1"], 4032, 3024)],
  ["drawing.svg", Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>')],
  ["notes.png", Buffer.from("Not a picture at all, only its name.\n".repeat(20))],
  // pixfit reads no WebP or AVIF on any host, whatever size they claim.
  ["canvas.webp", webpClaiming(20000, 20000)],
  ["items.avif", isoClaiming(["avif", "mif1"], 8000, 8000)],
];

test("a picture that pixfit refuses gets pixfit's own line, and no screen", async () => {
  const opened = await openPage();
  await give(opened.page, REFUSED);
  const expected = REFUSED.map(([name, bytes]) => [name, onCommandLine(name, bytes, "pixfit").output]);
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

// A JPEG cut short is corrupt; a WebP, cut or whole, is no picture pixfit
// reads, as on the command line.
test("a JPEG cut short is corrupt, and a WebP no picture pixfit reads", async () => {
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
  assert.deepEqual(shown, [["cut.webp", "Error: Not a PNG, JPEG, GIF or BMP picture\n"], ["cut.jpg", "Error: Corrupt or truncated picture\n"]]);
  await opened.page.close();
});
