#!/usr/bin/env python3
"""Synthesise the six playlist tracks and encode them as MP3.

Every sound is made here from sines, harmonic series and noise, so the
library can be rebuilt exactly and carries no third-party recordings.

Usage: make_library.py [OUTPUT_DIR] [--track N ...]

  OUTPUT_DIR   where the .mp3 files go (default: <repo>/library/)
  --track N    render only track N (1-6); may be repeated

Needs numpy and the `lame` encoder.  Each track draws its randomness from
its own fixed seed, and lame is deterministic, so reruns give identical
files.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

SR = 44100
TARGET_LUFS = -16.0
# Sample-peak ceiling before encoding: MP3 decoding overshoots a little,
# and the decoded true peak has to stay under -1 dBFS.
CEILING_DB = -2.5
TAIL_S = 4.0


# ---------------------------------------------------------------------------
# Pitch and chord helpers
# ---------------------------------------------------------------------------

_PC = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
_QUALITY = {
    "": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
    "maj7": (0, 4, 7, 11), "sus2": (0, 2, 7), "sus4": (0, 5, 7), "5": (0, 7),
}


def _pitch_class(name):
    """'Eb...' -> (3, rest of the string)."""
    pc = _PC[name[0]]
    i = 1
    while i < len(name) and name[i] in "#b":
        pc += 1 if name[i] == "#" else -1
        i += 1
    return pc % 12, name[i:]


def midi(name):
    """'A4' -> 69, 'Eb3' -> 51."""
    i = 1
    while name[i] in "#b":
        i += 1
    acc = name[1:i].count("#") - name[1:i].count("b")
    return 12 * (int(name[i:]) + 1) + _PC[name[0]] + acc


def hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


def chord(name):
    """'Am' -> (root pitch class, intervals)."""
    pc, quality = _pitch_class(name)
    return pc, _QUALITY[quality]


def voicing(name, center):
    """Chord tones placed near `center` so successive chords move little."""
    pc, ivs = chord(name)
    notes = []
    for iv in ivs:
        p = (pc + iv) % 12
        m = center - 6 + (p - (center - 6)) % 12
        notes.append(m)
    return sorted(notes)


def transpose(pattern, semis):
    """Shift every absolute note of a line pattern."""
    out = []
    for tok in pattern.split():
        if tok[0] in _PC and tok[-1].isdigit() and len(tok) > 1:
            m = midi(tok) + semis
            names = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
            tok = "%s%d" % (names[m % 12], m // 12 - 1)
        out.append(tok)
    return " ".join(out)


def hold(token, bars, rest_bars=0):
    """One note held for whole bars, then optional silent bars."""
    return " ".join([token] + ["-"] * (16 * bars - 1) + ["."] * (16 * rest_bars))


# ---------------------------------------------------------------------------
# Signal helpers
# ---------------------------------------------------------------------------

def _nfft(n):
    return 1 << (int(n) - 1).bit_length()


def fft_filter(x, lo=None, hi=None, order=2, peak=None):
    """Zero-phase Butterworth-shaped band limit (plus an optional bell).

    Used on stationary material (noise before it is enveloped, whole buses),
    where a zero-phase response has no audible drawback.
    """
    n = x.shape[-1]
    nf = _nfft(n)
    bins = np.fft.rfft(x, nf)
    f = np.fft.rfftfreq(nf, 1.0 / SR)
    h = np.ones_like(f)
    if hi:
        h /= np.sqrt(1.0 + (f / hi) ** (2 * order))
    if lo:
        fs = np.maximum(f, 1e-3)
        h /= np.sqrt(1.0 + (lo / fs) ** (2 * order))
    if peak:
        fp, bw, gain = peak
        h *= 1.0 + gain / (1.0 + ((f - fp) / bw) ** 2)
    return np.fft.irfft(bins * h, nf)[..., :n]


def panlaw(pan):
    """Constant-power gains, normalised so the centre is unity."""
    a = (pan + 1.0) * math.pi / 4.0
    return math.sqrt(2.0) * math.cos(a), math.sqrt(2.0) * math.sin(a)


def _shift(x, s, fill):
    """y[t] = x[t + s] (s may be negative), padded with `fill`."""
    y = np.full_like(x, fill)
    if s >= 0:
        y[:len(x) - s] = x[s:]
    else:
        y[-s:] = x[:len(x) + s]
    return y


def moving_min(x, h):
    """Minimum over [t-h, t+h], by a sparse-table doubling."""
    w = 2 * h + 1
    m = x.copy()
    width = 1
    while width * 2 <= w:
        m = np.minimum(m, _shift(m, width, np.inf))
        width *= 2
    m = np.minimum(m, _shift(m, w - width, np.inf))
    m = _shift(m, -h, np.inf)
    return np.where(np.isinf(m), 1.0, m)


def moving_mean(x, h):
    c = np.concatenate(([0.0], np.cumsum(x)))
    n = len(x)
    idx = np.arange(n)
    lo = np.clip(idx - h, 0, n)
    hi = np.clip(idx + h + 1, 0, n)
    return (c[hi] - c[lo]) / (hi - lo)


def limit(x, ceiling):
    """Look-ahead peak limiter.

    The gain at t is a mean of minima over windows that all contain t, so
    it never exceeds ceiling/|x(t)|: no sample can pass the ceiling.
    """
    peak = np.max(np.abs(x), axis=0)
    g = np.minimum(1.0, ceiling / np.maximum(peak, 1e-12))
    if g.min() >= 1.0:
        return x
    for h in (int(0.008 * SR), int(0.002 * SR)):
        g = moving_mean(moving_min(g, h), h)
    return np.clip(x * g, -ceiling, ceiling)


def loudness(x):
    """Integrated loudness (BS.1770 K-weighting and gating), in LUFS."""
    nf = _nfft(x.shape[1])
    f = np.fft.rfftfreq(nf, 1.0 / SR)
    # K-weighting biquads as published for 48 kHz, read at each frequency.
    z = np.exp(-1j * 2 * np.pi * f / 48000.0)
    def biquad(b, a):
        return ((b[0] + b[1] * z + b[2] * z * z) /
                (a[0] + a[1] * z + a[2] * z * z))
    h = (biquad((1.53512485958697, -2.69169618940638, 1.19839281085285),
                (1.0, -1.69065929318241, 0.73248077421585)) *
         biquad((1.0, -2.0, 1.0), (1.0, -1.99004745483398, 0.99007225036621)))
    y = np.fft.irfft(np.fft.rfft(x, nf) * np.abs(h), nf)[:, :x.shape[1]]
    power = np.sum(y * y, axis=0)
    c = np.concatenate(([0.0], np.cumsum(power)))
    block, hop = int(0.4 * SR), int(0.1 * SR)
    starts = np.arange(0, len(power) - block, hop)
    z_j = (c[starts + block] - c[starts]) / block
    l_j = -0.691 + 10 * np.log10(np.maximum(z_j, 1e-20))
    z_j = z_j[l_j > -70]
    rel = -0.691 + 10 * np.log10(np.mean(z_j)) - 10
    z_j = z_j[-0.691 + 10 * np.log10(z_j) > rel]
    return -0.691 + 10 * np.log10(np.mean(z_j))


# ---------------------------------------------------------------------------
# Drum machine voices (mono, one hit each)
# ---------------------------------------------------------------------------

def _t(seconds):
    return np.arange(int(seconds * SR)) / SR


def kick(rng, f_hi=130.0, f_lo=48.0, bend=0.035, decay=0.35, click=0.4,
         drive=1.5):
    t = _t(decay * 5)
    f = f_lo + (f_hi - f_lo) * np.exp(-t / bend)
    body = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-t / decay)
    tick = fft_filter(rng.standard_normal(len(t)), lo=2000) * np.exp(-t / 0.004)
    x = body + click * tick
    return np.tanh(drive * x) / np.tanh(drive)


def snare(rng, tone=190.0, tone_decay=0.09, noise_decay=0.16, lo=1200.0,
          hi=9000.0, mix=0.65):
    t = _t(noise_decay * 6)
    f = tone * (1 + 0.25 * np.exp(-t / 0.01))
    ph = 2 * np.pi * np.cumsum(f) / SR
    body = (np.sin(ph) + 0.5 * np.sin(1.6 * ph)) * np.exp(-t / tone_decay)
    nz = fft_filter(rng.standard_normal(len(t)), lo=lo, hi=hi)
    nz /= np.max(np.abs(nz))
    return (1 - mix) * body + mix * 1.6 * nz * np.exp(-t / noise_decay)


def clap(rng, center=1200.0, tail=0.14):
    t = _t(tail * 6 + 0.03)
    nz = fft_filter(rng.standard_normal(len(t)), lo=center * 0.6,
                    hi=center * 2.5)
    nz /= np.max(np.abs(nz))
    env = np.zeros_like(t)
    # A few hands slightly out of step, then the room.
    for k, at in enumerate((0.0, 0.011, 0.021)):
        dt = t - at
        env += np.where(dt >= 0, np.exp(-np.maximum(dt, 0) / 0.004), 0) * (0.8 + 0.1 * k)
    dt = t - 0.031
    env += np.where(dt >= 0, 0.7 * np.exp(-np.maximum(dt, 0) / tail), 0)
    return nz * env


_METAL = (205.3, 304.4, 369.6, 522.7, 540.0, 800.0)


def hat(rng, decay=0.045, lo=7000.0, metal=0.5, pitch=1.0):
    t = _t(decay * 7 + 0.01)
    sq = sum(np.sign(np.sin(2 * np.pi * f * pitch * t + k)) for k, f in enumerate(_METAL))
    src = metal * sq / 6.0 + (1 - metal) * rng.standard_normal(len(t))
    x = fft_filter(src, lo=lo, order=3)
    x /= np.max(np.abs(x))
    return x * np.exp(-t / decay) * np.minimum(1.0, t / 0.0005)


def shaker(rng, decay=0.05, lo=5000.0, hi=14000.0):
    t = _t(decay * 6 + 0.02)
    x = fft_filter(rng.standard_normal(len(t)), lo=lo, hi=hi)
    x /= np.max(np.abs(x))
    return x * np.minimum(1.0, t / 0.008) * np.exp(-t / decay)


def tom(rng, f_hi=220.0, f_lo=140.0, decay=0.28):
    t = _t(decay * 5)
    f = f_lo + (f_hi - f_lo) * np.exp(-t / 0.05)
    body = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-t / decay)
    nz = fft_filter(rng.standard_normal(len(t)), lo=400, hi=3000)
    nz /= np.max(np.abs(nz))
    return body + 0.15 * nz * np.exp(-t / 0.02)


def cowbell(rng, decay=0.12):
    t = _t(decay * 6)
    x = np.sign(np.sin(2 * np.pi * 540 * t)) + np.sign(np.sin(2 * np.pi * 800 * t))
    x = fft_filter(x, lo=600, hi=3000)
    x /= np.max(np.abs(x))
    env = 0.6 * np.exp(-t / 0.012) + 0.4 * np.exp(-t / decay)
    return x * env


def rim(rng):
    t = _t(0.08)
    x = np.sin(2 * np.pi * 1750 * t) * np.exp(-t / 0.008)
    nz = fft_filter(rng.standard_normal(len(t)), lo=2000, hi=8000)
    nz /= np.max(np.abs(nz))
    return x + 0.4 * nz * np.exp(-t / 0.004)


def riser(rng, seconds):
    """Noise whose band climbs over `seconds`, swelling into the downbeat."""
    t = _t(seconds)
    nz = rng.standard_normal(len(t))
    pos = t / seconds
    out = np.zeros_like(t)
    bands = 10
    for i in range(bands):
        fc = 300.0 * (8000.0 / 300.0) ** (i / (bands - 1))
        b = fft_filter(nz, lo=fc / 1.4, hi=fc * 1.4, order=2)
        b /= np.sqrt(np.mean(b * b))
        out += b * np.exp(-0.5 * ((pos - i / (bands - 1)) / 0.12) ** 2)
    return out * pos ** 2


# ---------------------------------------------------------------------------
# Subtractive voices, rendered additively
# ---------------------------------------------------------------------------
# Each harmonic gets the gain of a resonant 24 dB/oct low-pass at the
# moment's cutoff.  That is the sound of an analog filter sweep, free of
# aliasing, and fully vectorised over time.

class Patch:
    """Voice settings.  Times are in seconds; cutoff in Hz, scaled by
    (1 + env_amt * filter envelope); detune is the cents spread of the
    unison voices, spread their pan spread; sine adds a pure sine at the
    fundamental, the weight an analog bass keeps under a closed filter."""

    DEFAULTS = dict(
        wave="saw", width=0.5, voices=1, detune=0.0, spread=0.0,
        attack=0.005, decay=0.2, sustain=0.7, release=0.1,
        cutoff=2000.0, env_amt=0.0, f_decay=0.2, reso=0.707, key_track=0.0,
        vib_rate=5.0, vib_depth=0.0, vib_delay=0.2, glide=0.0, sine=0.0,
        drive=0.0, formants=None, p_decay=1.0)

    def __init__(self, **kw):
        unknown = set(kw) - set(self.DEFAULTS)
        if unknown:
            raise TypeError("unknown patch settings: %s" % sorted(unknown))
        self.__dict__.update(self.DEFAULTS)
        self.__dict__.update(kw)


# Inharmonic partial sets: (frequency ratio, amplitude, decay factor).
BELL = ((1.0, 1.0, 1.0), (2.0, 0.45, 0.6), (3.0, 0.2, 0.45),
        (4.17, 0.3, 0.28), (5.43, 0.14, 0.2), (6.79, 0.08, 0.14))
EPIANO = ((1.0, 1.0, 1.0), (2.0, 0.35, 0.5), (3.0, 0.12, 0.35),
          (7.02, 0.06, 0.08), (1.003, 0.5, 0.9))
# Vowel resonances for a choir-like lead: (centre Hz, width Hz, gain).
VOWEL_AH = ((750, 120, 6.0), (1150, 140, 3.0), (2500, 250, 1.2))
VOWEL_OO = ((320, 80, 6.0), (800, 120, 2.5), (2300, 250, 0.6))


def _lowpass_gain(x, q):
    x2 = x * x
    return 1.0 / np.sqrt(((1 - x2) ** 2 + x2 / (q * q)) * (1 + x2 * x2))


def _formant_gain(f, formants):
    if not formants:
        return 1.0
    return 0.08 + sum(g / (1 + ((f - fc) / bw) ** 2) for fc, bw, g in formants)


def _harmonic_amp(wave, k, width):
    if wave == "saw":
        return (-1) ** (k + 1) / k
    if wave == "square":
        return 1.0 / k if k % 2 else 0.0
    if wave == "pulse":
        return math.sin(math.pi * k * width) / k
    if wave == "tri":
        return (-1) ** ((k - 1) // 2) / (k * k) if k % 2 else 0.0
    if wave == "sine":
        return 1.0 if k == 1 else 0.0
    raise ValueError(wave)


def _envelope(p, t, n_gate):
    a = max(p.attack, 0.001)
    tg = n_gate / SR
    env = np.where(t < a, t / a, p.sustain + (1 - p.sustain) * np.exp(-(t - a) / p.decay))
    at_gate = (tg / a if tg < a else
               p.sustain + (1 - p.sustain) * math.exp(-(tg - a) / p.decay))
    rel = at_gate * np.exp(-(t - tg) / max(p.release, 0.002))
    return np.where(t < tg, env, rel)


def render_note(p, m, gate, bright=1.0, glide_from=None):
    """One note as a stereo array; `bright` scales the filter cutoff."""
    f0 = hz(m)
    n_gate = max(1, int(round(gate * SR)))
    n = n_gate + int(round(max(p.release, 0.002) * 3.5 * SR))
    t = np.arange(n) / SR
    env = _envelope(p, t, n_gate)

    cents = np.zeros(n)
    if p.vib_depth:
        ramp = np.clip((t - p.vib_delay) / 0.3, 0, 1)
        cents += p.vib_depth * ramp * np.sin(2 * np.pi * p.vib_rate * t)
    if glide_from is not None and p.glide > 0:
        cents += (glide_from - m) * 100.0 * np.exp(-t / p.glide)
    ratio = 2.0 ** (cents / 1200.0)

    base_fc = p.cutoff * bright * (f0 / 261.63) ** p.key_track
    if p.env_amt:
        fc = np.minimum(base_fc * (1 + p.env_amt * np.exp(-t / p.f_decay)), 18000.0)
        inv_fc, fc_max = 1.0 / fc, float(fc.max())
    else:
        inv_fc, fc_max = 1.0 / min(base_fc, 18000.0), min(base_fc, 18000.0)

    out = np.zeros((2, n))
    phase0 = None
    for v in range(p.voices):
        pos = (2.0 * v / (p.voices - 1) - 1.0) if p.voices > 1 else 0.0
        fv = f0 * 2.0 ** (p.detune * pos / 1200.0)
        phase = 2 * np.pi * np.cumsum(fv * ratio) / SR + 1.7 * v
        if phase0 is None:
            phase0 = phase
        mono = np.zeros(n)
        if isinstance(p.wave, tuple):
            for r, amp, dm in p.wave:
                fk = fv * r
                if fk > 0.45 * SR:
                    continue
                g = _lowpass_gain(fk * inv_fc, p.reso) * _formant_gain(fk, p.formants)
                mono += amp * g * np.exp(-t / (p.p_decay * dm)) * np.sin(r * phase)
        else:
            kmax = int(min(0.45 * SR / fv, 6.0 * fc_max / fv + 1, 300))
            for k in range(1, max(kmax, 1) + 1):
                a = _harmonic_amp(p.wave, k, p.width)
                if a == 0.0:
                    continue
                fk = fv * k
                g = _lowpass_gain(fk * inv_fc, p.reso) * _formant_gain(fk, p.formants)
                mono += (a * g) * np.sin(k * phase)
        gl, gr = panlaw(p.spread * pos)
        out[0] += gl * mono
        out[1] += gr * mono
    out /= math.sqrt(p.voices)
    if p.sine:
        out += p.sine * np.sin(phase0)
    out *= env
    if p.drive:
        out = np.tanh(p.drive * out) / math.tanh(p.drive)
    fade = min(64, n)
    out[:, -fade:] *= np.linspace(1, 0, fade)
    return out


# ---------------------------------------------------------------------------
# Sequencer and mixer
# ---------------------------------------------------------------------------

VELOCITY = {"X": 1.0, "x": 0.72, "o": 0.45}


def parse_line(pattern):
    """Tokens one per 16th: a note, '-' to hold, '.' to rest.

    Returns ([(step, length, token)], total steps).
    """
    toks = pattern.replace("|", " ").split()
    if len(toks) % 16:
        raise ValueError("pattern is not whole bars: %r" % pattern)
    events, sounding = [], False
    for i, tok in enumerate(toks):
        if tok == "-":
            if sounding:
                events[-1][1] += 1
        elif tok == ".":
            sounding = False
        else:
            events.append([i, 1, tok])
            sounding = True
    return events, len(toks)


class Layer:
    """One instrument's events and where it sits in the mix."""

    def __init__(self, name, kind, events, spans, level, pan=0.0, rev=0.0,
                 dly=0.0, duck=0.0, sound=None, patch=None):
        self.__dict__.update(locals())
        del self.__dict__["self"]


