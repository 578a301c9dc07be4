// Every file offered, as one zip (stored, not compressed), safe to
// extract anywhere: each entry's name one path component, that no
// extractor takes for a folder, a drive or a reordering of its letters.

// Characters an entry's name doesn't keep: path separators (and the
// colon of a drive or of another stream), control characters, and the
// bidirectional controls that show a name in another order than its own.
const UNSAFE_IN_ZIP = [
  [/[\\/]/g, "a path separator"],
  [/:/g, "a colon"],
  [/[\u0000-\u001f\u007f-\u009f]/g, "a control character"],
  [/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, "a character that sets the direction of text"],
];

// The name a file has in the zip, each unsafe character as "_" (a name
// of dots alone, a folder's to an extractor, as "_" too), and why it
// differs: null where the name stays as it is.
function zipEntryName(name) {
  let safe = name;
  const reasons = [];
  for (const [pattern, what] of UNSAFE_IN_ZIP) {
    const replaced = safe.replace(pattern, "_");
    if (replaced !== safe) reasons.push(`it holds ${what}`);
    safe = replaced;
  }
  if (/^\.*$/.test(safe)) {
    safe = "_";
    reasons.push("it names a folder");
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
// is given a number before its extension.
function zipOf(files) {
  const encoder = new TextEncoder();
  const taken = new Set();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const file of files) {
    const safe = zipEntryName(file.name).name;
    let name = safe;
    for (let n = 2; taken.has(name.toLowerCase()); ++n) name = safe.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
    taken.add(name.toLowerCase());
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
