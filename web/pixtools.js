"use strict";
// The page around pixdump, pixmake and pixfit, compiled to WebAssembly.
// Each file given to the page goes through the program its name or its
// content calls for, in an instance of its own, with this script as the
// program's system: the page's side of the host layer in
// common/host/host_web.cpp. Nothing is fetched and no file leaves the page.
(function () {
  if (typeof WebAssembly !== "object") {
    document.getElementById("no-webassembly").hidden = false;
    return;
  }
  // The three programs, put here by web/assemble.cmake.
  const PROGRAMS = { pixdump: "@PIXDUMP_WASM@", pixmake: "@PIXMAKE_WASM@", pixfit: "@PIXFIT_WASM@" };

  const WIDTH = 320;
  const HEIGHT = 200;
  const PIXEL_BYTES = WIDTH * HEIGHT;
  const PALETTE_BYTES = 768;
  const ENOENT = 2;
  const EBADF = 8;

  const compiled = {};
  function moduleOf(program) {
    if (!compiled[program]) {
      const text = atob(PROGRAMS[program]);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      compiled[program] = WebAssembly.compile(bytes);
    }
    return compiled[program];
  }

  // As on the command line: a .bmp name, in any case, goes through pixmake.
  function programFor(name) {
    return /\.bmp$/i.test(name) ? "pixmake" : "pixdump";
  }

  // pixfit's limits: a larger file is refused unread, and a picture past
  // either side, or with more pixels, before it is decoded.
  const LARGEST_PICTURE_FILE = 256 * 1024 * 1024;
  const LARGEST_SIDE = 16384;
  const LARGEST_PIXELS = 40000000;

  class ProcessEnd {
    constructor(status) {
      this.status = status;
    }
  }

  // What either program reads of a file: pixdump its first 64768 bytes,
  // pixmake up to 66000, and one more to tell a larger file by. The rest
  // of a file is never read; its size comes from the file itself.
  const READ_BYTES = 66001;

  // Runs `program` with the one argument `name`, the file of that name
  // holding `bytes` at its start and `size` bytes in all (null bytes for a
  // file that can't be read). Resolves to the exit status, what the program
  // wrote to standard output, and the files it created.
  function run(program, name, bytes, size = bytes ? bytes.length : 0) {
    return runWith(program, [name], bytes ? [{ name, bytes, size }] : []);
  }

  // The same with any arguments, and the files `given` ({ name, bytes,
  // size }) there for it to open.
  async function runWith(program, argv, given) {
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();
    const files = given.map(({ name, bytes, size }) => ({ name, bytes, length: bytes.length, size, created: false }));
    const args = [program, ...argv].map((arg) => encoder.encode(arg + "\0"));
    const output = [];
    let memory = null;
    const view = () => new Uint8Array(memory.buffer);
    const textAt = (at, length) => decoder.decode(view().slice(at >>> 0, (at >>> 0) + (length >>> 0)));
    const numbered = (fileName) => files.findIndex((file) => file.name === fileName);

    const wasi = {
      args_sizes_get(countAt, sizeAt) {
        const data = new DataView(memory.buffer);
        data.setUint32(countAt, args.length, true);
        data.setUint32(sizeAt, args.reduce((sum, arg) => sum + arg.length, 0), true);
        return 0;
      },
      args_get(pointersAt, textsAt) {
        const data = new DataView(memory.buffer);
        let at = textsAt;
        args.forEach((arg, i) => {
          data.setUint32(pointersAt + 4 * i, at, true);
          view().set(arg, at);
          at += arg.length;
        });
        return 0;
      },
      proc_exit(status) {
        throw new ProcessEnd(status);
      },
      // The C++ library's last words before it aborts (memory it could not
      // obtain, say) come through the C library's stdio: shown with the
      // program's own lines. No program opens a file of its own this way.
      fd_write(fd, iovsAt, count, writtenAt) {
        const data = new DataView(memory.buffer);
        let written = 0;
        for (let i = 0; i < count; ++i) {
          const at = data.getUint32(iovsAt + 8 * i, true), length = data.getUint32(iovsAt + 8 * i + 4, true);
          output.push(view().slice(at, at + length));
          written += length;
        }
        data.setUint32(writtenAt, written, true);
        return fd === 1 || fd === 2 ? 0 : EBADF;
      },
      fd_seek: () => EBADF,
      fd_close: () => EBADF,
    };
    const pixweb = {
      open(at, length) {
        const number = numbered(textAt(at, length));
        return number < 0 ? -ENOENT : number;
      },
      open_for_writing(at, length) {
        const fileName = textAt(at, length);
        let number = numbered(fileName);
        if (number < 0) {
          number = files.length;
          files.push({ name: fileName, bytes: new Uint8Array(0), length: 0, size: 0, created: true });
        }
        files[number].created = true;
        return number;
      },
      size(number) {
        return files[number].size;
      },
      truncate(number) {
        files[number].length = 0;
        files[number].size = 0;
      },
      read(number, offset, into, count) {
        const file = files[number];
        const start = offset >>> 0;
        const taken = Math.max(0, Math.min(count >>> 0, file.length - start));
        view().set(file.bytes.subarray(start, start + taken), into >>> 0);
        return taken;
      },
      write(number, offset, from, count) {
        const file = files[number];
        const start = offset >>> 0;
        const end = start + (count >>> 0);
        if (end > file.bytes.length) {
          const grown = new Uint8Array(Math.max(end, 2 * file.bytes.length));
          grown.set(file.bytes.subarray(0, file.length));
          file.bytes = grown;
        }
        file.bytes.fill(0, file.length, start);
        file.bytes.set(view().subarray(from >>> 0, (from >>> 0) + (count >>> 0)), start);
        file.length = Math.max(file.length, end);
        file.size = file.length;
        return 0;
      },
      output(at, length) {
        output.push(view().slice(at >>> 0, (at >>> 0) + (length >>> 0)));
      },
    };

    const instance = new WebAssembly.Instance(await moduleOf(program), { wasi_snapshot_preview1: wasi, pixweb });
    memory = instance.exports.memory;
    let status = 0;
    try {
      instance.exports._start();
    } catch (end) {
      if (!(end instanceof ProcessEnd)) throw end;
      status = end.status;
    }
    const printed = new Uint8Array(output.reduce((sum, piece) => sum + piece.length, 0));
    output.reduce((at, piece) => (printed.set(piece, at), at + piece.length), 0);
    return {
      status,
      output: decoder.decode(printed),
      created: files.filter((file) => file.created).map((file) => ({ name: file.name, bytes: file.bytes.slice(0, file.length) })),
    };
  }

  // A screen file as pixdump reads it: its 64768 bytes, what a short file
  // doesn't supply as 0.
  function wholeScreen(bytes) {
    const screen = new Uint8Array(PIXEL_BYTES + PALETTE_BYTES);
    screen.set(bytes.subarray(0, screen.length));
    return screen;
  }

  // The screen file's pixels and palette.
  function screenOf(bytes) {
    const screen = wholeScreen(bytes);
    return { pixels: screen.subarray(0, PIXEL_BYTES), palette: screen.subarray(PIXEL_BYTES) };
  }

  // A 6-bit colour value as the bitmaps pixdump writes have it, and as the
  // game's VGA DAC shows it: full scale, v * 255 / 63 of white.
  const eightBit = (value) => (value * 4) & 0xff;
  const displayed = (value) => Math.round(((value & 63) * 255) / 63);

  function element(tag, properties, children) {
    const made = document.createElement(tag);
    Object.assign(made, properties || {});
    for (const child of children || []) made.append(child);
    return made;
  }

  function colourText(palette, index) {
    const six = [0, 1, 2].map((c) => palette[3 * index + c]);
    return `${six.join(" ")} (6-bit), ${six.map(eightBit).join(" ")} (8-bit)`;
  }

  // The screen's pixels in the colours `shade` gives each 6-bit value.
  function paint(canvas, screen, shade) {
    const context = canvas.getContext("2d");
    const image = context.createImageData(WIDTH, HEIGHT);
    screen.pixels.forEach((index, i) => {
      for (let c = 0; c < 3; ++c) image.data[4 * i + c] = shade(screen.palette[3 * index + c]);
      image.data[4 * i + 3] = 255;
    });
    context.putImageData(image, 0, 0);
  }

  // The screen scaled by a whole factor (or shrunk to a narrow window),
  // pixel-exact as the bitmap holds it or as the game shows it on a 4:3
  // monitor; its palette as a 16 x 16 grid; and lines that tell the pixel
  // and the entry pointed at, or chosen with the arrow keys.
  function showScreen(screen) {
    const canvas = element("canvas", { width: WIDTH, height: HEIGHT, tabIndex: 0 });
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "The screen; point at it, or use the arrow keys, to read a pixel");
    const asShown = element("input", { type: "checkbox" });
    const toggle = element("label", { className: "as-shown" }, [asShown,
      " As the game shows it (4:3, colours at full scale)"]);
    toggle.title = "Each pixel 6/5 as tall as it is wide, each 6-bit value v at v × 255 / 63 of white, as the game's VGA shows it";
    const draw = () => {
      paint(canvas, screen, asShown.checked ? displayed : eightBit);
      canvas.classList.toggle("monitor", asShown.checked);
    };
    asShown.addEventListener("change", () => {
      draw();
      fit();
    });
    draw();

    const pixelLine = element("p", { className: "pixel", textContent: "Point at the screen to read a pixel." });
    pixelLine.setAttribute("aria-live", "polite");
    let cursor = { x: 0, y: 0 };
    const tell = (x, y) => {
      cursor = { x, y };
      const index = screen.pixels[WIDTH * y + x];
      pixelLine.textContent = `x ${x}, y ${y}: palette entry ${index}, colour ${colourText(screen.palette, index)}`;
    };
    canvas.addEventListener("mousemove", (event) => {
      const box = canvas.getBoundingClientRect();
      const x = Math.min(WIDTH - 1, Math.floor(((event.clientX - box.left) * WIDTH) / box.width));
      const y = Math.min(HEIGHT - 1, Math.floor(((event.clientY - box.top) * HEIGHT) / box.height));
      if (x >= 0 && y >= 0) tell(x, y);
    });
    // The keyboard's reading starts where its cursor is, at (0, 0).
    canvas.addEventListener("focus", () => tell(cursor.x, cursor.y));
    canvas.addEventListener("keydown", (event) => {
      const move = ARROWS[event.key];
      if (!move) return;
      event.preventDefault();
      tell(Math.max(0, Math.min(WIDTH - 1, cursor.x + move[0])), Math.max(0, Math.min(HEIGHT - 1, cursor.y + move[1])));
    });

    const grid = element("div", { className: "palette", tabIndex: 0 });
    grid.setAttribute("role", "group");
    grid.setAttribute("aria-label", "The 256 palette entries; point at one, or use the arrow keys, to read it");
    const entryLine = element("p", { className: "entry", textContent: "Point at an entry to read it." });
    entryLine.setAttribute("aria-live", "polite");
    let chosen = 0;
    const swatches = [];
    const tellEntry = (index) => {
      swatches[chosen].classList.remove("chosen");
      chosen = index;
      swatches[chosen].classList.add("chosen");
      entryLine.textContent = `Entry ${index}: ${colourText(screen.palette, index)}`;
    };
    for (let index = 0; index < 256; ++index) {
      const swatch = element("span", { title: `${index}: ${colourText(screen.palette, index)}` });
      const [r, g, b] = [0, 1, 2].map((c) => eightBit(screen.palette[3 * index + c]));
      swatch.style.backgroundColor = `rgb(${r}, ${g}, ${b})`;
      swatch.addEventListener("mousemove", () => tellEntry(index));
      swatches.push(swatch);
      grid.append(swatch);
    }
    grid.addEventListener("focus", () => tellEntry(chosen));
    grid.addEventListener("keydown", (event) => {
      const move = ARROWS[event.key];
      if (!move) return;
      event.preventDefault();
      const column = Math.max(0, Math.min(15, (chosen % 16) + move[0]));
      const row = Math.max(0, Math.min(15, Math.floor(chosen / 16) + move[1]));
      tellEntry(16 * row + column);
    });

    // The largest whole factor that leaves room for the palette beside the
    // screen; on a narrow screen the palette goes below it, and in a window
    // narrower than the screen the screen shrinks to fit.
    const fit = () => {
      const room = shown.clientWidth - grid.offsetWidth - 16;
      const factor = Math.max(1, Math.min(3, Math.floor(room / WIDTH)));
      canvas.style.width = `${WIDTH * factor}px`;
      figure.style.width = `${WIDTH * factor}px`;
    };
    window.addEventListener("resize", fit);
    const figure = element("figure", {}, [canvas, pixelLine, toggle]);
    const entries = element("div", { className: "entries" }, [grid, entryLine]);
    const shown = element("div", { className: "screen" }, [figure, entries]);
    requestAnimationFrame(fit);
    return shown;
  }

  const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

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

  // A picture the browser opens, as pixfit's page decoder takes it: "PIXRGB"
  // 0 0, the width and the height (32-bit, little-endian), and the pixels,
  // three bytes each, laid over black as pixfit lays them. Decoded without
  // colour-space conversion or premultiplied alpha, so that a PNG gives the
  // very bytes it gives pixfit. A picture past pixfit's limits is its header
  // alone, which pixfit refuses as too large; null for a file the browser
  // can't open as a picture.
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
      context.drawImage(bitmap, 0, 0);
      const rgba = context.getImageData(0, 0, width, height).data;
      for (let i = 0, at = 16; i < width * height; ++i, at += 3) {
        const alpha = rgba[4 * i + 3];
        for (let c = 0; c < 3; ++c)
          container[at + c] = alpha === 255 ? rgba[4 * i + c] : Math.floor((rgba[4 * i + c] * alpha + 127) / 255);
      }
    }
    bitmap.close();
    return container;
  }

  // What pixfit is told: the options chosen on the page, and the palette
  // of a screen or bitmap already converted here, if one is chosen.
  const fitChoice = document.getElementById("fit");
  const ditherChoice = document.getElementById("dither");
  const paletteChoice = document.getElementById("palette-of");
  const palettes = new Map();  // a choice's value: { name, bytes }

  // Offered as the screen file pixfit reads a palette from, whole.
  function offerPalette(name, bytes) {
    const value = String(palettes.size + 1);
    palettes.set(value, { name, bytes: wholeScreen(bytes) });
    paletteChoice.append(element("option", { value, textContent: name }));
  }

  // A picture through pixfit, with the page's options; then its screen
  // through pixdump, for the bitmap of it.
  async function fitPicture(file, container) {
    const argv = [`--fit=${fitChoice.value}`, `--dither=${ditherChoice.value}`];
    const files = [{ name: file.name, bytes: container || new Uint8Array(0), size: container ? container.length : file.size }];
    const source = palettes.get(paletteChoice.value);
    if (source) {
      argv.push(`--palette=${source.name}`);
      files.push({ name: source.name, bytes: source.bytes, size: source.bytes.length });
    }
    argv.push("--", file.name);
    const fitted = await runWith("pixfit", argv, files);
    if (fitted.status !== 0) return { program: "pixfit", result: fitted };
    const screen = fitted.created[0];
    const dumped = await run("pixdump", screen.name, screen.bytes);
    return {
      program: "pixfit",
      result: {
        status: dumped.status,
        output: fitted.output + dumped.output,
        created: [screen, ...dumped.created],
      },
      screen: screen.bytes,
    };
  }

  // The signatures of the pictures the browser may open, for a file too
  // large to be read: it is pixfit's, to be refused by its size.
  function looksLikePicture(start) {
    const begins = (...bytes) => bytes.every((byte, i) => start[i] === byte);
    const ascii = (at, text) => [...text].every((letter, i) => start[at + i] === letter.charCodeAt(0));
    return begins(0x89, 0x50, 0x4e, 0x47) || begins(0xff, 0xd8, 0xff) || ascii(0, "GIF8") ||
           (ascii(0, "RIFF") && ascii(8, "WEBP")) || ascii(4, "ftypavif") || ascii(0, "BM");
  }

  // Which program a file goes through, and what it made: a .bmp name
  // through pixmake, or through pixfit when pixmake refuses it and the
  // browser opens it as a picture (a 24-bit bitmap, say); a .256 name
  // through pixdump; any other file through pixfit if it is a picture the
  // browser opens, and through pixdump if not.
  async function convertFile(file) {
    const start = await readStart(file);
    const program = programFor(file.name);
    if (start === null || /\.256$/i.test(file.name)) {
      return { program, result: await run(program, file.name, start, file.size), screen: start };
    }
    if (program === "pixmake") {
      const made = await run("pixmake", file.name, start, file.size);
      if (made.status === 0 || !bitmapIsWhole(start, file.size)) return { program, result: made };
      const container = await pictureOf(file);
      return container ? fitPicture(file, container) : { program, result: made };
    }
    if (file.size > LARGEST_PICTURE_FILE && looksLikePicture(start)) return fitPicture(file, null);
    const container = file.size <= LARGEST_PICTURE_FILE ? await pictureOf(file) : null;
    if (container) return fitPicture(file, container);
    return { program, result: await run(program, file.name, start, file.size), screen: start };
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

  // A name that the browser will save under another: one that begins with
  // a dot, or holds a character that file names can't (on some systems).
  function renamedBy(name) {
    if (name.startsWith(".")) return "it begins with a dot";
    if (/[:\\"'*?<>|]/.test(name)) return "it holds a character that some systems keep out of file names";
    if (/[\u0000-\u001f\u007f]/.test(name)) return "it holds a control character";
    return null;
  }

  async function convert(file) {
    const { program, result, screen } = await convertFile(file);
    // A name is set apart from the page's own words (<bdi>), so that a
    // right-to-left mark in it can't turn them around.
    const article = element("article", { className: "result" }, [
      element("h2", {}, [element("bdi", { textContent: file.name }), `, through ${program}`]),
      element("pre", { className: "console", textContent: result.output }),
    ]);
    article.dataset.file = file.name;
    article.dataset.status = result.status;
    article.querySelector(".console").setAttribute("aria-label", `What ${program} printed`);
    if (result.status === 0) {
      const screenFile = program === "pixmake" ? result.created[0].bytes : screen;
      article.append(showScreen(screenOf(screenFile)));
      const screenName = program === "pixdump" ? file.name : result.created[0].name;
      offerPalette(screenName, screenFile);
    }
    for (const made of result.created) {
      const link = element("a", {
        className: "download",
        download: made.name,
        href: URL.createObjectURL(new Blob([made.bytes], { type: "application/octet-stream" })),
      }, ["Download ", element("bdi", { textContent: made.name })]);
      link.madeBytes = made.bytes;
      const line = element("p", {}, [link]);
      const why = renamedBy(made.name);
      if (why) line.append(element("span", { className: "renamed", textContent:
        ` Your browser may save this file under another name than the line shows: ${why}.` }));
      article.append(line);
    }
    return article;
  }

  // The results in the order the files were given, each batch after the
  // one before. A file that fails in a way no program would (the page's
  // own fault) still gets its result, saying so, and the others go on.
  async function convertAll(fileList) {
    const articles = [];
    for (const file of Array.from(fileList)) {
      try {
        articles.push(await convert(file));
      } catch (error) {
        const article = element("article", { className: "result" }, [
          element("h2", {}, [element("bdi", { textContent: file.name })]),
          element("pre", { className: "console", textContent: `The page could not convert it: ${error}` }),
        ]);
        article.dataset.file = file.name;
        articles.push(article);
      }
    }
    document.getElementById("results").append(...articles);
    clear.hidden = false;
    everything.hidden = document.querySelectorAll("#results a.download").length < 2;
  }

  // ---- Every file offered, as one zip (stored, not compressed) ----------

  const CRC_TABLE = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let crc = 0xffffffff;
    for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // Each file's local header and bytes, then the central directory and
  // its end; names in UTF-8 (flag bit 11). A name offered twice is given
  // a number before its extension, since a zip can hold one file of a name.
  function zipOf(files) {
    const encoder = new TextEncoder();
    const taken = new Set();
    const parts = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
      let name = file.name;
      for (let n = 2; taken.has(name); ++n) name = file.name.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
      taken.add(name);
      const nameBytes = encoder.encode(name);
      const crc = crc32(file.bytes);
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, 0x0800, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, file.bytes.length, true);
      local.setUint32(22, file.bytes.length, true);
      local.setUint16(26, nameBytes.length, true);
      const entry = new DataView(new ArrayBuffer(46));
      entry.setUint32(0, 0x02014b50, true);
      entry.setUint16(4, 20, true);
      entry.setUint16(6, 20, true);
      entry.setUint16(8, 0x0800, true);
      entry.setUint32(16, crc, true);
      entry.setUint32(20, file.bytes.length, true);
      entry.setUint32(24, file.bytes.length, true);
      entry.setUint16(28, nameBytes.length, true);
      entry.setUint32(42, offset, true);
      parts.push(new Uint8Array(local.buffer), nameBytes, file.bytes);
      central.push(new Uint8Array(entry.buffer), nameBytes);
      offset += 30 + nameBytes.length + file.bytes.length;
    }
    const size = central.reduce((sum, part) => sum + part.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, new Uint8Array(end.buffer)], { type: "application/zip" });
  }

  const everything = document.getElementById("download-all");
  let zipUrl = null;
  everything.addEventListener("click", () => {
    const links = Array.from(document.querySelectorAll("#results a.download"));
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = URL.createObjectURL(zipOf(links.map((link) => ({ name: link.download, bytes: link.madeBytes }))));
    const link = element("a", { href: zipUrl, download: "screens.zip" });
    link.click();
  });

  // Clearing the results lets the browser free the files they offered.
  const clear = document.getElementById("clear");
  clear.addEventListener("click", () => {
    const results = document.getElementById("results");
    for (const link of results.querySelectorAll("a.download")) URL.revokeObjectURL(link.href);
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    results.replaceChildren();
    clear.hidden = true;
    everything.hidden = true;
    palettes.clear();
    paletteChoice.replaceChildren(paletteChoice.options[0]);
  });

  const input = document.getElementById("files");
  input.addEventListener("change", () => {
    convertAll(input.files).then(() => (input.value = ""));
  });
  const drop = document.getElementById("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    convertAll(event.dataTransfer.files);
  });
  // For scripts that drive the page (its tests and the benchmark).
  window.pixtoolsReady = Promise.all([moduleOf("pixdump"), moduleOf("pixmake"), moduleOf("pixfit")]);
  window.pixtools = { run, runWith, convertFile, convertAll };
})();
