// The same screens in the page as on the command line, byte for byte, or
// the same refusal, over the table of picture kinds the tests under Wine
// take too (tests/picture_kinds.cmake, written into PIX_PICTURE_KINDS):
// PNG of every colour type and depth, JPEG of every coding, GIF, BMP and
// damaged files. The page decodes them with the command line's decoders,
// and no browser's. Run as the other browser tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { download, give, onCommandLine, openPage, resultOf } from "./support.mjs";

const kinds = process.env.PIX_PICTURE_KINDS;

test("every picture of the table gives the command line's screen, or its refusal", async () => {
  const names = fs.readdirSync(kinds).sort();
  assert.ok(names.length >= 50, `${names.length} pictures in ${kinds}`);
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
  assert.ok(refused >= 8, `${refused} refused`);
  assert.deepEqual(opened.errors, []);
  await opened.page.close();
});

// Nothing in the page's scripts asks the browser to decode a picture.
test("the page has no way to the browser's image decoders", () => {
  const page = fs.readFileSync(process.env.PIX_PAGE, "latin1");
  for (const call of ["createImageBitmap", "ImageDecoder", "new Image(", "OffscreenCanvas", "drawImage", "getImageData"])
    assert.ok(!page.includes(call), call);
});
