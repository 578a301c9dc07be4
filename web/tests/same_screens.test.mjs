// The same screens in the page as on the command line, byte for byte, or
// the same refusal, over the tables of picture kinds the tests under Wine
// take too: tests/picture_kinds.cmake's, written by independent programs
// into PIX_PICTURE_KINDS (PNG of every colour type and depth, JPEG of
// every coding, GIF, BMP and damaged files), and the one the tests make
// byte by byte (tests/support/picture_kinds.h), in PIX_EXACT_PICTURE_KINDS. The page decodes them with the command line's decoders,
// and no browser's. Run as the other browser tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { download, give, onCommandLine, openPage, resultOf } from "./support.mjs";

// Each picture in `kinds` (beside it, in the table write_picture_kinds
// writes, the pixels or refusal it must give, which the command line's
// tests hold it to) through the page and the command line: the same lines,
// status, files offered and screen.
async function sameAsOnTheCommandLine(kinds, least) {
  const names = fs.readdirSync(kinds).filter((name) => !/\.(shown|refusal)$/.test(name)).sort();
  assert.ok(names.length >= least, `${names.length} pictures in ${kinds}`);
  const opened = await openPage();
  let refused = 0;
  for (const name of names) {
    const bytes = fs.readFileSync(path.join(kinds, name));
    const expected = onCommandLine(name, bytes, "pixfit");
    await give(opened.page, [[name, bytes]]);
    const shown = await resultOf(opened.page, name);
    assert.equal(shown.output, expected.output, `${name}: the lines printed`);
    assert.equal(shown.status, expected.status, name);
    assert.deepEqual(shown.downloads, expected.created.map((file) => file.name), `${name}: the files offered`);
    if (expected.status !== 0) {
      ++refused;
      continue;
    }
    const screen = expected.created[0];
    assert.ok((await download(opened, name, screen.name)).equals(screen.bytes), `${name}: the bytes of ${screen.name}`);
  }
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
  return refused;
}

test("every picture of the table gives the command line's screen, or its refusal", async () => {
  const refused = await sameAsOnTheCommandLine(process.env.PIX_PICTURE_KINDS, 50);
  assert.ok(refused >= 10, `${refused} refused`);
});

test("so does every picture of the table made byte by byte: GIF, PNG and bitmap kinds and damaged ones", async () => {
  const refused = await sameAsOnTheCommandLine(process.env.PIX_EXACT_PICTURE_KINDS, 30);
  assert.ok(refused >= 10, `${refused} refused`);
});

// Nothing in the page's scripts asks the browser to decode a picture.
test("the page has no way to the browser's image decoders", () => {
  const page = fs.readFileSync(process.env.PIX_PAGE, "latin1");
  for (const call of ["createImageBitmap", "ImageDecoder", "new Image(", "OffscreenCanvas", "drawImage", "getImageData"])
    assert.ok(!page.includes(call), call);
});
