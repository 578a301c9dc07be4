// The page itself: the files given, each a row in the order given, across
// every batch; the options for pixfit and the palettes it may take; the
// count of files left; the buttons. The programs run in a pool of workers
// (pool.js), from the worker's scripts (pixtoolsWorker, before these);
// this thread only shows what they made. The last of the page's scripts,
// which web/assemble.cmake joins into one function: a browser without
// WebAssembly ends it here.
if (typeof WebAssembly !== "object") {
  document.getElementById("no-webassembly").hidden = false;
  return;
}

const fitChoice = document.getElementById("fit");
const ditherChoice = document.getElementById("dither");
const paletteChoice = document.getElementById("palette-of");
const results = document.getElementById("results");
const progress = document.getElementById("progress");
const progressBar = progress.querySelector("progress");
const progressLine = progress.querySelector("span");
const summary = document.getElementById("summary");
const again = document.getElementById("convert-again");
const everything = document.getElementById("download-all");
const clear = document.getElementById("clear");
const input = document.getElementById("files");
const drop = document.getElementById("drop");

// Each row by its number: { number, file, article,
// waiting (jobs sent for it and not answered), options (those it was last
// sent with), program, view (its screen's), screen ({ name, bytes, whole }
// of a file that converted), downloads ([{ name, blob, size, crc, url,
// made }]), palette (its entry in "the palette of", if any) }.
const rows = new Map();
let rowsMade = 0;
// The jobs sent and not yet shown, by number: the row each is for; their
// numbers in the order sent; and the answers that came before an earlier
// job's, each held until that one is shown, so that the rows fill in the
// order given. And the runs asked by a script that drives the page, by
// number: what takes each one's result.
const jobs = new Map();
const order = [];
const early = new Map();
const runs = new Map();
let jobsSent = 0;
// The batch: the files sent since the workers were last idle, how many of
// them converted and how many were refused, and the row of the first
// refused; and what waits for it to end.
const newBatch = () => ({ size: 0, converted: 0, refused: 0, firstRefused: null });
let batch = newBatch();
let idle = [];

let workersReady = null;

// What pixfit is told: the options chosen on the page, and the palette of
// a screen or bitmap already converted here, if one is chosen.
function chosenOptions() {
  const source = rows.get(Number(paletteChoice.value));
  return { fit: fitChoice.value, dither: ditherChoice.value, palette: source ? source.screen.bytes : null };
}

const sameOptions = (a, b) => a.fit === b.fit && a.dither === b.dither && a.palette === b.palette;
const currentOptions = () => ({ fit: fitChoice.value, dither: ditherChoice.value, palette: paletteChoice.value });

const fileCount = (count) => (count === 1 ? "1 file" : `${count} files`);

// What became of the batch: "3 files: 1 converted, 2 refused", the
// refused a link to the first of them. Written once, as the batch ends,
// so that a screen reader reads it out once.
function summarise() {
  const { size, converted, refused, firstRefused } = batch;
  const parts = [];
  if (converted > 0) parts.push(`${converted} converted`);
  if (refused > 0) {
    const link = element("a", { href: `#row-${firstRefused}`, textContent: `${refused} refused` });
    parts.push(parts.length ? ", " : "", link);
  }
  summary.replaceChildren(`${fileCount(size)}: `, ...parts);
}

function showProgress() {
  const left = jobs.size;
  results.setAttribute("aria-busy", String(left > 0));
  if (left === 0) {
    progressBar.max = progressBar.value = 1;
    progress.hidden = true;
    if (batch.size > 0) summarise();
    batch = newBatch();
    if (zipWanted) {
      zipWaits(0);
      offerZip();
    }
    for (const resolve of idle.splice(0)) resolve();
    return;
  }
  progress.hidden = false;
  if (zipWanted) zipWaits(left);
  progressBar.max = batch.size;
  progressBar.value = batch.size - left;
  const done = batch.converted + batch.refused;
  progressLine.textContent = done === 0 ? `${fileCount(left)} left`
    : `${fileCount(left)} left; ${batch.converted} converted, ${batch.refused} refused so far`;
}

