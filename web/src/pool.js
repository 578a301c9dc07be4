// The workers that run the programs, from the text of the worker's scripts
// (one page, nothing fetched): as many as the machine has cores, up to
// POOL_LIMIT, since each may hold a large picture several times over while
// it converts it. Each compiles the programs once, as it starts, and takes
// one message at a time: the next waiting goes to whichever is free first.
// Their answers go to answered(), the page's.
const POOL_LIMIT = 4;
let workers = [];  // each { worker, job (the one it has, or null) }
const waiting = [];  // the messages not yet posted, in the order given

const poolSize = () => Math.max(1, Math.min(POOL_LIMIT, navigator.hardwareConcurrency || 1));

// A worker's start: resolves once it has compiled the programs; its later
// messages are answers.
function started(one) {
  return new Promise((resolve, reject) => {
    one.worker.onmessage = ({ data }) => {
      one.worker.onmessage = ({ data: answer }) => {
        one.job = null;
        postWaiting();
        answered(answer);
      };
      if (data.ready) resolve();
      else reject(new Error(data.failed));
    };
    one.worker.onerror = (event) => reject(new Error(event.message || "the worker could not start"));
  });
}

// Resolves once every worker is ready.
function startPool() {
  const source = `"use strict";\n(${pixtoolsWorker.toString()})();\n`;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  workers = Array.from({ length: poolSize() }, () => ({ worker: new Worker(url), job: null }));
  URL.revokeObjectURL(url);
  return Promise.all(workers.map(started));
}

// A file's message, cloned, has the browser look the file up on disk (a
// quarter of a millisecond each, here): one message a worker at a time
// keeps a batch of hundreds from holding up the page.
function postWaiting() {
  for (const one of workers) {
    if (waiting.length === 0) return;
    if (one.job !== null) continue;
    const message = waiting.shift();
    one.job = message.job;
    one.worker.postMessage(message);
  }
}

function post(message) {
  waiting.push(message);
  postWaiting();
}

// Every worker ended, with what it had and what waited for it.
function stopPool() {
  for (const one of workers) one.worker.terminate();
  workers = [];
  waiting.length = 0;
}
