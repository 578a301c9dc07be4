// What the page shows of a result: the programs' lines, the screen and its
// palette, and the files to download.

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

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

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
  grid.setAttribute("aria-label", `The ${PALETTE_ENTRIES} palette entries; point at one, or use the arrow keys, to read it`);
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
  for (let index = 0; index < PALETTE_ENTRIES; ++index) {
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

  const figure = element("figure", {}, [canvas, pixelLine, toggle]);
  const entries = element("div", { className: "entries" }, [grid, entryLine]);
  const shown = element("div", { className: "screen" }, [figure, entries]);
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
  asShown.addEventListener("change", () => {
    draw();
    fit();
  });
  requestAnimationFrame(fit);
  return shown;
}

// A name that the browser will save under another: one that begins with
// a dot, or holds a character that file names can't (on some systems).
function renamedBy(name) {
  if (name.startsWith(".")) return "it begins with a dot";
  if (/[:\\"'*?<>|]/.test(name)) return "it holds a character that some systems keep out of file names";
  if (/[\u0000-\u001f\u007f]/.test(name)) return "it holds a control character";
  return null;
}

// A file's result: its name and the program it went through, what the
// program printed, the screen of a file that converted, and the files made.
function resultView(name, { program, result, screen }) {
  // A name is set apart from the page's own words (<bdi>), so that a
  // right-to-left mark in it can't turn them around.
  const article = element("article", { className: "result" }, [
    element("h2", {}, [element("bdi", { textContent: name }), `, through ${program}`]),
    element("pre", { className: "console", textContent: result.output }),
  ]);
  article.dataset.file = name;
  article.dataset.status = result.status;
  article.querySelector(".console").setAttribute("aria-label", `What ${program} printed`);
  if (screen) article.append(showScreen(screenOf(screen.bytes)));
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

// A file that failed in a way no program would (the page's own fault).
function failureView(name, error) {
  const article = element("article", { className: "result" }, [
    element("h2", {}, [element("bdi", { textContent: name })]),
    element("pre", { className: "console", textContent: `The page could not convert it: ${error}` }),
  ]);
  article.dataset.file = name;
  return article;
}
