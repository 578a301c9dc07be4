// The page itself: the files given, the options for pixfit, the results in
// order, and the buttons. The last of the scripts that web/assemble.cmake
// joins into one function: a browser without WebAssembly ends it here.
if (typeof WebAssembly !== "object") {
  document.getElementById("no-webassembly").hidden = false;
  return;
}

const fitChoice = document.getElementById("fit");
const ditherChoice = document.getElementById("dither");
const paletteChoice = document.getElementById("palette-of");
const results = document.getElementById("results");
const everything = document.getElementById("download-all");
const clear = document.getElementById("clear");
const input = document.getElementById("files");
const drop = document.getElementById("drop");

// The screens and bitmaps already converted here whose palette pixfit may
// take, by their choice's value: { name, bytes }.
const palettes = new Map();

// Offered as the screen file pixfit reads a palette from, whole.
function offerPalette(name, bytes) {
  const value = String(palettes.size + 1);
  palettes.set(value, { name, bytes: wholeScreen(bytes) });
  paletteChoice.append(element("option", { value, textContent: name }));
}

// What pixfit is told: the options chosen on the page, and the palette of
// a screen or bitmap already converted here, if one is chosen.
function chosenOptions() {
  return { fit: fitChoice.value, dither: ditherChoice.value, palette: palettes.get(paletteChoice.value) || null };
}

// The results in the order the files were given, each batch after the
// one before. A file that fails in a way no program would (the page's
// own fault) still gets its result, saying so, and the others go on.
async function convertAll(fileList) {
  const articles = [];
  for (const file of Array.from(fileList)) {
    try {
      const converted = await convertFile(file, chosenOptions());
      articles.push(resultView(file.name, converted));
      if (converted.screen) offerPalette(converted.screen.name, converted.screen.bytes);
    } catch (error) {
      articles.push(failureView(file.name, error));
    }
  }
  results.append(...articles);
  clear.hidden = false;
  everything.hidden = results.querySelectorAll("a.download").length < 2;
}

let zipUrl = null;
everything.addEventListener("click", () => {
  const links = Array.from(results.querySelectorAll("a.download"));
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = URL.createObjectURL(zipOf(links.map((link) => ({ name: link.download, bytes: link.madeBytes }))));
  const link = element("a", { href: zipUrl, download: "screens.zip" });
  link.click();
});

// Clearing the results lets the browser free the files they offered.
clear.addEventListener("click", () => {
  for (const link of results.querySelectorAll("a.download")) URL.revokeObjectURL(link.href);
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = null;
  results.replaceChildren();
  clear.hidden = true;
  everything.hidden = true;
  palettes.clear();
  paletteChoice.replaceChildren(paletteChoice.options[0]);
});

input.addEventListener("change", () => {
  convertAll(input.files).then(() => (input.value = ""));
});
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
window.pixtools = { run, runWith, convertFile: (file) => convertFile(file, chosenOptions()), convertAll };