// The row's file to the workers, with the options chosen now.
function convert(row) {
  const job = ++jobsSent;
  jobs.set(job, row);
  order.push(job);
  ++row.waiting;
  if (batch.size++ === 0) summary.replaceChildren();
  row.options = currentOptions();
  row.article.setAttribute("aria-busy", "true");
  post({ job, file: row.file, options: chosenOptions() });
  showProgress();
}

// Each file a row at once, in the order given, after every row before it.
function give(files) {
  for (const file of Array.from(files)) {
    const row = { number: ++rowsMade, file, article: pendingRow(file.name), waiting: 0,
                  options: null, program: null, view: null, screen: null, downloads: [], palette: null };
    row.article.dataset.row = row.number;
    row.article.id = `row-${row.number}`;
    rows.set(row.number, row);
    results.append(row.article);
    convert(row);
  }
  clear.hidden = false;
}

// The options differ from those some picture was converted with: the
// button that converts them again shows.
function offerAgain() {
  const current = currentOptions();
  again.hidden = ![...rows.values()].some((row) => row.program === "pixfit" && !sameOptions(row.options, current));
}

// A name as "the palette of" lists it: cut in the middle where it is long
// (the whole of it in the option's title), set apart between U+2068 and
// U+2069 (an option holds no <bdi>), and numbered where an earlier entry
// has the same.
const PALETTE_NAME_LETTERS = 40;
function paletteLabel(name) {
  const letters = [...name];
  const cut = letters.length <= PALETTE_NAME_LETTERS ? name
    : `${letters.slice(0, PALETTE_NAME_LETTERS - 13).join("")}…${letters.slice(-12).join("")}`;
  const shown = `\u2068${cut}\u2069`;
  const alike = [...paletteChoice.options].filter((option) => option.dataset.name === name).length;
  return alike ? `${shown} (${alike + 1})` : shown;
}

// A row whose screen pixfit may take the palette of is offered in "the
// palette of"; one that no longer converts leaves it.
function offerPalette(row) {
  if (row.screen && row.screen.whole) {
    if (!row.palette) {
      row.palette = element("option", { value: String(row.number), textContent: paletteLabel(row.screen.name), title: row.screen.name });
      row.palette.dataset.name = row.screen.name;
      paletteChoice.append(row.palette);
    }
  } else if (row.palette) {
    row.palette.remove();
    row.palette = null;
  }
}

function releaseDownloads(row) {
  for (const download of row.downloads) URL.revokeObjectURL(download.url);
  row.downloads = [];
}

function filled(row, converted) {
  releaseDownloads(row);
  const made = new Date();
  row.downloads = converted.made.map(({ name, bytes, crc }) => {
    const blob = new Blob([bytes], { type: "application/octet-stream" });
    return { name, blob, size: bytes.length, crc, url: URL.createObjectURL(blob), made };
  });
  row.program = converted.program;
  row.screen = converted.status === 0 ? converted.screen : null;
  row.view = row.screen ? screenView(row.screen.bytes, row.file.name) : null;
  const lines = row.downloads.map(({ name, url }) => downloadLine(name, url, savedName(name)));
  filledRow(row.article, row.file.name, converted, row.view, lines);
  row.article.dataset.status = converted.status;
  offerPalette(row);
}

// A worker's answer: a run's to what asked for it; a file's shown in the
// order sent, once every answer before it is.
function answered(answer) {
  if (answer.ran) {
    runs.get(answer.job)(answer.ran);
    runs.delete(answer.job);
    return;
  }
  early.set(answer.job, answer);
  while (order.length > 0 && early.has(order[0])) {
    const job = order.shift();
    shown(early.get(job));
    early.delete(job);
  }
  everything.hidden = [...rows.values()].reduce((sum, one) => sum + one.downloads.length, 0) < 2;
  offerAgain();
  showProgress();
}

// An answer's row filled in.
function shown({ job, converted, failed }) {
  const row = jobs.get(job);
  jobs.delete(job);
  --row.waiting;
  if (converted) filled(row, converted);
  else failedRow(row.article, row.file.name, failed);
  if (converted && converted.status === 0) {
    ++batch.converted;
  } else if (batch.refused++ === 0 || batch.firstRefused > row.number) {
    batch.firstRefused = row.number;
  }
  if (row.waiting === 0) row.article.removeAttribute("aria-busy");
  if (row === focusOnAnswer && row.waiting === 0) {
    focusOnAnswer = null;
    row.article.focus();
  }
}

