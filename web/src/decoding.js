// Which program a file goes through, and what pixfit reads of a picture.
// This and the programs' runs are the worker's: the page only shows what
// they made.

// Names of pictures, which pixfit answers for even when the file has no
// picture's first bytes: it is no screen.
const PICTURE_NAME = /\.(png|jpe?g|gif|webp|avif|hei[cf]|svg|tiff?)$/i;

// As on the command line: a .bmp name, in any case, goes through pixmake,
// and a .256 name through pixdump.
function programFor(name) {
  if (/\.bmp$/i.test(name)) return "pixmake";
  return PICTURE_NAME.test(name) ? "pixfit" : "pixdump";
}

// A file's first bytes, as many as pixdump or pixmake read; null for one
// that can't be read (removed since it was chosen, a folder), and
// FILE_CHANGED for one changed since: Chromium refuses to read it, Firefox
// reads what is there now, which is short of the size it was chosen with
// where it shrank. The browser tells the size of a file gone before it was
// first looked at as 0, and a slice of no bytes is read from nowhere: the
// whole of such a file is read, which finds it gone.
const FILE_CHANGED = "changed";
async function readStart(file) {
  try {
    const read = file.size === 0 ? file : file.slice(0, READ_BYTES);
    const bytes = new Uint8Array(await read.arrayBuffer());
    return bytes.length < Math.min(file.size, READ_BYTES) ? FILE_CHANGED : bytes;
  } catch (error) {
    return error.name === "NotReadableError" ? FILE_CHANGED : null;
  }
}
const CHANGED_LINE = "Error: The file changed while it was read\n";

// A screen file as pixdump reads it: its bytes, what a short file doesn't
// supply as 0.
function wholeScreen(bytes) {
  const screen = new Uint8Array(SCREEN_FILE_BYTES);
  screen.set(bytes.subarray(0, screen.length));
  return screen;
}

// Whether a bitmap is cut short by its own header: the file's size it
// gives (where it gives one: 0 says nothing) is not the file's. Only a
// bitmap that pixmake refuses and that isn't cut so is taken as a picture,
// which pixfit's own decoder then judges: a cut or broken one keeps
// pixmake's error, whatever pixfit or the browser would make of it.
function bitmapCutShort(start, size) {
  if (start.length < 6) return true;
  const claimed = little32(start, 2);
  return claimed !== 0 && claimed !== size;
}

// No picture at all; as large as the file is only where pixfit refuses
// it by its size alone, unread.
function noPicture(size) {
  return size > LARGEST_PICTURE_FILE ? { bytes: new Uint8Array(0), size } : { bytes: new Uint8Array(0) };
}

// What pixfit is to read of a file that begins as a picture of `kind`
// does: of a BMP whose header claims a size past the limits, only its
// first bytes, which is all pixfit reads of it then; any other file as it
// is, read in slices as pixfit asks for them (it reads a PNG, JPEG, GIF
// or BMP a piece at a time, and any other file past its size limit not at
// all), and
// decoded by pixfit itself, with the same decoders as on the command line.
function pictureFor(file, kind, start) {
  if (kind === "bmp") {
    const claimed = bitmapClaimedSize(start);
    if (claimed && !withinLimits(claimed)) return { bytes: start };
  }
  return { blob: file, size: file.size };
}

// A picture through pixfit, with the options { fit, dither, palette }
// (palette: the bytes of a screen or bitmap, or null), `picture` being
// what pixfit reads of it ({ bytes, size }; null for a file that can't be
// read); then its screen through pixdump, for the bitmap of it.
async function fitPicture(name, picture, options) {
  const argv = [`--fit=${options.fit}`, `--dither=${options.dither}`];
  // pixfit takes a picture named - for standard input, as a user's shell
  // gives it; ./- names the file, as it would on the command line.
  const given = name === "-" ? "./-" : name;
  const files = picture ? [{ name: given, ...picture, size: picture.size ?? picture.bytes.length }] : [];
  if (options.palette) {
    // A name no other file here has: pixfit names it in no line.
    const paletteName = `${name}.palette`;
    argv.push(`--palette=${paletteName}`);
    files.push({ name: paletteName, bytes: options.palette, size: options.palette.length });
  }
  argv.push("--", given);
  const fitted = await runWith("pixfit", argv, files);
  if (fitted.status !== 0) return { program: "pixfit", result: fitted, screen: null };
  const screen = fitted.created[0];
  if (given !== name) screen.name = screen.name.slice(2);  // "./-.256", the screen named beside it
  const dumped = await run("pixdump", screen.name, screen.bytes);
  return {
    program: "pixfit",
    result: { status: dumped.status, output: fitted.output + dumped.output, created: [screen, ...dumped.created] },
    screen: { name: screen.name, bytes: screen.bytes, whole: true },
  };
}

// Which program a file goes through, and what it made. A .256 name goes
// through pixdump. A .bmp name goes through pixmake, or through pixfit when
// pixmake refuses it, it begins as a picture does and pixfit makes a
// screen of it (a 24-bit bitmap, say). Any other file that begins as a
// picture does goes through pixfit, which says what it makes of it; so
// does one with a picture's name; any other through pixdump. Resolves to
// the program, its result, and the screen of a file that converted
// ({ name, bytes, whole }: whole where the file is a screen pixfit would
// take the palette of).
async function convertFile(file, options) {
  const name = file.name;
  const start = await readStart(file);
  const program = programFor(name);
  if (start === FILE_CHANGED) return { program, result: { status: 1, output: CHANGED_LINE, created: [] }, screen: null };
  const size = start === null ? 0 : file.size;
  const dumped = async (through) => {
    const result = await run(through, name, start, size);
    const screen = result.status === 0 ? { name, bytes: wholeScreen(start), whole: size === SCREEN_FILE_BYTES } : null;
    return { program: through, result, screen };
  };
  if (start === null) return program === "pixfit" ? fitPicture(name, null, options) : dumped(program);
  if (/\.256$/i.test(name)) return dumped("pixdump");
  const kind = pictureKind(start);
  if (program === "pixmake") {
    const made = await run("pixmake", name, start, size);
    if (made.status === 0) return { program, result: made, screen: { ...made.created[0], whole: true } };
    const refused = { program, result: made, screen: null };
    if (kind === null || (kind === "bmp" && bitmapCutShort(start, size))) return refused;
    const fitted = await fitPicture(name, pictureFor(file, kind, start), options);
    return fitted.result.status === 0 ? fitted : refused;
  }
  if (kind !== null) return fitPicture(name, pictureFor(file, kind, start), options);
  if (program === "pixfit") return fitPicture(name, noPicture(size), options);
  return dumped("pixdump");
}
