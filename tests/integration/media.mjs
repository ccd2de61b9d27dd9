// Small readers of the two media formats we ship, enough to tell a file is
// whole and what it holds, without a decoder.

// The frame header of a JPEG (SOF0 only counts as baseline) and whether the
// file ends in EOI. Throws on a broken marker chain.
export function jpegFrame(bytes) {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new Error('no SOI');
  let i = 2;
  while (i + 4 <= bytes.length) {
    if (bytes[i] !== 0xff) throw new Error(`no marker at ${i}`);
    const marker = bytes[i + 1];
    const len = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return {
        baseline: marker === 0xc0,
        height: bytes.readUInt16BE(i + 5),
        width: bytes.readUInt16BE(i + 7),
        components: bytes[i + 9],
        sampling: [...Array(bytes[i + 9]).keys()].map((k) => bytes[i + 11 + 3 * k]),
        endsInEoi: bytes[bytes.length - 2] === 0xff && bytes[bytes.length - 1] === 0xd9,
      };
    }
    i += 2 + len;
  }
  throw new Error('no frame header');
}

const BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]; // MPEG-1 layer III, kbit/s
const RATES = [44100, 48000, 32000];

// Walks every MPEG-1 layer III frame after an ID3v2 tag up to an ID3v1 tag
// or the end. Throws where the chain breaks, so a whole walk means every
// frame is where its predecessor says.
export function mp3Frames(bytes) {
  let i = 0;
  if (bytes.subarray(0, 3).toString('latin1') === 'ID3') {
    const size = ((bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14) | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
    i = 10 + size;
  }
  let frames = 0, channels = 0, rate = 0;
  const bitrates = new Set();
  let end = bytes.length;
  if (end >= 128 && bytes.subarray(end - 128, end - 125).toString('latin1') === 'TAG') end -= 128;
  while (i + 4 <= end) {
    const h = bytes.readUInt32BE(i);
    if ((h >>> 21) !== 0x7ff || ((h >>> 19) & 3) !== 3 || ((h >>> 17) & 3) !== 1) throw new Error(`no MPEG-1 layer III frame at ${i}`);
    const kbps = BITRATES[(h >>> 12) & 15];
    rate = RATES[(h >>> 10) & 3];
    if (!kbps || !rate) throw new Error(`bad frame header at ${i}`);
    channels = ((h >>> 6) & 3) === 3 ? 1 : 2;
    bitrates.add(kbps);
    i += Math.floor((144000 * kbps) / rate) + ((h >>> 9) & 1);
    ++frames;
  }
  if (i !== end) throw new Error(`last frame cut short (${end - i} bytes)`);
  return { frames, seconds: (frames * 1152) / rate, rate, channels, bitrates: [...bitrates] };
}