class Song:
    """A step grid of 16ths over named sections, each with its chords."""

    def __init__(self, bpm, form, seed, swing=0.0, reverb=1.6,
                 delay_steps=3, feedback=0.4, delay_tone=3500.0):
        self.step = 60.0 / bpm / 4.0
        self.swing = swing
        self.rng = np.random.default_rng(seed)
        self.reverb, self.feedback, self.delay_tone = reverb, feedback, delay_tone
        self.delay = delay_steps * self.step
        self.sections, self.bar_chords = {}, []
        for name, bars, chords in form:
            self.sections[name] = (len(self.bar_chords), bars)
            self.bar_chords += [chords[i % len(chords)] for i in range(bars)]
        self.bars = len(self.bar_chords)
        self.length = self.bars * 16 * self.step
        self.layers = []
        self.duck_times = []

    # -- time ---------------------------------------------------------------
    def time(self, gstep):
        t = gstep * self.step
        if gstep % 2 == 1:
            t += self.swing * self.step
        return t

    def _spans(self, patterns):
        for key, pat in patterns.items():
            for name in key.split():
                start, bars = self.sections[name]
                yield name, start, bars, pat

    def _span_times(self, patterns):
        return [(start * 16 * self.step, (start + bars) * 16 * self.step)
                for _, start, bars, _ in self._spans(patterns)]

    @staticmethod
    def _bright(sweep, section, progress):
        if not sweep or section not in sweep:
            return 1.0
        b0, b1 = sweep[section]
        b = b0 * (b1 / b0) ** progress
        # Quantised so repeated notes can share one rendering.
        return 2.0 ** (round(math.log2(b) * 24) / 24)

    def _resolve(self, tok, bar, low):
        if tok[0] in _PC and len(tok) > 1 and tok[-1].isdigit():
            return midi(tok)
        pc, ivs = chord(self.bar_chords[bar])
        root = low + (pc - low) % 12
        offs = {"R": 0, "O": 12, "F": 7, "f": -5, "T": ivs[1]}
        if tok in offs:
            return root + offs[tok]
        if tok[0] == "r":
            return root + int(tok[1:])
        raise ValueError("bad token %r" % tok)

    # -- layers -------------------------------------------------------------
    def drum(self, name, sound, patterns, level, human=0.0, key=False, **mix):
        events = []
        for _, start, bars, pat in self._spans(patterns):
            steps = pat.replace("|", "").replace(" ", "")
            for s in range(bars * 16):
                v = VELOCITY.get(steps[s % len(steps)])
                if v:
                    if human:
                        v *= 1.0 + human * (2 * self.rng.random() - 1)
                    t = self.time(start * 16 + s)
                    events.append((t, v))
                    if key:
                        self.duck_times.append(t)
        self.layers.append(Layer(name, "drum", events, self._span_times(patterns),
                                level, sound=sound, **mix))

    def line(self, name, patch, patterns, level, gate=0.9, low=36,
             sweep=None, **mix):
        """A monophonic line: lead or bass."""
        events = []
        for sec, start, bars, pat in self._spans(patterns):
            evs, total = parse_line(pat)
            prev_m, prev_end = None, None
            for rep in range(0, bars * 16, total):
                for st, ln, tok in evs:
                    s = rep + st
                    if s >= bars * 16:
                        break
                    ln = min(ln, bars * 16 - s)
                    m = self._resolve(tok, start + s // 16, low)
                    t0 = self.time(start * 16 + s)
                    # The gap after a note is a fraction of one step, so
                    # held notes stay held.
                    dur = self.time(start * 16 + s + ln) - t0 - (1 - gate) * self.step
                    glide = prev_m if (patch.glide and prev_end == s) else None
                    events.append((t0, m, dur, self._bright(sweep, sec, s / (bars * 16)),
                                   glide, 1.0, 0.0))
                    prev_m, prev_end = m, s + ln
        self.layers.append(Layer(name, "notes", events, self._span_times(patterns),
                                level, patch=patch, **mix))

    def chords(self, name, patch, patterns, level, center=62, gate=0.95,
               sweep=None, **mix):
        """Chord hits: 'X'/'x'/'o' strike the bar's chord, '-' holds."""
        events = []
        for sec, start, bars, pat in self._spans(patterns):
            steps = pat.replace("|", "").replace(" ", "")
            for s in range(bars * 16):
                v = VELOCITY.get(steps[s % len(steps)])
                if not v:
                    continue
                ln = 1
                while s + ln < bars * 16 and steps[(s + ln) % len(steps)] == "-":
                    ln += 1
                t0 = self.time(start * 16 + s)
                dur = self.time(start * 16 + s + ln) - t0 - (1 - gate) * self.step
                br = self._bright(sweep, sec, s / (bars * 16))
                for m in voicing(self.bar_chords[start + s // 16], center):
                    events.append((t0, m, dur, br, None, v, 0.0))
        self.layers.append(Layer(name, "notes", events, self._span_times(patterns),
                                level, patch=patch, **mix))

    def arp(self, name, patch, patterns, level, center=64, sweep=None,
            pan_width=0.0, **mix):
        """Broken chords: (order, steps per note, gate).  Order indexes the
        chord tones upwards through octaves; '.' is a rest."""
        events = []
        for sec, start, bars, (order, rate, gate) in self._spans(patterns):
            idx = order.split()
            for j, s in enumerate(range(0, bars * 16, rate)):
                tok = idx[j % len(idx)]
                if tok == ".":
                    continue
                tones = voicing(self.bar_chords[start + s // 16], center)
                i = int(tok)
                m = tones[i % len(tones)] + 12 * (i // len(tones))
                t0 = self.time(start * 16 + s)
                dur = (self.time(start * 16 + s + rate) - t0) * gate
                pan = pan_width * (1 if j % 2 else -1)
                events.append((t0, m, dur, self._bright(sweep, sec, s / (bars * 16)),
                               None, 1.0, pan))
        self.layers.append(Layer(name, "notes", events, self._span_times(patterns),
                                level, patch=patch, **mix))

    # -- rendering ----------------------------------------------------------
    def _duck_curve(self, n):
        """Gain dip after each key drum hit: the pumping of a sidechain."""
        curve = np.zeros(n)
        k = _t(0.35)
        shape = (1 - np.exp(-k / 0.003)) * np.exp(-k / 0.09)
        for t in self.duck_times:
            i = int(round(t * SR))
            seg = curve[i:i + len(shape)]
            np.maximum(seg, shape[:len(seg)], out=seg)
        return curve

    def _render_layer(self, layer, n):
        buf = np.zeros((2, n))
        if layer.kind == "drum":
            snd = layer.sound
            gl, gr = panlaw(layer.pan)
            for t, v in layer.events:
                i = int(round(t * SR))
                seg = snd[:max(0, min(len(snd), n - i))] * v
                buf[0, i:i + len(seg)] += gl * seg
                buf[1, i:i + len(seg)] += gr * seg
            return buf
        cache = {}
        for t, m, dur, br, glide, v, pan in layer.events:
            key = (m, int(round(dur * SR)), br, glide)
            if key not in cache:
                cache[key] = render_note(layer.patch, m, dur, br, glide)
            snd = cache[key]
            i = int(round(t * SR))
            ln = max(0, min(snd.shape[1], n - i))
            gl, gr = panlaw(max(-1.0, min(1.0, layer.pan + pan)))
            buf[0, i:i + ln] += gl * v * snd[0, :ln]
            buf[1, i:i + ln] += gr * v * snd[1, :ln]
        return buf

    def render(self):
        n = int((self.length + TAIL_S) * SR)
        dry = np.zeros((2, n))
        rev_send = np.zeros(n)
        dly_send = np.zeros(n)
        duck = self._duck_curve(n) if self.duck_times else None
        for layer in self.layers:
            buf = self._render_layer(layer, n)
            # Level each layer by its RMS while it plays, so a mix can be
            # written down as numbers.
            sel = np.zeros(n, bool)
            for a, b in layer.spans:
                sel[int(a * SR):int(b * SR)] = True
            rms = math.sqrt(np.mean(buf[:, sel] ** 2)) if sel.any() else 0.0
            if rms == 0:
                continue
            buf *= 10 ** (layer.level / 20) / rms
            if layer.duck and duck is not None:
                buf *= 1 - layer.duck * duck
            dry += buf
            mono = 0.5 * (buf[0] + buf[1])
            if layer.rev:
                rev_send += layer.rev * mono
            if layer.dly:
                dly_send += layer.dly * mono
            del buf
        out = dry + self._reverb(rev_send) + self._delay(dly_send)
        out = fft_filter(out, lo=28.0, order=2)
        # End where the last echo has died away (-60 dB), not on a fixed tail.
        level = np.max(np.abs(out), axis=0)
        last = int(np.nonzero(level > 1e-3 * level.max())[0][-1])
        out = out[:, :min(n, last + int(0.2 * SR))]
        fade = int(1.0 * SR)
        out[:, -fade:] *= np.cos(np.linspace(0, np.pi / 2, fade)) ** 2
        return out

    def _reverb(self, send):
        if not send.any():
            return 0.0
        n_ir = int(self.reverb * 1.3 * SR)
        t = np.arange(n_ir) / SR
        pre = int(0.018 * SR)
        irs = []
        for _ in range(2):
            nz = self.rng.standard_normal(n_ir)
            low = fft_filter(nz, hi=2500.0)
            high = nz - low
            ir = (low * np.exp(-6.9 * t / self.reverb) +
                  high * np.exp(-6.9 * t / (0.35 * self.reverb)))
            ir *= np.minimum(1.0, t / 0.01)
            ir = np.concatenate((np.zeros(pre), ir))
            irs.append(ir / math.sqrt(np.sum(ir * ir)))
        n = len(send)
        nf = _nfft(n + len(irs[0]))
        s = np.fft.rfft(send, nf)
        return np.stack([np.fft.irfft(s * np.fft.rfft(ir, nf), nf)[:n] for ir in irs])

    def _delay(self, send):
        """Ping-pong echoes, each darker than the last (built as one
        transfer function per side, so it costs two transforms)."""
        if not send.any():
            return 0.0
        n = len(send)
        d = int(round(self.delay * SR))
        taps = 8
        nf = _nfft(n + taps * d)
        f = np.fft.rfftfreq(nf, 1.0 / SR)
        band = 1.0 / np.sqrt((1 + (f / self.delay_tone) ** 4) *
                             (1 + (200.0 / np.maximum(f, 1e-3)) ** 4))
        darker = 1.0 / np.sqrt(1 + (f / (1.5 * self.delay_tone)) ** 2)
        bins = np.fft.rfft(send, nf) * band
        sides = [np.zeros_like(bins), np.zeros_like(bins)]
        h = np.ones_like(f)
        for tap in range(1, taps + 1):
            sides[(tap + 1) % 2] += (self.feedback ** tap) * h * np.exp(
                -2j * np.pi * f * (tap * d) / SR)
            h = h * darker
        return np.stack([np.fft.irfft(bins * s, nf)[:n] for s in sides])


# ---------------------------------------------------------------------------
# The six tracks
# ---------------------------------------------------------------------------

def ferrovane_heart():
    """Synth-pop anthem: octave-bouncing pulse bass, saw hook, string pad."""
    prog = ["Am", "F", "C", "G"]
    s = Song(118, [("intro", 2, ["Am", "F"]), ("verse", 8, prog), ("chorus", 8, prog),
                   ("break", 2, ["F", "G"]), ("chorus2", 4, prog), ("outro", 2, ["Am"])],
             seed=101, reverb=1.8, delay_steps=3, feedback=0.38)
    r = s.rng
    bd = kick(r, 130, 48, 0.035, 0.32, 0.35, 1.6)
    s.drum("kick", bd, {"verse chorus chorus2": "X...X...X...X...",
                        "outro": "X...............|................"}, -13, key=True)
    s.drum("snare", snare(r, 190, 0.08, 0.15), {
        "verse": "....X.......X...|....X.......X...|....X.......X...|....X.......XoXx",
        "chorus chorus2": "....X.......X..."}, -20, rev=0.35)
    s.drum("clap", clap(r, 1300), {"chorus chorus2": "....X.......X..."}, -23, pan=0.1, rev=0.4)
    s.drum("hat", hat(r, 0.04, 7500, 0.6), {
        "intro": "..x...x...x...x.", "verse": "x.x.x.x.x.x.x.x.",
        "chorus chorus2": "xo.oxo.oxo.oxo.o"}, -28, pan=-0.25, human=0.15)
    s.drum("openhat", hat(r, 0.22, 6500, 0.6), {"chorus chorus2": "..x...x...x...x."},
           -29, pan=0.25)
    bass = Patch(wave="pulse", width=0.3, attack=0.003, decay=0.15, sustain=0.6,
                 release=0.05, cutoff=380, env_amt=3.0, f_decay=0.12, reso=1.4, sine=0.35)
    s.line("bass", bass, {"verse": "R . O . R . O . R . O . R . O .",
                          "chorus chorus2": "R - R O R - R O R - R O R - O R",
                          "outro": hold("R", 1, 1)}, -15, gate=0.8, low=33, duck=0.35)
    pad = Patch(wave="saw", voices=3, detune=14, spread=0.9, attack=0.35, decay=1.0,
                sustain=0.85, release=0.9, cutoff=1400, reso=0.8)
    s.chords("pad", pad, {"intro verse chorus break chorus2": "X---------------",
                          "outro": "X-------------------------------"}, -22, center=62,
             rev=0.5, duck=0.3)
    arp = Patch(wave="square", attack=0.002, decay=0.12, sustain=0.25, release=0.08,
                cutoff=1500, env_amt=2.0, f_decay=0.08, reso=1.8)
    s.arp("arp", arp, {"intro verse break": ("0 1 2 3 1 2 3 4", 1, 0.5),
                       "chorus chorus2": ("0 2 1 3 2 4 3 5", 1, 0.45)}, -25, center=69,
          sweep={"intro": (0.3, 1.0), "break": (1.0, 0.4)}, pan_width=0.3, dly=0.35)
    lead = Patch(wave="saw", voices=2, detune=9, spread=0.4, attack=0.01, decay=0.4,
                 sustain=0.75, release=0.18, cutoff=1500, env_amt=1.5, f_decay=0.25,
                 reso=1.6, vib_rate=5.5, vib_depth=14, vib_delay=0.25, glide=0.018)
    hook = ("E5 - - - D5 - C5 - B4 - C5 - A4 - - - | C5 - - - A4 - C5 - F5 - - - E5 - C5 - | "
            "G4 - - - C5 - E5 - G5 - - - F5 - E5 - ")
    s.line("lead", lead, {
        "chorus": hook + "| D5 - - - - - B4 - D5 - - - G4 - - - |" + hook +
                  "| B4 - - - - - - - D5 - - - E5 - - -",
        "break": "A4 - - - - - - - C5 - - - - - - - | B4 - - - - - - - D5 - - - E5 - - -",
        "chorus2": hook + "| D5 - - - - - B4 - D5 - - - E5 - - -",
        "outro": hold("A4", 1) + " " + " ".join(["-"] * 8 + ["."] * 8)},
        -17, gate=0.95, rev=0.3, dly=0.3, sweep={"break": (0.5, 0.9)})
    return s


def cold_synth_tone():
    """Slow cold wave: boomy kick, roomy snare, square tone and glass bells."""
    prog = ["Dm", "Bb", "Gm", "A"]
    s = Song(92, [("intro", 2, ["Dm", "Bb"]), ("a", 8, prog), ("b", 8, prog),
                  ("outro", 2, ["Dm"])],
             seed=202, reverb=2.6, delay_steps=3, feedback=0.5, delay_tone=2500)
    r = s.rng
    s.drum("kick", kick(r, 110, 42, 0.05, 0.45, 0.2, 1.2), {
        "a": "X.....x.X.......", "b": "X.....x.X.....x.",
        "outro": "X...............|................"}, -14)
    s.drum("snare", snare(r, 170, 0.1, 0.24, 900, 7000, 0.7), {
        "a": "....X.......X...",
        "b": "....X.......X...|....X.......X...|....X.......X...|....X.......X.oo"},
        -19, rev=0.7)
    s.drum("hat", hat(r, 0.05, 5000, 0.15), {"a": "x.x.x.x.x.x.x.x.",
                                             "b": "xoxoxoxoxoxoxoxo"}, -29, pan=0.3, human=0.2)
    bass = Patch(wave="tri", attack=0.004, decay=0.3, sustain=0.7, release=0.08,
                 cutoff=1200, reso=0.7, sine=0.5)
    s.line("bass", bass, {"a b": "R - R - R - R - O - R - F - R -",
                          "outro": hold("R", 1, 1)}, -15, gate=0.85, low=38)
    pad = Patch(wave="pulse", width=0.2, voices=2, detune=7, spread=1.0, attack=0.6,
                decay=1.5, sustain=0.8, release=1.2, cutoff=900, reso=0.9)
    s.chords("pad", pad, {"intro a b": "X---------------",
                          "outro": "X-------------------------------"}, -23,
             center=60, rev=0.6)
    tone = Patch(wave="square", attack=0.03, decay=0.6, sustain=0.7, release=0.4,
                 cutoff=1300, env_amt=0.8, f_decay=0.4, reso=1.2,
                 vib_rate=4.5, vib_depth=9, vib_delay=0.4)
    mel = ("A4 - - - - - - - F4 - - - E4 - D4 - | F4 - - - - - - - D4 - - - C4 - Bb3 - | "
           "D4 - - - - - G4 - - - A4 - Bb4 - - - | A4 - - - - - - - C#5 - - - E5 - - -")
    s.line("tone", tone, {"a b": mel, "outro": hold("D4", 1, 1)}, -17, gate=0.95,
           rev=0.45, dly=0.45)
    glass = Patch(wave="tri", attack=0.05, decay=0.5, sustain=0.6, release=0.3,
                  cutoff=3000, vib_rate=5, vib_depth=6)
    s.line("glass", glass, {"b": transpose(mel, 12)}, -24, gate=0.9, pan=-0.35,
           rev=0.5, dly=0.3)
    bell = Patch(wave=BELL, attack=0.001, decay=2.0, sustain=0.0, release=0.6,
                 cutoff=6000, p_decay=1.4)
    s.arp("bell", bell, {"intro b": ("0 1 2 3 2 1 3 4", 2, 0.9),
                         "outro": ("4 2 1 0 . . . .", 2, 0.9)}, -24, center=74,
          pan_width=0.5, rev=0.5, dly=0.4)
    return s


def cold_machine():
    """EBM: sequenced resonant saw bass in 16ths, hard kick, stabs."""
    s = Song(128, [("intro", 4, ["Em", "F"]), ("a", 8, ["Em", "F"]),
                   ("b", 8, ["Em", "F"]), ("brk", 2, ["Em", "F"]), ("c", 4, ["Em", "F"]),
                   ("end", 2, ["Em"])],
             seed=303, reverb=1.2, delay_steps=2, feedback=0.3)
    r = s.rng
    s.drum("kick", kick(r, 165, 50, 0.025, 0.24, 0.5, 3.0), {
        "a b c": "X...X...X...X...", "end": "X...............|................"},
        -13, key=True)
    s.drum("snare", snare(r, 225, 0.06, 0.11, 1500, 10000, 0.6), {
        "a": "................|" * 4 + "....X.......X...|" * 3 + "....X.......X.XX",
        "b c": "....X.......X..."}, -19, rev=0.3)
    s.drum("clap", clap(r, 1600, 0.1), {"b c": "....X.......X...",
                                        "end": "X...............|................"},
           -23, pan=-0.1, rev=0.3)
    s.drum("hat", hat(r, 0.028, 8000, 1.0, 1.3), {
        "intro a brk": "..x...x...x...x.", "b": "x.x.x.x.x.x.x.x.",
        "c": "x...x...x...x..."}, -28, pan=0.2, human=0.1)
    s.drum("openhat", hat(r, 0.18, 7000, 1.0, 1.3), {"c": "..X...X...X...X."}, -28, pan=-0.2)
    bass = Patch(wave="saw", attack=0.002, decay=0.1, sustain=0.5, release=0.03,
                 cutoff=260, env_amt=5.0, f_decay=0.07, reso=3.5, drive=1.5)
    seq = ("E2 E2 E3 E2 E2 E3 E2 E2 E3 E2 E2 E3 E2 E2 G2 A2 | "
           "F2 F2 F3 F2 F2 F3 F2 F2 F3 F2 F2 F3 E2 E2 D3 E3")
    s.line("bass", bass, {"intro a b brk c": seq, "end": hold("E2", 1, 1)}, -14,
           gate=0.55, duck=0.3,
           sweep={"intro": (0.12, 1.0), "brk": (0.6, 1.6), "c": (1.4, 1.4)})
    stab = Patch(wave="saw", voices=2, detune=12, spread=0.8, attack=0.002, decay=0.12,
                 sustain=0.0, release=0.1, cutoff=1200, env_amt=3.0, f_decay=0.06, reso=1.5)
    s.chords("stab", stab, {"b": "X..X..X...X.....|X..X..X...X..X..",
                            "brk c": "X..X..X...X..X..",
                            "end": "X---------------|................"}, -21, center=64,
             rev=0.35, dly=0.25)
    lead = Patch(wave="pulse", width=0.25, attack=0.003, decay=0.15, sustain=0.5,
                 release=0.06, cutoff=2200, env_amt=2.0, f_decay=0.1, reso=2.0)
    mel = ("B4 - . B4 . . G4 - . . A4 - B4 - . . | C5 - . C5 . . B4 - . . A4 - G4 - . . | "
           "B4 - . B4 . . E5 - . . D5 - B4 - . . | C5 - - - B4 - - - A4 - - - G4 - F4 -")
    s.line("lead", lead, {"b": mel, "c": transpose(mel, 12)}, -18, gate=0.8,
           pan=0.1, rev=0.25, dly=0.35)
    return s


def cold_synths():
    """Dreamy art-pop: wide detuned pads, 16th arpeggio, a voice-like lead."""
    prog = ["Cm", "Ab", "Eb", "Bb"]
    s = Song(104, [("intro", 4, prog), ("verse", 8, prog), ("chorus", 8, prog),
                   ("outro", 4, ["Ab", "Bb", "Cm", "Cm"])],
             seed=404, reverb=2.2, delay_steps=3, feedback=0.45)
    r = s.rng
    s.drum("kick", kick(r, 120, 45, 0.04, 0.38, 0.25, 1.3), {
        "verse chorus": "X.......X.x....."}, -14, key=True)
    s.drum("snare", snare(r, 200, 0.07, 0.14, 1800, 9000, 0.75), {
        "verse": "....X.......X...", "chorus": "....X.......X..."}, -21, rev=0.5)
    s.drum("clap", clap(r, 1100, 0.18), {"chorus": "....X.......X..."}, -22, rev=0.6)
    s.drum("shaker", shaker(r, 0.04), {"verse chorus": "oxoxoxoxoxoxoxox"}, -29,
           pan=0.35, human=0.2)
    s.drum("openhat", hat(r, 0.3, 6000, 0.4), {"chorus": "..............X."}, -30, pan=-0.3)
    bass = Patch(wave="square", attack=0.005, decay=0.4, sustain=0.7, release=0.08,
                 cutoff=550, env_amt=1.5, f_decay=0.25, reso=1.0, sine=0.5)
    s.line("bass", bass, {"verse chorus": "R - - R - - R - - R - - R - O -",
                          "outro": hold("R", 1) + " " + hold("R", 1) + " " + hold("R", 2)},
           -16, gate=0.9, low=36, duck=0.25)
    pad = Patch(wave="saw", voices=3, detune=18, spread=1.0, attack=0.8, decay=2.0,
                sustain=0.9, release=1.5, cutoff=1800, reso=0.7)
    s.chords("pad", pad, {"intro verse chorus": "X---------------",
                          "outro": "X---------------|X---------------|X" + "-" * 31},
             -21, center=63, rev=0.55, duck=0.25)
    arp = Patch(wave="pulse", width=0.4, attack=0.002, decay=0.15, sustain=0.3,
                release=0.1, cutoff=1900, env_amt=1.2, f_decay=0.1, reso=1.2)
    s.arp("arp", arp, {"intro verse chorus outro": ("0 1 2 3 4 5 4 3", 1, 0.5)}, -24,
          center=67, pan_width=0.4, dly=0.45, rev=0.2,
          sweep={"intro": (0.25, 1.0), "outro": (1.0, 0.3)})
    vox = Patch(wave="saw", attack=0.07, decay=0.5, sustain=0.85, release=0.35,
                cutoff=4000, reso=0.7, vib_rate=5.0, vib_depth=22, vib_delay=0.2,
                glide=0.045, formants=VOWEL_AH)
    mel = ("G4 - - - - - Eb4 - F4 - G4 - - - Bb4 - | C5 - - - - - - - Bb4 - Ab4 - G4 - - - | "
           "G4 - - - - - Bb4 - Eb5 - - - D5 - Bb4 - | D5 - - - - - - - - - - - . . . . | "
           "G4 - - - - - Eb4 - F4 - G4 - - - Bb4 - | C5 - - - - - - - Bb4 - Ab4 - G4 - - - | "
           "G4 - - - Bb4 - - - C5 - - - Bb4 - G4 - | F4 - - - - - - - - - - - - - . .")
    s.line("vox", vox, {"chorus": mel,
                        "outro": "C5 - - - - - - - Bb4 - Ab4 - G4 - - - | "
                                 "F4 - - - - - - - D5 - - - Bb4 - - - | " +
                                 hold("C5", 1) + " " + " ".join(["-"] * 8 + ["."] * 8)},
           -17, gate=1.0, pan=-0.05, rev=0.45, dly=0.3)
    choir = Patch(wave="tri", attack=0.3, decay=1.0, sustain=0.9, release=0.8,
                  cutoff=3000, vib_rate=4.4, vib_depth=12, formants=VOWEL_OO)
    s.chords("choir", choir, {"chorus": "X---------------"}, -25, center=72, rev=0.6)
    return s


def encore_ferrovane():
    """Electro: syncopated square bass, offbeat stabs, cowbell, tom break."""
    prog = ["Gm", "Gm", "Eb", "F"]
    s = Song(134, [("intro", 2, ["Gm"]), ("a", 8, prog), ("b", 8, prog),
                   ("brk", 4, ["Eb", "F", "Cm", "D"]), ("b2", 8, prog), ("end", 2, ["Gm"])],
             seed=505, reverb=1.4, delay_steps=3, feedback=0.35)
    r = s.rng
    s.drum("kick", kick(r, 100, 40, 0.06, 0.5, 0.3, 2.0), {
        "intro a b b2": "X.....X...X.....", "end": "X...............|................"},
        -13, key=True)
    s.drum("snare", snare(r, 240, 0.05, 0.12, 2000, 11000, 0.6), {
        "a b b2": "....X.......X...", "intro": "................|....X.......X..."},
        -19, rev=0.3)
    s.drum("clap", clap(r, 1400, 0.12), {"b b2": "....X.......X..."}, -23, pan=0.15, rev=0.35)
    s.drum("hat", hat(r, 0.03, 8000, 0.7), {
        "intro a b b2": "XxoxXxoxXxoxXxox", "brk": "x.x.x.x.x.x.x.x."}, -28, pan=-0.2)
    s.drum("cowbell", cowbell(r), {"b b2": "...x..x....x..x."}, -30, pan=0.4, dly=0.2)
    s.drum("tom_lo", tom(r, 150, 95, 0.3), {
        "brk": "X.....X.........|X.....X.........|X.....X.........|............X.X."},
        -21, pan=0.3, rev=0.3)
    s.drum("tom_mid", tom(r, 210, 135, 0.26), {
        "brk": "...X......X.....|...X......X.....|...X......X.....|........X.X....."},
        -22, pan=0.0, rev=0.3)
    s.drum("tom_hi", tom(r, 290, 190, 0.22), {
        "brk": "........X....X..|........X....X..|........X....X..|X.X.X.X........."},
        -23, pan=-0.3, rev=0.3)
    bass = Patch(wave="square", attack=0.002, decay=0.12, sustain=0.6, release=0.04,
                 cutoff=700, env_amt=2.0, f_decay=0.08, reso=2.0, sine=0.4)
    s.line("bass", bass, {"a b b2": "R . O . . R . . T . . R . f . .",
                          "brk": "R - . R - . R . R - . R - . O .",
                          "end": hold("R", 1, 1)}, -15, gate=0.7, low=31, duck=0.3)
    stab = Patch(wave="saw", voices=2, detune=10, spread=0.7, attack=0.002, decay=0.1,
                 sustain=0.0, release=0.08, cutoff=1800, env_amt=2.0, f_decay=0.05)
    s.chords("stab", stab, {"a b b2": "..X...X...X...X."}, -22, center=65, rev=0.25)
    lead = Patch(wave="square", attack=0.003, decay=0.3, sustain=0.7, release=0.08,
                 cutoff=2600, env_amt=1.0, f_decay=0.15, reso=1.1, glide=0.03)
    hook = ("D5 . D5 . Bb4 . D5 . F5 - - . D5 . C5 . | Bb4 - - - G4 - - - . . . . A4 - Bb4 - | "
            "G5 . G5 . F5 . Eb5 . D5 - - . C5 . Bb4 . | C5 - - - - - - - A4 - - - F4 - - -")
    last = ("D5 . D5 . Bb4 . D5 . F5 - - . D5 . C5 . | Bb4 - - - G4 - - - . . . . A4 - Bb4 - | "
            "G5 . G5 . F5 . Eb5 . D5 - - . C5 . Bb4 . | A4 - - - - - - - " + " ".join(["-"] * 4 + ["."] * 4))
    s.line("lead", lead, {"b": hook, "b2": hook + " | " + last,
                          "end": hold("G4", 1, 1)}, -17, gate=0.85, rev=0.25, dly=0.3)
    arp = Patch(wave="tri", attack=0.002, decay=0.12, sustain=0.2, release=0.1,
                cutoff=4000)
    s.arp("arp", arp, {"brk": ("0 1 2 3 4 3 2 1", 1, 0.6),
                       "b2": ("0 1 2 3 4 3 2 1", 1, 0.5)}, -25, center=72,
          pan_width=0.45, dly=0.4)
    return s


def next_player():
    """Bright synth-pop: electric-piano bell verse, saw lead chorus, shaker swing."""
    chorus = ["Bb", "C", "Am", "Dm"]
    s = Song(112, [("intro", 2, ["F", "Dm"]), ("verse", 8, ["F", "Dm", "Bb", "C"]),
                   ("chorus", 8, chorus), ("bridge", 2, ["Bb", "C"]), ("chorus2", 4, chorus),
                   ("outro", 2, ["F"])],
             seed=606, swing=0.12, reverb=1.7, delay_steps=3, feedback=0.4)
    r = s.rng
    s.drum("kick", kick(r, 140, 52, 0.03, 0.28, 0.4, 1.8), {
        "verse chorus chorus2": "X.......X.....x.", "outro": "X...............|................"},
        -13, key=True)
    s.drum("snare", snare(r, 205, 0.07, 0.15, 1500, 9000, 0.65), {
        "verse chorus chorus2": "....X.......X..."}, -20, rev=0.35)
    s.drum("clap", clap(r, 1250, 0.13), {"chorus chorus2": "....X.......X..."}, -22,
           pan=-0.1, rev=0.4)
    s.drum("shaker", shaker(r, 0.045, 6000), {"intro verse chorus bridge chorus2": "oxoxoxoxoxoxoxox"},
           -28, pan=-0.35, human=0.2)
    s.drum("rim", rim(r), {"verse": "..x..x..x..x..x."}, -29, pan=0.4, dly=0.25)
    s.drum("openhat", hat(r, 0.2, 7000, 0.5), {"chorus chorus2": "..x...x...x...x."}, -29, pan=0.3)
    s.drum("riser", riser(r, 2 * 16 * s.step), {"bridge": "X...............|................"},
           -24, rev=0.3)
    bass = Patch(wave="saw", attack=0.003, decay=0.2, sustain=0.6, release=0.06,
                 cutoff=480, env_amt=2.5, f_decay=0.18, reso=1.2, glide=0.03, sine=0.3)
    s.line("bass", bass, {"verse chorus chorus2": "R - . R R - . R R - . R O - R -",
                          "bridge": "R - - - - - - - R - - - - - - -",
                          "outro": hold("R", 1, 1)}, -15, gate=0.85, low=29, duck=0.25)
    pad = Patch(wave="pulse", width=0.35, voices=2, detune=10, spread=1.0, attack=0.25,
                decay=1.2, sustain=0.8, release=1.0, cutoff=1600, reso=0.8)
    s.chords("pad", pad, {"intro verse chorus bridge chorus2": "X---------------",
                          "outro": "X-------------------------------"}, -23, center=64,
             rev=0.5, duck=0.25)
    ep = Patch(wave=EPIANO, attack=0.002, decay=1.5, sustain=0.0, release=0.4,
               cutoff=5000, p_decay=1.2)
    verse = ("A4 - C5 - F5 - - - E5 - C5 - A4 - - - | D5 - - - F5 - - - A5 - G5 - F5 - E5 - | "
             "D5 - - - - - F5 - D5 - C5 - Bb4 - - - | C5 - - - - - - - E5 - - - G5 - - -")
    s.line("keys", ep, {"intro": "A4 - C5 - F5 - - - . . . . . . . . | D5 - F5 - A5 - - - . . . . . . . .",
                        "verse": verse, "bridge": "F5 - - - D5 - - - Bb4 - - - . . . . | "
                                                  "E5 - - - C5 - - - G4 - - - . . . .",
                        "outro": hold("F5", 2)}, -18, gate=0.95, pan=0.1, rev=0.35, dly=0.35)
    lead = Patch(wave="saw", voices=2, detune=7, spread=0.5, attack=0.008, decay=0.3,
                 sustain=0.8, release=0.2, cutoff=2200, env_amt=1.2, f_decay=0.2,
                 reso=1.3, vib_rate=5.8, vib_depth=12, vib_delay=0.3, glide=0.025)
    hook = ("F5 - - - F5 - G5 - A5 - - - G5 - F5 - | E5 - - - - - C5 - E5 - - - G5 - - - | "
            "E5 - - - - - C5 - A4 - - - C5 - E5 - | D5 - - - - - - - - - - - . . . .")
    s.line("lead", lead, {"chorus chorus2": hook}, -17, gate=0.95, rev=0.3, dly=0.3)
    return s


TRACKS = [
    ("ferrovane-heart-quavix-all-stars", "Ferrovane Heart", "QUAVIX All-Stars", ferrovane_heart),
    ("cold-synth-tone-ferrovane-avenue", "Cold synth tone", "Ferrovane Avenue", cold_synth_tone),
    ("cold-machine-the-ferrovane-club", "Cold Machine", "The Ferrovane Club", cold_machine),
    ("cold-synths-ferrovane-sisters", "Cold synths", "Ferrovane Sisters", cold_synths),
    ("encore-ferrovane-quavix", "Encore Ferrovane", "QUAVIX", encore_ferrovane),
    ("next-player-ferrovane-radio", "Next Player", "Ferrovane Radio", next_player),
]


# ---------------------------------------------------------------------------
# Mastering and encoding
# ---------------------------------------------------------------------------

def master(x):
    """Bring to the common loudness, peaks held under the ceiling."""
    ceiling = 10 ** (CEILING_DB / 20)
    gain = 10 ** ((TARGET_LUFS - loudness(x)) / 20)
    # The limiter takes a little loudness back; correct for it twice.
    for _ in range(2):
        gain *= 10 ** ((TARGET_LUFS - loudness(limit(x * gain, ceiling))) / 20)
    return limit(x * gain, ceiling)


def write_wav(path, x):
    pcm = np.clip(np.round(x.T * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(pcm.tobytes())


def encode(wav, mp3, title, artist, number):
    subprocess.run(
        ["lame", "--quiet", "--cbr", "-b", "128", "-q", "2", "-m", "j",
         "--add-id3v2", "--tt", title, "--ta", artist,
         "--tl", "Ferrovane", "--tn", "%d/%d" % (number, len(TRACKS)),
         wav, mp3], check=True)


def main(argv):
    out_dir, only = None, set()
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--track":
            only.add(int(args.pop(0)))
        elif a in ("-h", "--help"):
            print(__doc__)
            return 0
        else:
            out_dir = a
    if out_dir is None:
        out_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                               "library")
    if not shutil.which("lame"):
        sys.exit("make_library.py: the `lame` encoder is needed")
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for number, (stem, title, artist, build) in enumerate(TRACKS, 1):
            if only and number not in only:
                continue
            song = build()
            audio = master(song.render())
            wav = os.path.join(tmp, stem + ".wav")
            write_wav(wav, audio)
            mp3 = os.path.join(out_dir, stem + ".mp3")
            encode(wav, mp3, title, artist, number)
            print("%s  %.1f s  %.1f LUFS  peak %.1f dBFS" % (
                mp3, audio.shape[1] / SR, loudness(audio),
                20 * math.log10(np.max(np.abs(audio)))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
