// What the page tells of a batch and of each file: the summary of what
// converted and what was refused, and refused rows told apart. Run as the
// other browser tests are (support.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { give, openPage, sample } from "./support.mjs";

const text = Buffer.from("not a picture at all\n");

// Every text the summary (the page's role=status) is given, noted as it
// changes.
function noteSummaries() {
  const summary = document.querySelector("[role=status]");
  new MutationObserver(() => window.summaries.push(summary.textContent))
    .observe(summary, { subtree: true, childList: true, characterData: true });
}

test("the summary says how many converted and how many were refused, once, as the batch ends", async () => {
  const opened = await openPage();
  await opened.page.evaluate(noteSummaries);
  for (const [files, said] of [[[["text.png", text]], "1 file: 1 refused"],
                               [[["text.png", text], ["card.256", sample], ["notes.bmp", text]], "3 files: 1 converted, 2 refused"],
                               [[["card.256", sample], ["two.256", sample]], "2 files: 2 converted"]]) {
    await opened.page.evaluate(() => (window.summaries = []));
    await give(opened.page, files);
    const summaries = (await opened.page.evaluate(() => window.summaries)).filter((one) => one !== "");
    assert.deepEqual(summaries, [said]);
    await opened.page.click("#clear");
  }
  await opened.page.close();
});

test("refused rows say so in their heading and look apart; the summary leads to the first", async () => {
  const opened = await openPage();
  await give(opened.page, [["card.256", sample], ["text.png", text], ["notes.bmp", text]]);
  const rows = await opened.page.$$eval(".result", (all) => all.map((article) => ({
    heading: article.querySelector("h2").textContent,
    edge: getComputedStyle(article).borderLeftWidth,
    background: getComputedStyle(article).backgroundColor,
  })));
  assert.deepEqual(rows.map((row) => row.heading),
                   ["card.256, through pixdump", "Refused: text.png, through pixfit", "Refused: notes.bmp, through pixmake"]);
  assert.notEqual(rows[1].edge, rows[0].edge, "a refused row's edge");
  assert.notEqual(rows[1].background, rows[0].background, "a refused row's background");
  assert.deepEqual(rows[2], { ...rows[1], heading: rows[2].heading });
  await opened.page.click("[role=status] a");
  const focused = await opened.page.evaluate(() => document.activeElement.dataset.file);
  assert.equal(focused, "text.png");
  await opened.page.close();
});

// Each name in the programs' lines is a <bdi> of its own, so that a
// right-to-left name leaves the arrow pointing from the file given to the
// file made; a name with a direction control gets a note by its link.
test("names in the programs' lines are set apart, and a direction control is noted", async () => {
  const opened = await openPage();
  const arabic = "\u0635\u0648\u0631\u0629", override = "ab\u202Egnp";
  await give(opened.page, [[`${arabic}.256`, sample], [`${override}.256`, sample]]);
  const rows = await opened.page.$$eval(".result", (all) => all.map((article) => ({
    console: Array.from(article.querySelector(".console").childNodes, (node) => [node.nodeName, node.textContent]),
    notes: Array.from(article.querySelectorAll(".renamed"), (note) => note.textContent).join(" "),
  })));
  for (const [i, name] of [arabic, override].entries()) {
    assert.deepEqual(rows[i].console, [["BDI", `${name}.256`], ["#text", " -> "], ["BDI", `${name}.bmp`], ["#text", "\n"]], name);
  }
  assert.doesNotMatch(rows[0].notes, /direction/);
  assert.match(rows[1].notes, /sets the direction of text/);
  await opened.page.close();
});
