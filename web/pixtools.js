"use strict";
// The page around pixdump and pixmake, compiled to WebAssembly. Each file
// given to the page goes through the program its name calls for, in an
// instance of its own, with this script as the program's system: the page's
// side of the host layer in common/host_web.cpp. Nothing is fetched and no
// file leaves the page.
(function () {
  if (typeof WebAssembly !== "object") {
    document.getElementById("no-webassembly").hidden = false;
    return;
  }
  // The two programs, put here by web/assemble.cmake.
  const PROGRAMS = { pixdump: "@PIXDUMP_WASM@", pixmake: "@PIXMAKE_WASM@" };

  const WIDTH = 320;
  const HEIGHT = 200;
  const PIXEL_BYTES = WIDTH * HEIGHT;
  const PALETTE_BYTES = 768;
  const ENOENT = 2;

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
  async function run(program, name, bytes, size = bytes ? bytes.length : 0) {
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();
    const files = bytes ? [{ name, bytes, length: bytes.length, size, created: false }] : [];
    const args = [program, name].map((arg) => encoder.encode(arg + "\0"));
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

  // The screen file's pixels and palette; what a short file doesn't supply
  // is 0, as pixdump reads it.
  function screenOf(bytes) {
    const screen = new Uint8Array(PIXEL_BYTES + PALETTE_BYTES);
    screen.set(bytes.subarray(0, screen.length));
    return { pixels: screen.subarray(0, PIXEL_BYTES), palette: screen.subarray(PIXEL_BYTES) };
  }

  // A 6-bit colour value as the bitmaps pixdump writes have it.
  const eightBit = (value) => (value * 4) & 0xff;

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

  // The screen scaled by a whole factor, its palette as a 16 x 16 grid, and
  // a line that tells the pixel pointed at (or chosen with the arrow keys).
  function showScreen(screen) {
    const canvas = element("canvas", { width: WIDTH, height: HEIGHT, tabIndex: 0 });
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "The screen; point at it, or use the arrow keys, to read a pixel");
    const context = canvas.getContext("2d");
    const image = context.createImageData(WIDTH, HEIGHT);
    screen.pixels.forEach((index, i) => {
      for (let c = 0; c < 3; ++c) image.data[4 * i + c] = eightBit(screen.palette[3 * index + c]);
      image.data[4 * i + 3] = 255;
    });
    context.putImageData(image, 0, 0);

    const pixelLine = element("p", { className: "pixel", textContent: "Point at the screen to read a pixel." });
    pixelLine.setAttribute("aria-live", "polite");
    const scale = () => canvas.getBoundingClientRect().width / WIDTH;
    let cursor = { x: 0, y: 0 };
    const tell = (x, y) => {
      cursor = { x, y };
      const index = screen.pixels[WIDTH * y + x];
      pixelLine.textContent = `x ${x}, y ${y}: palette entry ${index}, colour ${colourText(screen.palette, index)}`;
    };
    canvas.addEventListener("mousemove", (event) => {
      const box = canvas.getBoundingClientRect();
      const x = Math.min(WIDTH - 1, Math.floor((event.clientX - box.left) / scale()));
      const y = Math.min(HEIGHT - 1, Math.floor((event.clientY - box.top) / scale()));
      if (x >= 0 && y >= 0) tell(x, y);
    });
    canvas.addEventListener("keydown", (event) => {
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      const move = moves[event.key];
      if (!move) return;
      event.preventDefault();
      tell(Math.max(0, Math.min(WIDTH - 1, cursor.x + move[0])), Math.max(0, Math.min(HEIGHT - 1, cursor.y + move[1])));
    });

    const grid = element("div", { className: "palette" });
    grid.setAttribute("role", "list");
    grid.setAttribute("aria-label", "The 256 palette entries");
    for (let index = 0; index < 256; ++index) {
      const swatch = element("span", { title: `${index}: ${colourText(screen.palette, index)}` });
      swatch.setAttribute("role", "listitem");
      swatch.setAttribute("aria-label", `Entry ${index}: ${colourText(screen.palette, index)}`);
      const [r, g, b] = [0, 1, 2].map((c) => eightBit(screen.palette[3 * index + c]));
      swatch.style.backgroundColor = `rgb(${r}, ${g}, ${b})`;
      grid.append(swatch);
    }

    // The largest whole factor that leaves room for the palette beside the
    // screen; on a narrow screen the palette goes below it.
    const fit = () => {
      const room = shown.clientWidth - grid.offsetWidth - 16;
      const factor = Math.max(1, Math.min(3, Math.floor(room / WIDTH)));
      canvas.style.width = `${WIDTH * factor}px`;
      canvas.style.height = `${HEIGHT * factor}px`;
    };
    window.addEventListener("resize", fit);
    const figure = element("figure", {}, [canvas, pixelLine]);
    const shown = element("div", { className: "screen" }, [figure, grid]);
    requestAnimationFrame(fit);
    return shown;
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

  async function convert(file) {
    const bytes = await readStart(file);
    const program = programFor(file.name);
    const result = await run(program, file.name, bytes, file.size);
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
      const screenFile = program === "pixdump" ? bytes : result.created[0].bytes;
      article.append(showScreen(screenOf(screenFile)));
    }
    for (const made of result.created) {
      const link = element("a", {
        className: "download",
        download: made.name,
        href: URL.createObjectURL(new Blob([made.bytes], { type: "application/octet-stream" })),
      }, ["Download ", element("bdi", { textContent: made.name })]);
      article.append(element("p", {}, [link]));
    }
    return article;
  }

  // The newest files first, those given together in their order. A file
  // that fails in a way no program would (the page's own fault) still gets
  // its result, saying so, and the others go on.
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
    document.getElementById("results").prepend(...articles);
    clear.hidden = false;
  }

  // Clearing the results lets the browser free the files they offered.
  const clear = document.getElementById("clear");
  clear.addEventListener("click", () => {
    const results = document.getElementById("results");
    for (const link of results.querySelectorAll("a.download")) URL.revokeObjectURL(link.href);
    results.replaceChildren();
    clear.hidden = true;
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
  window.pixtoolsReady = Promise.all([moduleOf("pixdump"), moduleOf("pixmake")]);
  window.pixtools = { run, convertAll };
})();
