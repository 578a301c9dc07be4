// What a picture's first bytes say: its kind, by its signature, and a
// bitmap's size as its header claims it, so that one past pixfit's limits
// is not read whole.

function bytesAre(bytes, at, expected) {
  return expected.every((byte, i) => bytes[at + i] === byte);
}

function textIs(bytes, at, text) {
  return bytesAre(bytes, at, [...text].map((letter) => letter.charCodeAt(0)));
}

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

// The size a bitmap's header claims, { width, height }, as pixfit reads
// it; null where the header doesn't say. OS/2's core header has 16-bit
// sizes; a negative height is a top-down bitmap's.
function bitmapClaimedSize(start) {
  if (start.length < 26) return null;
  if (little32(start, 14) === 12) return { width: little16(start, 18), height: little16(start, 20) };
  return { width: little32(start, 18), height: Math.abs(little32(start, 22) | 0) };
}

// Whether pixfit takes a bitmap of this size, which it fits by rows.
function withinLimits({ width, height }) {
  return width <= LARGEST_SIDE && height <= LARGEST_SIDE && width * height <= LARGEST_PIXELS;
}
