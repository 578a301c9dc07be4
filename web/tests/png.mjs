// PNG files written field by field for the browser tests and the page's
// benchmark: the CRC of a chunk, a chunk, and a whole 8-bit PNG.
import zlib from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// A chunk: its length, type, data and the CRC of type and data.
export function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit PNG of `channels` (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA),
// each sample from sample(x, y, channel); `level` is zlib's (a large
// picture is made faster at 1).
export function png(width, height, channels, sample, level = zlib.constants.Z_DEFAULT_COMPRESSION) {
  const raw = Buffer.alloc(height * (1 + width * channels));
  for (let y = 0, at = 0; y < height; ++y) {
    raw[at++] = 0;
    for (let x = 0; x < width; ++x) for (let c = 0; c < channels; ++c) raw[at++] = sample(x, y, c);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = { 1: 0, 2: 4, 3: 2, 4: 6 }[channels];
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk("IHDR", header),
                        pngChunk("IDAT", zlib.deflateSync(raw, { level })), pngChunk("IEND", Buffer.alloc(0))]);
}
