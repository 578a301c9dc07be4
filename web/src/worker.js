// The worker's side of the page, in each worker of the pool: it takes the
// files given it, one at a time in the order given, and answers each with
// what the programs made of it.
// Messages in:
//   { job, file, options }   a file to convert ({ fit, dither, palette })
//   { job, run: { program, argv, files } }   one run of a program (tests, benchmark)
// and out: { ready } once the programs are compiled, then for each job
// { job, converted }, { job, ran } or { job, failed } (the page's own fault).

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

// A made file's CRC-32, which the page's zip holds for it.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

async function answer({ job, file, options, run: asked }) {
  try {
    if (asked) {
      postMessage({ job, ran: await runWith(asked.program, asked.argv, asked.files) });
      return;
    }
    const { program, result, screen } = await convertFile(file, options);
    const made = result.created.map(({ name, bytes }) => ({ name, bytes, crc: crc32(bytes) }));
    const converted = { program, status: result.status, output: result.output, made, screen };
    postMessage({ job, converted }, made.map(({ bytes }) => bytes.buffer));
  } catch (error) {
    postMessage({ job, failed: String(error) });
  }
}

let queue = Promise.all([moduleOf("pixdump"), moduleOf("pixmake"), moduleOf("pixfit")]).then(
  () => postMessage({ ready: true }),
  (error) => postMessage({ ready: false, failed: String(error) }));
onmessage = ({ data }) => {
  queue = queue.then(() => answer(data));
};
