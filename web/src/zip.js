// Every file offered, as one zip (stored, not compressed), safe to
// extract anywhere: each entry's name one path component, that no
// extractor takes for a folder, a drive or a reordering of its letters.

// Characters a saved name doesn't keep: path separators, those Windows
// keeps out of file names (the colon of a drive or of another stream
// among them), control characters, and the bidirectional controls that
// show a name in another order than its own.
const UNSAFE_IN_NAMES = [
  [/[\\/]/g, "a path separator"],
  [/[<>:"|?*]/g, "a character that Windows keeps out of file names"],
  [/[\u0000-\u001f\u007f-\u009f]/g, "a control character"],
  [/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "a character that sets the direction of text"],
];
// Names Windows keeps for its devices, with any extension after them.
const DEVICE_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9]) *(\.|$)/i;
// The letters of a name before its extension that the game reads.
const GAME_NAME_LETTERS = 8;

// The name a made file is saved under, alone or in the zip, and why it
// differs from the one given (null where it doesn't): each unsafe
// character "_", as are spaces and dots that begin or end it (which
// Windows drops, and which make a name of dots a folder's), and a device's
// name followed by "_". `taken` holds the names (in lower case) already
// given in the zip, or is null for a single download: where the name is
// among them, a number goes inside the 8 letters the game reads of it
// (astronau.256, then astron~2.256), never past them.
function savedName(name, taken = null) {
  let safe = name;
  const reasons = [];
  const replace = (pattern, replacement, why) => {
    const replaced = safe.replace(pattern, replacement);
    if (replaced !== safe && !reasons.includes(why)) reasons.push(why);
    safe = replaced;
  };
  for (const [pattern, what] of UNSAFE_IN_NAMES) replace(pattern, "_", `it holds ${what}`);
  replace(/^[ .]+|[ .]+$/g, (ends) => "_".repeat(ends.length), "it begins or ends with a space or a dot");
  replace(/^$/, "_", "it is empty");
  replace(DEVICE_NAME, (device, base, dot) => `${base}_${dot}`, "Windows keeps that name for a device");
  if (taken) {
    const dot = safe.lastIndexOf(".");
    const [base, extension] = dot > 0 ? [safe.slice(0, dot), safe.slice(dot)] : [safe, ""];
    const unnumbered = safe;
    for (let n = 2; taken.has(safe.toLowerCase()); ++n) {
      const mark = `~${n}`;
      safe = `${[...base].slice(0, Math.max(1, GAME_NAME_LETTERS - mark.length)).join("")}${mark}${extension}`;
    }
    if (safe !== unnumbered) reasons.push("another file in the zip has its name");
    taken.add(safe.toLowerCase());
  }
  return { name: safe, why: reasons.length ? reasons.join(" and ") : null };
}

// MS-DOS's date and time of a Date, in local time, as a zip holds them:
// the years from 1980 on, the seconds in twos.
function dosTime(date) {
  const year = Math.max(1980, Math.min(2107, date.getFullYear()));
  return {
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
  };
}

// The fields a local header and the central directory share, from the
// version needed to extract on: version 2.0, names in UTF-8 (flag bit 11),
// stored.
function sharedFields(view, at, entry, nameLength) {
  view.setUint16(at, 20, true);
  view.setUint16(at + 2, 0x0800, true);
  view.setUint16(at + 4, 0, true);
  view.setUint16(at + 6, entry.when.time, true);
  view.setUint16(at + 8, entry.when.date, true);
  view.setUint32(at + 10, entry.crc, true);
  view.setUint32(at + 14, entry.size, true);
  view.setUint32(at + 18, entry.size, true);
  view.setUint16(at + 22, nameLength, true);
}

// Each file's local header and bytes, then the central directory and its
// end, from files { name, blob, size, crc, made } (made: a Date). A name
// that two files would have (in any case, as some systems compare them)
// is numbered.
function zipOf(files) {
  const encoder = new TextEncoder();
  const taken = new Set();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const file of files) {
    const name = savedName(file.name, taken).name;
    const nameBytes = encoder.encode(name);
    const entry = { crc: file.crc, size: file.size, when: dosTime(file.made) };
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    sharedFields(local, 4, entry, nameBytes.length);
    const record = new DataView(new ArrayBuffer(46));
    record.setUint32(0, 0x02014b50, true);
    record.setUint16(4, 20, true);  // made by: MS-DOS's attributes, version 2.0
    sharedFields(record, 6, entry, nameBytes.length);
    record.setUint32(42, offset, true);
    parts.push(local.buffer, nameBytes, file.blob);
    central.push(record.buffer, nameBytes);
    offset += 30 + nameBytes.length + file.size;
  }
  const size = central.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], { type: "application/zip" });
}
