// The programs' system: each run of pixdump, pixmake or pixfit is an
// instance of its own of the program's WebAssembly, and this is the page's
// side of the host layer in common/host/host_web.cpp, with the few WASI
// calls that the C library makes itself. Its files are byte arrays the page
// holds; nothing is fetched.

// The three programs, put here by web/assemble.cmake.
const PROGRAMS = { pixdump: "@PIXDUMP_WASM@", pixmake: "@PIXMAKE_WASM@", pixfit: "@PIXFIT_WASM@" };

const ENOENT = 2;
const EIO = 5;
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

class ProcessEnd {
  constructor(status) {
    this.status = status;
  }
}

// Runs `program` with the arguments `argv` and the files `given` there for
// it to open, each { name, bytes, size }: `bytes` the file's start, or all
// of it, and `size` its length in all; or { name, blob, size }, a File the
// program reads in slices as it asks for them (in a worker), so that no
// more of it is held than the program holds. Resolves to the exit status, what
// the program wrote to standard output, and the files it created.
async function runWith(program, argv, given) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const files = given.map(({ name, bytes, blob, size }) =>
    ({ name, bytes, blob, length: blob ? size : bytes.length, size, created: false }));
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
    // An empty environment: libjpeg looks in it for a memory setting.
    environ_sizes_get(countAt, sizeAt) {
      const data = new DataView(memory.buffer);
      data.setUint32(countAt, 0, true);
      data.setUint32(sizeAt, 0, true);
      return 0;
    },
    environ_get: () => 0,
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
      const taken = Math.max(0, Math.min(count >>> 0, file.length - offset));
      if (file.blob) {
        let bytes;
        try {
          bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.blob.slice(offset, offset + taken)));
        } catch {
          return -EIO;
        }
        view().set(bytes, into >>> 0);
        return bytes.length;
      }
      view().set(file.bytes.subarray(offset, offset + taken), into >>> 0);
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

// The same with the one argument `name`, the file of that name holding
// `bytes` at its start and `size` bytes in all (null bytes for a file that
// can't be read).
function run(program, name, bytes, size = bytes ? bytes.length : 0) {
  return runWith(program, [name], bytes ? [{ name, bytes, size }] : []);
}
