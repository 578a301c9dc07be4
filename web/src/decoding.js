// Which program a file goes through, and the pictures the browser decodes
// for pixfit.

// As on the command line: a .bmp name, in any case, goes through pixmake.
function programFor(name) {
  return /\.bmp$/i.test(name) ? "pixmake" : "pixdump";
}

// A file that can't be read (removed or changed since it was chosen, a
// folder) is given to the program as one that isn't there, which it
// answers as the command line does.
async function readStart(file) {
  try {
    return new Uint8Array(await file.slice(0, READ_BYTES).arrayBuffer());
  } catch {
    return null;
  }
}

// A screen file as pixdump reads it: its bytes, what a short file doesn't
// supply as 0.
function wholeScreen(bytes) {
  const screen = new Uint8Array(SCREEN_FILE_BYTES);
  screen.set(bytes.subarray(0, screen.length));
  return screen;
}

// Whether a bitmap holds all that its header says: its size is the
// file's, and its rows fit in the file after its offset. Only such a
// bitmap that pixmake refuses is taken as a picture: a cut or broken one
// keeps pixmake's error, whatever the browser would make of it.
function bitmapIsWhole(start, size) {
  if (start.length < 54) return false;
  const header = new DataView(start.buffer, start.byteOffset, start.length);
  const offset = header.getUint32(10, true), width = header.getInt32(18, true), height = header.getInt32(22, true);
  const bits = header.getUint16(28, true), compression = header.getUint32(30, true);
  if (header.getUint32(2, true) !== size || width <= 0 || height === 0 || (compression !== 0 && compression !== 3))
    return false;
  const stride = Math.ceil((width * bits) / 32) * 4;
  return offset + stride * Math.abs(height) <= size;
}

// The signatures of the pictures the browser may open, for a file too
// large to be read: it is pixfit's, to be refused by its size.
function looksLikePicture(start) {
  const begins = (signature, at = 0) => signature.every((byte, i) => start[at + i] === byte);
  const ascii = (text, at) => begins([...text].map((letter) => letter.charCodeAt(0)), at);
  return begins(PNG_SIGNATURE) || begins(JPEG_SIGNATURE) || begins(GIF87_SIGNATURE) || begins(GIF89_SIGNATURE) ||
         (ascii("RIFF", 0) && ascii("WEBP", 8)) || ascii("ftypavif", 4) || begins(BMP_SIGNATURE);
}

// A picture the browser opens, as pixfit's page decoder takes it: "PIXRGB"
// 0 0, the width and the height (32-bit, little-endian), and the pixels,
// three bytes each. Decoded without colour-space conversion or
// premultiplied alpha, so that a PNG gives the very bytes it gives pixfit,
// and drawn over black, which lays each pixel over black as pixfit lays
// one. A picture past pixfit's limits is its header alone, which pixfit
// refuses as too large; null for a file the browser can't open as a
// picture.
async function pictureOf(file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
  } catch {
    return null;
  }
  const { width, height } = bitmap;
  const within = width <= LARGEST_SIDE && height <= LARGEST_SIDE && width * height <= LARGEST_PIXELS;
  const container = new Uint8Array(16 + (within ? 3 * width * height : 0));
  container.set([0x50, 0x49, 0x58, 0x52, 0x47, 0x42, 0, 0]);
  const header = new DataView(container.buffer);
  header.setUint32(8, width, true);
  header.setUint32(12, height, true);
  if (within) {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.fillStyle = "#000";
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
    for (let i = 0, at = 16; i < rgba.length; i += 4, at += 3) {
      container[at] = rgba[i];
      container[at + 1] = rgba[i + 1];
      container[at + 2] = rgba[i + 2];
    }
  }
  bitmap.close();
  return container;
}

// A picture through pixfit, with the options { fit, dither, palette }
// (palette: a { name, bytes } screen or bitmap, or null); then its screen
// through pixdump, for the bitmap of it.
async function fitPicture(file, container, options) {
  const argv = [`--fit=${options.fit}`, `--dither=${options.dither}`];
  const files = [{ name: file.name, bytes: container || new Uint8Array(0), size: container ? container.length : file.size }];
  if (options.palette) {
    argv.push(`--palette=${options.palette.name}`);
    files.push({ name: options.palette.name, bytes: options.palette.bytes, size: options.palette.bytes.length });
  }
  argv.push("--", file.name);
  const fitted = await runWith("pixfit", argv, files);
  if (fitted.status !== 0) return { program: "pixfit", result: fitted, screen: null };
  const screen = fitted.created[0];
  const dumped = await run("pixdump", screen.name, screen.bytes);
  return {
    program: "pixfit",
    result: {
      status: dumped.status,
      output: fitted.output + dumped.output,
      created: [screen, ...dumped.created],
    },
    screen,
  };
}

// Which program a file goes through, and what it made: a .bmp name
// through pixmake, or through pixfit when pixmake refuses it and the
// browser opens it as a picture (a 24-bit bitmap, say); a .256 name
// through pixdump; any other file through pixfit if it is a picture the
// browser opens, and through pixdump if not. Resolves to the program, its
// result, and the screen file ({ name, bytes }) of a file that converted:
// the one given to pixdump, or the one made.
async function convertFile(file, options) {
  const start = await readStart(file);
  const program = programFor(file.name);
  const dumped = async () => {
    const result = await run(program, file.name, start, file.size);
    return { program, result, screen: result.status === 0 ? { name: file.name, bytes: start } : null };
  };
  if (start === null || /\.256$/i.test(file.name)) return dumped();
  if (program === "pixmake") {
    const made = await run("pixmake", file.name, start, file.size);
    if (made.status === 0) return { program, result: made, screen: made.created[0] };
    if (!bitmapIsWhole(start, file.size)) return { program, result: made, screen: null };
    const container = await pictureOf(file);
    return container ? fitPicture(file, container, options) : { program, result: made, screen: null };
  }
  if (file.size > LARGEST_PICTURE_FILE && looksLikePicture(start)) return fitPicture(file, null, options);
  const container = file.size <= LARGEST_PICTURE_FILE ? await pictureOf(file) : null;
  if (container) return fitPicture(file, container, options);
  return dumped();
}
