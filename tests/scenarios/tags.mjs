// ID3 tags written byte by byte, for the dropped-file tests: each writer
// covers a layout a real tagger produces (2.2's short frames, 2.3 with an
// extended header or whole-tag unsynchronisation, 2.4's syncsafe sizes and
// data length indicators, the 128 bytes of ID3v1).

// Four 7-bit bytes, the high bit clear.
const syncsafe = (n) => Buffer.from([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]);
const be = (n, bytes) => {
  const b = Buffer.alloc(bytes);
  b.writeUIntBE(n, 0, bytes);
  return b;
};

// The text of a frame in `encoding` 0 (Latin-1), 1 (UTF-16 after a
// little-endian BOM), 2 (UTF-16BE) or 3 (UTF-8), closed by a terminator.
function frameText(text, encoding) {
  const body = {
    0: () => Buffer.concat([Buffer.from(text, 'latin1'), Buffer.alloc(1)]),
    1: () => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le'), Buffer.alloc(2)]),
    2: () => Buffer.concat([Buffer.from(text, 'utf16le').swap16(), Buffer.alloc(2)]),
    3: () => Buffer.concat([Buffer.from(text, 'utf8'), Buffer.alloc(1)]),
  }[encoding]();
  return Buffer.concat([Buffer.from([encoding]), body]);
}

// Every 0xFF gets a 0x00 after it, as unsynchronisation allows.
function unsynchronise(b) {
  const out = [];
  for (const x of b) {
    out.push(x);
    if (x === 0xff) out.push(0);
  }
  return Buffer.from(out);
}

// An ID3v2 tag. `frames` holds [id, text, encoding]; `lengthIndicator`
// (2.4) prefixes each frame's data with its length; `extended` adds an
// extended header; `unsync` unsynchronises the whole tag (2.2, 2.3).
export function id3v2({ version, frames, extended = false, unsync = false, lengthIndicator = false, padding = 32 }) {
  const parts = frames.map(([id, text, encoding]) => {
    let data = frameText(text, encoding);
    if (version === 2) return Buffer.concat([Buffer.from(id, 'latin1'), be(data.length, 3), data]);
    let format = 0;
    if (lengthIndicator) {
      data = Buffer.concat([syncsafe(data.length), data]);
      format = 0x01;
    }
    const size = version === 4 ? syncsafe(data.length) : be(data.length, 4);
    return Buffer.concat([Buffer.from(id, 'latin1'), size, Buffer.from([0, format]), data]);
  });
  if (extended) {
    // 2.3 counts the size without its own four bytes; 2.4 counts all six.
    parts.unshift(version === 4 ? Buffer.concat([syncsafe(6), Buffer.from([1, 0])]) : Buffer.concat([be(6, 4), Buffer.alloc(6)]));
  }
  let body = Buffer.concat([...parts, Buffer.alloc(padding)]);
  if (unsync) body = unsynchronise(body);
  const flags = (unsync ? 0x80 : 0) | (extended ? 0x40 : 0);
  return Buffer.concat([Buffer.from('ID3', 'latin1'), Buffer.from([version, 0, flags]), syncsafe(body.length), body]);
}

// The 128 bytes of an ID3v1 tag, fields padded with NULs.
export function id3v1({ title = '', artist = '' }) {
  const field = (s, n) => {
    const b = Buffer.alloc(n);
    Buffer.from(s, 'latin1').copy(b, 0, 0, n);
    return b;
  };
  return Buffer.concat([Buffer.from('TAG', 'latin1'), field(title, 30), field(artist, 30), Buffer.alloc(30 + 4 + 30), Buffer.from([255])]);
}
