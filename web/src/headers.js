// What a picture's first bytes say: its kind, by its signature, and the
// size its header claims, so that one past pixfit's limits is refused
// before the browser decodes any of it.

function bytesAre(bytes, at, expected) {
  return expected.every((byte, i) => bytes[at + i] === byte);
}

function textIs(bytes, at, text) {
  return bytesAre(bytes, at, [...text].map((letter) => letter.charCodeAt(0)));
}

const big16 = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];
const big32 = (bytes, at) => ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
const little16 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
const little24 = (bytes, at) => little16(bytes, at) | (bytes[at + 2] << 16);
const little32 = (bytes, at) => (little24(bytes, at) | (bytes[at + 3] << 24)) >>> 0;

// The brands of an ISO base media file (AVIF, HEIF): its ftyp box's major
// brand and the compatible ones after it.
function brandsOf(start) {
  if (start.length < 16 || !textIs(start, 4, "ftyp")) return [];
  const end = Math.min(start.length, big32(start, 0));
  const brands = [];
  for (let at = 8; at + 4 <= end; at += at === 8 ? 8 : 4) brands.push(String.fromCharCode(...start.subarray(at, at + 4)));
  return brands;
}

const AVIF_BRANDS = ["avif", "avis"];
const HEIF_BRANDS = ["heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"];

// "png", "jpeg", "gif", "bmp", "webp", "avif" or "heif" for a file that
// begins as one does, null for any other.
function pictureKind(start) {
  if (bytesAre(start, 0, PNG_SIGNATURE)) return "png";
  if (bytesAre(start, 0, JPEG_SIGNATURE)) return "jpeg";
  if (bytesAre(start, 0, GIF87_SIGNATURE) || bytesAre(start, 0, GIF89_SIGNATURE)) return "gif";
  if (bytesAre(start, 0, BMP_SIGNATURE)) return "bmp";
  if (textIs(start, 0, "RIFF") && textIs(start, 8, "WEBP")) return "webp";
  const brands = brandsOf(start);
  if (brands.some((brand) => AVIF_BRANDS.includes(brand))) return "avif";
  if (brands.some((brand) => HEIF_BRANDS.includes(brand))) return "heif";
  return null;
}

// A JPEG's first frame header (SOF0 to SOF15, less DHT, JPG and DAC),
// found by walking the segments before it: those the first bytes hold,
// then a few bytes at a time from the file, since a large EXIF or ICC
// segment may put it far in.
async function jpegFrameSize(file, start) {
  let at = 2;
  for (let segments = 0; segments < 1000; ++segments) {
    const piece = at + 9 <= start.length ? start.subarray(at, at + 9)
                                         : new Uint8Array(await file.slice(at, at + 9).arrayBuffer());
    if (piece.length < 9 || piece[0] !== 0xff) return null;
    const marker = piece[1];
    if (marker === 0xff) {
      ++at;
      continue;
    }
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc)
      return { width: big16(piece, 7), height: big16(piece, 5) };
    if (marker === 0xda) return null;
    at += 2 + big16(piece, 2);
  }
  return null;
}

// The boxes of an ISO base media file between `from` and `to`, as far as
// the bytes read hold them: { type, from, to } of each one's contents.
function boxesIn(bytes, from, to) {
  const boxes = [];
  for (let at = from; at + 8 <= to;) {
    const size = big32(bytes, at);
    const header = size === 1 ? 16 : 8;
    // 0 runs to the end; 1 has a 64-bit size, read here as running there.
    const end = size === 0 || size === 1 ? to : at + size;
    if (end < at + header) break;
    boxes.push({ type: String.fromCharCode(...bytes.subarray(at + 4, at + 8)), from: at + header, to: Math.min(end, to) });
    at = end;
  }
  return boxes;
}