// The workers started; where they can't start, the page says why.
function startWorkers() {
  workersReady = startPool();
  workersReady.catch((error) => {
    progress.hidden = false;
    progressLine.textContent = `The page could not start its programs: ${error.message}`;
  });
}

// Every picture converted again, with the options chosen now; the focus,
// on the button that then hides, goes to the first of them once it is
// done.
let focusOnAnswer = null;
again.addEventListener("click", () => {
  const pictures = [...rows.values()].filter((row) => row.program === "pixfit");
  for (const row of pictures) convert(row);
  focusOnAnswer = pictures[0] || null;
  again.hidden = true;
});
for (const choice of [fitChoice, ditherChoice, paletteChoice]) choice.addEventListener("change", offerAgain);

// The zip of every file offered. Asked for during a batch, it waits for
// the batch to end, its button saying how many files are left, so that it
// never holds only some of them.
let zipUrl = null;
let zipWanted = false;
const ZIP_LABEL = everything.textContent;
function offerZip() {
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = URL.createObjectURL(zipOf([...rows.values()].flatMap((row) => row.downloads)));
  element("a", { href: zipUrl, download: "screens.zip" }).click();
}
function zipWaits(left) {
  zipWanted = left > 0;
  everything.textContent = zipWanted ? `${ZIP_LABEL}: waiting for the ${fileCount(left)} left` : ZIP_LABEL;
}
everything.addEventListener("click", () => {
  if (jobs.size > 0) zipWaits(jobs.size);
  else offerZip();
});

// Clearing the results lets go of all they held: their nodes, the files
// they offered, the palettes, and the files still waiting, whose workers are
// ended and new ones started.
clear.addEventListener("click", () => {
  for (const row of rows.values()) releaseDownloads(row);
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = null;
  rows.clear();
  results.replaceChildren();
  paletteChoice.replaceChildren(paletteChoice.options[0]);
  if (jobs.size > 0 || runs.size > 0) {
    stopPool();
    jobs.clear();
    order.length = 0;
    early.clear();
    runs.clear();
    startWorkers();
  }
  batch = newBatch();
  zipWaits(0);
  summary.replaceChildren();
  for (const resolve of idle.splice(0)) resolve();
  results.setAttribute("aria-busy", "false");
  focusOnAnswer = null;
  progress.hidden = clear.hidden = everything.hidden = again.hidden = true;
  input.focus();  // the button pressed is hidden now
});

input.addEventListener("change", () => {
  give(input.files);
  input.value = "";
});
drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  give(event.dataTransfer.files);
});

// The screens' views answer the pointer and the keyboard through these,
// for every result at once.
const viewAt = (target) => rows.get(Number(target.closest(".result")?.dataset.row))?.view;
results.addEventListener("mousemove", (event) => {
  const view = viewAt(event.target);
  if (view) pointedAt(view, event.target, event.clientX, event.clientY);
});
results.addEventListener("focusin", (event) => {
  const view = viewAt(event.target);
  if (view) focused(view, event.target);
});
results.addEventListener("keydown", (event) => {
  const view = viewAt(event.target);
  if (view && keyed(view, event.target, event.key)) event.preventDefault();
});
results.addEventListener("change", (event) => {
  const view = viewAt(event.target);
  if (view && event.target.matches(".as-shown input")) shownAsGame(view, event.target.checked);
});

startWorkers();

// For scripts that drive the page (its tests and the benchmark): files
// given as by the file input, resolving once all are converted; runs of
// a program on files ({ name, bytes, size }) in a worker; and the name a
// file is saved under (`taken`: the names, in lower case, already in the
// zip, or none for a single download).
function runWith(program, argv, files) {
  const job = ++jobsSent;
  post({ job, run: { program, argv, files } });
  return new Promise((resolve) => runs.set(job, resolve));
}
window.pixtoolsReady = workersReady;
window.pixtools = {
  convertAll: (files) => {
    give(files);
    return new Promise((resolve) => idle.push(resolve));
  },
  runWith,
  run: (program, name, bytes) => runWith(program, [name], [{ name, bytes, size: bytes.length }]),
  savedName: (name, taken) => savedName(name, taken ? new Set(taken) : null),
};
