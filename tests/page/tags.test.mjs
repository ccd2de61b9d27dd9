// The page's ID3 reader (assets/page/tags.js) under Node, without a browser:
// the title and artist of small tags written byte by byte here, one layout or
// fault each.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

const SOURCE = fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../assets/page/tags.js'), 'utf8');
// The reader is a classic script's functions; run as a function body, it
// hands back its entry point.
const readTags = new Function(`${SOURCE}\nreturn readTags;`)();

// Bytes from strings (Latin-1) and arrays of byte values.
const bytes = (...parts) => Buffer.concat(parts.map((p) => Buffer.from(p, typeof p === 'string' ? 'latin1' : undefined)));
const syncsafe = (n) => [(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127];
const be32 = (n) => [n >>> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255];
// A tag: its header (version, flags, the body's size unless told) and body.
const tag = (version, flags, body, { revision = 0, size = body.length } = {}) =>
  bytes('ID3', [version, revision, flags], syncsafe(size), body);
// A frame of each version: 2.2's three-byte size, 2.3's plain 32 bits, 2.4's
// syncsafe 32 bits; `format` is the second flag byte.
const frame2 = (id, data) => bytes(id, [data.length >> 16, (data.length >> 8) & 255, data.length & 255], data);
const frame3 = (id, data, format = 0) => bytes(id, be32(data.length), [0, format], data);
const frame4 = (id, data, format = 0) => bytes(id, syncsafe(data.length), [0, format], data);
// Text data: the encoding byte, then the text.
const latin1 = (s) => bytes([0], s);
const utf16le = (s, bom = true) => bytes([1], bom ? [0xff, 0xfe] : [], Buffer.from(s, 'utf16le'));
const utf16beBom = (s) => bytes([1, 0xfe, 0xff], Buffer.from(s, 'utf16le').swap16());
const utf16be = (s) => bytes([2], Buffer.from(s, 'utf16le').swap16());
const utf8 = (s) => bytes([3], Buffer.from(s, 'utf8'));
// Every 0xFF followed by a 0x00, as unsynchronisation writes it.
const unsynchronise = (b) => Buffer.from([...b].flatMap((x) => (x === 0xff ? [x, 0] : [x])));
// The 128 bytes of ID3v1, each field padded with `pad`.
function v1(title, artist, pad = 0) {
  const field = (s, n) => Buffer.concat([Buffer.from(s, 'latin1'), Buffer.alloc(n, pad)]).subarray(0, n);
  return bytes('TAG', field(title, 30), field(artist, 30), Buffer.alloc(30 + 4 + 30), [255]);
}
// Stands for the audio between a tag at the head and one at the tail.
const AUDIO = Buffer.alloc(300, 0x55);

// What the page shows of a result: the two texts, empty where there is none.
const shown = (t) => ({ title: t.title || '', artist: t.artist || '' });
const read = async (b) => shown(await readTags(new Blob([b])));

const CASES = [
  // The three versions' frame layouts.
  {
    // A picture of 70,000 bytes needs all three bytes of its size.
    name: 'v2.2: three-letter ids and three-byte sizes',
    file: bytes(tag(2, 0, bytes(frame2('PIC', Buffer.alloc(70000, 0x41)), frame2('TT2', latin1('Short Frames')), frame2('TP1', latin1('Old Tagger')))), AUDIO),
    want: { title: 'Short Frames', artist: 'Old Tagger' },
  },
  {
    // 201 bytes read as syncsafe would be 73, and the frames after it lost.
    name: 'v2.3: plain 32-bit sizes, past a long frame that is not read',
    file: bytes(tag(3, 0, bytes(frame3('TALB', latin1('a'.repeat(200))), frame3('TIT2', latin1('Title')), frame3('TPE1', latin1('Artist')))), AUDIO),
    want: { title: 'Title', artist: 'Artist' },
  },
  {
    // 151 bytes: syncsafe 00 00 01 17, which read plainly would be 279.
    name: 'v2.4: syncsafe frame sizes',
    file: bytes(tag(4, 0, bytes(frame4('TIT2', latin1('t'.repeat(150))), frame4('TPE1', latin1('Artist')))), AUDIO),
    want: { title: 't'.repeat(150), artist: 'Artist' },
  },
  // Unsynchronisation: of the whole tag before 2.4, of single frames in 2.4.
  {
    name: 'v2.3: the whole tag unsynchronised',
    file: bytes(tag(3, 0x80, unsynchronise(bytes(frame3('TIT2', latin1('ÿÿ Sync')), frame3('TPE1', latin1('Büß'))))), AUDIO),
    want: { title: 'ÿÿ Sync', artist: 'Büß' },
  },
  {
    name: 'v2.2: the whole tag unsynchronised',
    file: bytes(tag(2, 0x80, unsynchronise(frame2('TT2', latin1('ÿ2.2ÿ')))), AUDIO),
    want: { title: 'ÿ2.2ÿ', artist: '' },
  },
  {
    name: 'v2.4: one frame unsynchronised, after its data length',
    file: bytes(tag(4, 0, bytes(
      frame4('TIT2', bytes(syncsafe(8), unsynchronise(latin1('ÿ Frame'))), 0x02 | 0x01),
      frame4('TPE1', latin1('Plain ÿ')),
    )), AUDIO),
    want: { title: 'ÿ Frame', artist: 'Plain ÿ' },
  },
  // Extended headers: 2.3 counts its size without the size's own four bytes,
  // 2.4 counts them.
  {
    name: 'v2.3: an extended header',
    file: bytes(tag(3, 0x40, bytes(be32(6), Buffer.alloc(6), frame3('TIT2', latin1('After Ext')))), AUDIO),
    want: { title: 'After Ext', artist: '' },
  },
  {
    name: 'v2.3: an extended header, the tag unsynchronised',
    file: bytes(tag(3, 0xc0, unsynchronise(bytes(be32(10), [0x80, 0], be32(0), [0xff, 0xff, 0xff, 0xff], frame3('TIT2', latin1('Ext ÿ'))))), AUDIO),
    want: { title: 'Ext ÿ', artist: '' },
  },
  {
    name: 'v2.4: an extended header',
    file: bytes(tag(4, 0x40, bytes(syncsafe(6), [1, 0], frame4('TPE1', latin1('Ext Artist')))), AUDIO),
    want: { title: '', artist: 'Ext Artist' },
  },
  // Frame flags.
  {
    name: 'v2.3: a grouping byte before the text',
    file: bytes(tag(3, 0, frame3('TIT2', bytes([7], latin1('Grouped')), 0x20)), AUDIO),
    want: { title: 'Grouped', artist: '' },
  },
  {
    name: 'v2.4: a grouping byte, then the data length, before the text',
    file: bytes(tag(4, 0, frame4('TIT2', bytes([7], syncsafe(8), latin1('Grouped')), 0x40 | 0x01)), AUDIO),
    want: { title: 'Grouped', artist: '' },
  },
  {
    name: 'v2.3: compressed and encrypted frames are passed over; a later one counts',
    file: bytes(tag(3, 0, bytes(
      frame3('TIT2', latin1('Zipped'), 0x80), frame3('TPE1', latin1('Locked'), 0x40),
      frame3('TIT2', latin1('Plain Title')), frame3('TPE1', latin1('Plain Artist')),
    )), AUDIO),
    want: { title: 'Plain Title', artist: 'Plain Artist' },
  },
  {
    name: 'v2.4: compressed and encrypted frames are passed over; a later one counts',
    file: bytes(tag(4, 0, bytes(
      frame4('TIT2', latin1('Zipped'), 0x08), frame4('TPE1', latin1('Locked'), 0x04),
      frame4('TIT2', latin1('Plain Title')), frame4('TPE1', latin1('Plain Artist')),
    )), AUDIO),
    want: { title: 'Plain Title', artist: 'Plain Artist' },
  },
  // Text encodings.
  {
    name: 'UTF-16 after a little-endian BOM, UTF-16BE',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', utf16le('Ünïcode ♪')), frame3('TPE1', utf16be('Δ Band')))), AUDIO),
    want: { title: 'Ünïcode ♪', artist: 'Δ Band' },
  },
  {
    name: 'UTF-16 after a big-endian BOM, UTF-16 without a BOM (little-endian)',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', utf16beBom('Big End')), frame3('TPE1', utf16le('No Mark', false)))), AUDIO),
    want: { title: 'Big End', artist: 'No Mark' },
  },
  {
    name: 'UTF-8 and Latin-1',
    file: bytes(tag(4, 0, bytes(frame4('TIT2', utf8('Grüße 日本')), frame4('TPE1', latin1('Café')))), AUDIO),
    want: { title: 'Grüße 日本', artist: 'Café' },
  },
  {
    name: 'an unknown encoding gives no text; a later frame counts',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', bytes([4], 'Unknown')), frame3('TIT2', latin1('Known')))), AUDIO),
    want: { title: 'Known', artist: '' },
  },
  // Values.
  {
    name: 'the first of several values, without its blanks',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', latin1('  One  \0Two\0')), frame3('TPE1', utf16le('First\0Second\0')))), AUDIO),
    want: { title: 'One', artist: 'First' },
  },
  {
    name: 'empty frames are passed over; then the first with text wins',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', Buffer.alloc(0)), frame3('TIT2', latin1('')), frame3('TIT2', latin1('Second')), frame3('TIT2', latin1('Third')))), AUDIO),
    want: { title: 'Second', artist: '' },
  },
  {
    name: 'titles are cut to 200 characters',
    file: bytes(tag(4, 0, bytes(frame4('TIT2', utf8('é'.repeat(300))), frame4('TPE1', latin1('Short')))), AUDIO),
    want: { title: 'é'.repeat(200), artist: 'Short' },
  },
  // Where the frames end.
  {
    name: 'padding ends the frames',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', latin1('Before')), Buffer.alloc(16), frame3('TPE1', latin1('Hidden')))), AUDIO),
    want: { title: 'Before', artist: '' },
  },
  {
    name: 'a frame longer than its tag gives what there is',
    file: bytes(tag(3, 0, bytes('TIT2', be32(50), [0, 0], latin1('Cut'))), AUDIO),
    want: { title: 'Cut', artist: '' },
  },
  {
    name: 'a tag longer than its file gives what there is',
    file: tag(4, 0, bytes(frame4('TIT2', latin1('Short File'))), { size: 5000 }),
    want: { title: 'Short File', artist: '' },
  },
  // ID3v1, alone and after ID3v2.
  {
    name: 'ID3v1 alone: fields padded with NULs',
    file: bytes(AUDIO, v1('Version One', 'Tail Tag')),
    want: { title: 'Version One', artist: 'Tail Tag' },
  },
  {
    name: 'ID3v1: fields padded with blanks, or filling all 30 bytes, in Latin-1',
    file: bytes(AUDIO, v1('Exactly thirty characters long', 'Café Blanc', 0x20)),
    want: { title: 'Exactly thirty characters long', artist: 'Café Blanc' },
  },
  {
    name: 'ID3v1 in a file of 128 bytes',
    file: v1('Only Tag', 'Nothing Else'),
    want: { title: 'Only Tag', artist: 'Nothing Else' },
  },
  {
    name: 'ID3v2 gives the title, ID3v1 the artist it lacks',
    file: bytes(tag(3, 0, frame3('TIT2', latin1('Head Title'))), AUDIO, v1('Not This', 'Tail Artist')),
    want: { title: 'Head Title', artist: 'Tail Artist' },
  },
  {
    name: 'ID3v2 with both, ID3v1 not read',
    file: bytes(tag(3, 0, bytes(frame3('TIT2', latin1('Head Title')), frame3('TPE1', latin1('Head Artist')))), AUDIO, v1('Tail Title', 'Tail Artist')),
    want: { title: 'Head Title', artist: 'Head Artist' },
  },
  {
    name: 'versions 5 and 1 are not read; ID3v1 is',
    file: bytes(tag(5, 0, frame3('TIT2', latin1('Five'))), tag(1, 0, frame3('TIT2', latin1('One'))), AUDIO, v1('V1 Title', 'V1 Artist')),
    want: { title: 'V1 Title', artist: 'V1 Artist' },
  },
  {
    name: 'revision 255 is not read; ID3v1 is',
    file: bytes(tag(3, 0, frame3('TIT2', latin1('Bad Revision')), { revision: 255 }), AUDIO, v1('V1 Title', '')),
    want: { title: 'V1 Title', artist: '' },
  },
  // No tag.
  { name: 'no tag', file: AUDIO, want: { title: '', artist: '' } },
  { name: 'a file shorter than a tag\'s header', file: bytes('ID3', [3, 0]), want: { title: '', artist: '' } },
  { name: 'ID3v1 cut to 127 bytes', file: v1('Cut Short', 'Artist').subarray(1), want: { title: '', artist: '' } },
];

describe('ID3 titles and artists', () => {
  for (const c of CASES) {
    test(c.name, async () => assert.deepEqual(await read(c.file), c.want));
  }

  test('at most 1 MiB of a tag is read: a title past it is not found, ID3v1 then gives one', async () => {
    const file = new Blob([bytes(
      tag(3, 0, bytes(frame3('APIC', Buffer.alloc(1 << 20, 0x41)), frame3('TIT2', latin1('Past The Cap')))),
      AUDIO, v1('From The Tail', 'Tail Artist'),
    )]);
    const asked = [];
    const watched = { size: file.size, slice: (from, to) => (asked.push((to ?? file.size) - from), file.slice(from, to)) };
    assert.deepEqual(shown(await readTags(watched)), { title: 'From The Tail', artist: 'Tail Artist' });
    assert.deepEqual(asked, [10, 1 << 20, 128]);
  });

  test('a file that cannot be read any further gives what was read before', async () => {
    const head = new Blob([bytes(tag(3, 0, frame3('TIT2', latin1('Read First'))), AUDIO)]);
    const failing = {
      size: head.size,
      slice: (from, to) => (from < head.size - 128 ? head.slice(from, to) : { arrayBuffer: () => Promise.reject(new Error('gone')) }),
    };
    assert.deepEqual(shown(await readTags(failing)), { title: 'Read First', artist: '' });
    const unreadable = { size: 1000, slice: () => ({ arrayBuffer: () => Promise.reject(new Error('gone')) }) };
    assert.deepEqual(await readTags(unreadable), {});
  });
});

describe('the page', () => {
  const page = process.env.FERROVANE_PAGE;
  test('carries this reader as it is', { skip: !page && 'FERROVANE_PAGE names no built page' }, () => {
    assert.ok(fs.readFileSync(page, 'utf8').includes(SOURCE), 'assets/page/tags.js whole in the page');
  });
});
