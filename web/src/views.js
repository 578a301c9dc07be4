// What the page shows of a file: a row when it is given, filled in with
// the programs' lines, the screen and its palette, and the files to
// download once it is converted. A screen's view answers the pointer and
// the keyboard through the few functions at the end, which the page calls
// from listeners of its own on all the results at once: a view adds none.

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

// A name set apart from the page's own words, so that a right-to-left
// mark in it can't turn them around.
const isolated = (name) => element("bdi", { textContent: name });

function colourText(palette, index) {
  const six = [0, 1, 2].map((c) => palette[3 * index + c]);
  return `${six.join(" ")} (6-bit), ${six.map(eightBit).join(" ")} (8-bit)`;
}

// The palette as a grid of 16 x 16 cells of CELL pixels, GAP apart.
const GRID_SIDE = Math.sqrt(PALETTE_ENTRIES);
const CELL = 16;
const GAP = 1;
const GRID_PIXELS = GRID_SIDE * (CELL + GAP) - GAP;

const shadeOf = (view) => (view.asGame ? displayed : eightBit);

// The screen's pixels in the colours the view shows each 6-bit value in.
function paintScreen(view) {
  const shade = shadeOf(view);
  const { pixels, palette } = view;
  const context = view.canvas.getContext("2d");
  const image = context.createImageData(WIDTH, HEIGHT);
  for (let i = 0; i < PIXEL_BYTES; ++i) {
    const at = 3 * pixels[i];
    image.data[4 * i] = shade(palette[at]);
    image.data[4 * i + 1] = shade(palette[at + 1]);
    image.data[4 * i + 2] = shade(palette[at + 2]);
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
}

// The palette's grid in those colours, the chosen entry marked.
function paintGrid(view) {
  const shade = shadeOf(view);
  const context = view.grid.getContext("2d");
  const corner = (index) => [(index % GRID_SIDE) * (CELL + GAP), Math.floor(index / GRID_SIDE) * (CELL + GAP)];
  context.clearRect(0, 0, GRID_PIXELS, GRID_PIXELS);
  for (let index = 0; index < PALETTE_ENTRIES; ++index) {
    const [r, g, b] = [0, 1, 2].map((c) => shade(view.palette[3 * index + c]));
    context.fillStyle = `rgb(${r}, ${g}, ${b})`;
    context.fillRect(...corner(index), CELL, CELL);
  }
  const [x, y] = corner(view.chosen);
  context.strokeStyle = "#1457b8";
  context.lineWidth = 2;
  context.strokeRect(x + 1, y + 1, CELL - 2, CELL - 2);
}

// The screen, as large as a whole factor leaves room for beside its
// palette (the style sheet's), pixel-exact as the bitmap holds it or as
// the game shows it on a 4:3 monitor; its palette as a 16 x 16 grid; and
// lines that tell the pixel and the entry pointed at, or chosen with the
// arrow keys. Returns the view: its node and what it shows.
function screenView(bytes, name) {
  const canvas = element("canvas", { className: "view", width: WIDTH, height: HEIGHT, tabIndex: 0 });
  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", `The screen of ${name}; point at it, or use the arrow keys, to read a pixel`);
  const toggle = element("label", { className: "as-shown" }, [element("input", { type: "checkbox" }),
    " As the game shows it (4:3, colours at full scale)"]);
  toggle.title = "Each pixel 6/5 as tall as it is wide, each 6-bit value v at v × 255 / 63 of white, as the game's VGA shows it";
  const pixelLine = element("p", { className: "pixel", textContent: "Point at the screen to read a pixel." });
  pixelLine.setAttribute("aria-live", "polite");
  const grid = element("canvas", { className: "palette", width: GRID_PIXELS, height: GRID_PIXELS, tabIndex: 0 });
  grid.setAttribute("role", "img");
  grid.setAttribute("aria-label",
                    `The ${PALETTE_ENTRIES} palette entries of ${name}; point at one, or use the arrow keys, to read it`);
  const entryLine = element("p", { className: "entry", textContent: "Point at an entry to read it." });
  entryLine.setAttribute("aria-live", "polite");
  const node = element("div", { className: "screen" }, [
    element("figure", {}, [canvas, pixelLine, toggle]),
    element("div", { className: "entries" }, [grid, entryLine]),
  ]);
  const view = { node, canvas, grid, pixelLine, entryLine, pixels: bytes.subarray(0, PIXEL_BYTES),
                 palette: bytes.subarray(PIXEL_BYTES), asGame: false, cursor: { x: 0, y: 0 }, chosen: 0 };
  paintScreen(view);
  paintGrid(view);
  return view;
}

// A file's row as it is given: its name, waiting for its result.
function pendingRow(name) {
  const article = element("article", { className: "result" }, [
    element("h2", {}, [isolated(name)]),
    element("p", { className: "waiting", textContent: "Waiting to be converted." }),
  ]);
  article.dataset.file = name;
  article.tabIndex = -1;  // for the focus, from the summary or after "Convert again"
  article.setAttribute("aria-busy", "true");
  return article;
}

// A made file's download: its link, under the name it is saved as, alone
// or in the zip (`saved`: { name, why }, why null where that is the name
// the line shows), and a note where the two differ. `url` is the file's
// object URL.
function downloadLine(name, url, saved) {
  const link = element("a", { className: "download", download: saved.name, href: url }, ["Download ", isolated(name)]);
  const line = element("p", {}, [link]);
  if (saved.why) line.append(element("span", { className: "renamed" }, [
    "It is saved as ", isolated(saved.name), `, since ${saved.why}.`]));
  return line;
}

// The names a program's lines show: the file's and those of the files it
// made, and the file's as a line shows it, cut as the programs cut a name
// they name a file after: all before the arrow of a line that ends in the
// name of a file made ("astronau.png -> astronau.256").
function shownNames(output, name, made) {
  const shown = [name, ...made];
  for (const line of output.split("\n"))
    for (const to of made)
      if (line.endsWith(` -> ${to}`)) shown.push(line.slice(0, -` -> ${to}`.length));
  return shown;
}

// What a program printed, each of the names given set apart where a line
// shows it as a word of its own ("a.256 -> a.bmp"), so that a
// right-to-left name can't turn the arrow round.
function printedLines(output, names) {
  const longestFirst = [...new Set(names)].filter((name) => name !== "").sort((a, b) => b.length - a.length);
  const nodes = [];
  let plain = "";
  for (let at = 0; at < output.length;) {
    const wordStarts = at === 0 || /\s/.test(output[at - 1]);
    const name = wordStarts && longestFirst.find((one) => output.startsWith(one, at) &&
                                                          (at + one.length === output.length || /\s/.test(output[at + one.length])));
    if (name) {
      if (plain) nodes.push(plain);
      nodes.push(isolated(name));
      plain = "";
      at += name.length;
    } else {
      plain += output[at++];
    }
  }
  if (plain) nodes.push(plain);
  return nodes;
}

// The exit status of a program that could not obtain the memory it
// needed (common/frame.h), and what the page says beside its line.
const OUT_OF_MEMORY = @kOutOfMemory@;
const OUT_OF_MEMORY_NOTE = "The browser gave the program too little memory for this file. " +
  "Try a smaller picture, closing other tabs, or another browser.";

// A row's heading: the file's name and the program it went through, and
// "Refused: " before them where the program made nothing of it. A refused
// row is styled apart too.
function heading(article, name, through, refused) {
  article.classList.toggle("refused", refused);
  return element("h2", {}, [...(refused ? [element("span", { className: "verdict", textContent: "Refused: " })] : []),
                            isolated(name), ...(through ? [`, through ${through}`] : [])]);
}

// The row of a file converted: the program it went through, what the
// program printed, the screen's view of a file that converted, and the
// download lines given.
function filledRow(article, name, { program, status, output, made }, view, downloads) {
  const printed = element("pre", { className: "console" },
                          printedLines(output, shownNames(output, name, made.map((file) => file.name))));
  // A <pre> is no group of its own to the accessibility tree, which drops
  // a label on it: its role makes it one.
  printed.setAttribute("role", "group");
  printed.setAttribute("aria-label", `What ${program} printed`);
  const note = status === OUT_OF_MEMORY ? [element("p", { className: "notice", textContent: OUT_OF_MEMORY_NOTE })] : [];
  article.replaceChildren(heading(article, name, program, status !== 0), printed, ...note,
                          ...(view ? [view.node] : []), ...downloads);
}

// A row whose file failed in a way no program would (the page's own fault).
function failedRow(article, name, error) {
  article.replaceChildren(heading(article, name, null, true),
                          element("pre", { className: "console", textContent: `The page could not convert it: ${error}` }));
}

function tellPixel(view, x, y) {
  view.cursor = { x, y };
  const index = view.pixels[WIDTH * y + x];
  view.pixelLine.textContent = `x ${x}, y ${y}: palette entry ${index}, colour ${colourText(view.palette, index)}`;
}

function tellEntry(view, index) {
  view.chosen = index;
  view.entryLine.textContent = `Entry ${index}: ${colourText(view.palette, index)}`;
  paintGrid(view);
}

// The pointer over the screen or the grid, at the client's x and y.
function pointedAt(view, target, clientX, clientY) {
  const box = target.getBoundingClientRect();
  const across = (clientX - box.left) / box.width, down = (clientY - box.top) / box.height;
  if (across < 0 || down < 0 || across >= 1 || down >= 1) return;
  if (target === view.canvas) {
    tellPixel(view, Math.floor(across * WIDTH), Math.floor(down * HEIGHT));
  } else if (target === view.grid) {
    const column = Math.floor((across * GRID_PIXELS) / (CELL + GAP)), row = Math.floor((down * GRID_PIXELS) / (CELL + GAP));
    if (GRID_SIDE * row + column !== view.chosen) tellEntry(view, GRID_SIDE * row + column);
  }
}

// The screen or the grid given the focus: its reading starts where its
// cursor is, at (0, 0) or entry 0.
function focused(view, target) {
  if (target === view.canvas) tellPixel(view, view.cursor.x, view.cursor.y);
  if (target === view.grid) tellEntry(view, view.chosen);
}

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const clamp = (value, largest) => Math.max(0, Math.min(largest, value));

// An arrow key on the screen or the grid; true where it moved the cursor.
function keyed(view, target, key) {
  const move = ARROWS[key];
  if (!move) return false;
  if (target === view.canvas) {
    tellPixel(view, clamp(view.cursor.x + move[0], WIDTH - 1), clamp(view.cursor.y + move[1], HEIGHT - 1));
  } else if (target === view.grid) {
    const column = clamp((view.chosen % GRID_SIDE) + move[0], GRID_SIDE - 1);
    const row = clamp(Math.floor(view.chosen / GRID_SIDE) + move[1], GRID_SIDE - 1);
    tellEntry(view, GRID_SIDE * row + column);
  } else {
    return false;
  }
  return true;
}

// The view as the game shows it, or as the bitmap holds it.
function shownAsGame(view, asGame) {
  view.asGame = asGame;
  view.canvas.classList.toggle("monitor", asGame);
  paintScreen(view);
  paintGrid(view);
}