// The largest of the image spatial extents (ispe) in an AVIF's or HEIF's
// item properties (meta, iprp, ipco): that of the whole picture, which a
// grid's tiles or a thumbnail don't exceed.
function isoImageSize(start) {
  const child = (box, type, skip = 0) => box && boxesIn(start, box.from + skip, box.to).find((inner) => inner.type === type);
  const meta = boxesIn(start, 0, start.length).find((box) => box.type === "meta");
  const properties = child(child(meta, "iprp", 4), "ipco");
  if (!properties) return null;
  let size = null;
  for (const box of boxesIn(start, properties.from, properties.to)) {
    if (box.type !== "ispe" || box.to - box.from < 12) continue;
    const width = big32(start, box.from + 4), height = big32(start, box.from + 8);
    size = { width: Math.max(width, size ? size.width : 0), height: Math.max(height, size ? size.height : 0) };
  }
  return size;
}

// A WebP's canvas, from its first chunk: a lossy frame (VP8), a lossless
// one (VP8L) or the extended header (VP8X).
function webpSize(start) {
  if (start.length < 30) return null;
  if (textIs(start, 12, "VP8 ") && bytesAre(start, 23, [0x9d, 0x01, 0x2a]))
    return { width: little16(start, 26) & 0x3fff, height: little16(start, 28) & 0x3fff };
  if (textIs(start, 12, "VP8L") && start[20] === 0x2f) {
    const bits = little32(start, 21);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (textIs(start, 12, "VP8X")) return { width: little24(start, 24) + 1, height: little24(start, 27) + 1 };
  return null;
}

const gifTableBytes = (flags) => (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);

// Where the sub-blocks from `at` end, past their terminator; -1 where the
// file ends first.
function afterSubBlocks(bytes, at) {
  while (at < bytes.length) {
    const length = bytes[at];
    at += 1 + length;
    if (length === 0) return at;
  }
  return -1;
}

// A GIF's size as pixfit's decoder judges it (decode/container.cpp): its
// logical screen, grown to hold the first frame where the blocks up to the
// end of that frame are whole; the screen alone where they aren't.
function gifSize(bytes) {
  if (bytes.length < 13) return null;
  const screen = { width: little16(bytes, 6), height: little16(bytes, 8) };
  if (!withinLimits(screen)) return screen;
  let at = 13 + gifTableBytes(bytes[10]);
  while (at >= 0 && at < bytes.length && bytes[at] === 0x21) at = at + 2 > bytes.length ? -1 : afterSubBlocks(bytes, at + 2);
  if (at < 0 || bytes[at] !== 0x2c || at + 10 > bytes.length) return screen;
  const [left, top, width, height] = [1, 3, 5, 7].map((field) => little16(bytes, at + field));
  if (afterSubBlocks(bytes, at + 10 + gifTableBytes(bytes[at + 9]) + 1) < 0 || width === 0 || height === 0) return screen;
  return { width: Math.max(screen.width, left + width), height: Math.max(screen.height, top + height) };
}

// The size a picture's header claims, { width, height }, as pixfit reads
// it; null where the header doesn't say.
async function claimedSize(kind, file, start) {
  switch (kind) {
    case "png":
      return start.length >= 24 ? { width: big32(start, 16), height: big32(start, 20) } : null;
    case "gif":
      return gifSize(new Uint8Array(await file.arrayBuffer()));
    case "bmp":
      if (start.length < 26) return null;
      // OS/2's core header has 16-bit sizes; a negative height is a
      // top-down bitmap's.
      if (little32(start, 14) === 12) return { width: little16(start, 18), height: little16(start, 20) };
      return { width: little32(start, 18), height: Math.abs(little32(start, 22) | 0) };
    case "jpeg":
      return jpegFrameSize(file, start);
    case "webp":
      return webpSize(start);
    case "avif":
    case "heif":
      return isoImageSize(start);
  }
  return null;
}

function withinLimits({ width, height }) {
  return width <= LARGEST_SIDE && height <= LARGEST_SIDE && width * height <= LARGEST_PIXELS;
}
