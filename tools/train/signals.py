"""Training and validation material synthesised at the internal rate: plucked strings and strums, bass
notes, drum-like bursts, sweeps, tones, pink noise and mixtures. Deterministic for a given seed."""
import math
import os
from multiprocessing import Pool

import numpy as np
from scipy.signal import butter, lfilter, sosfilt

PIECE_SECONDS = 0.5
KINDS = ["pluck", "strum", "bass", "drums", "sweep", "tones", "pink", "mix"]


def _bandlimit(x, fs):
    sos = butter(8, 20000.0 / (fs / 2), output="sos")
    hp = butter(2, 15.0 / (fs / 2), btype="high", output="sos")
    return sosfilt(hp, sosfilt(sos, x))


def _karplus(rng, f0, n, fs, decay_s, brightness):
    period = max(2, int(round(fs / f0)))
    burst = rng.uniform(-1, 1, period)
    b, a = butter(1, min(0.99, brightness * 12000.0 / (fs / 2)))
    burst = lfilter(b, a, burst)
    x = np.zeros(max(n, period))
    x[:period] = burst
    # Loop gain per period so that the string decays by 60 dB in decay_s.
    g = 10.0 ** (-3.0 * period / (decay_s * fs))
    den = np.zeros(period + 2)
    den[0] = 1.0
    den[period] = -0.5 * g
    den[period + 1] = -0.5 * g
    return lfilter([1.0], den, x)[:n]


def _place(out, sig, start):
    end = min(len(out), start + len(sig))
    if start < end:
        out[start:end] += sig[:end - start]


def _pluck(rng, n, fs):
    out = np.zeros(n)
    t = 0
    while t < n:
        f0 = 82.4 * 2.0 ** (rng.integers(0, 37) / 12.0)
        note = _karplus(rng, f0, n - t, fs, rng.uniform(0.3, 3.0), rng.uniform(0.2, 1.0))
        _place(out, note * rng.uniform(0.3, 1.0), t)
        t += int(rng.uniform(0.05, 0.4) * fs)
    return out


def _strum(rng, n, fs):
    out = np.zeros(n)
    shapes = [[0, 7, 12, 16, 19, 24], [0, 7, 12, 15, 19, 24], [0, 7, 12], [0, 5, 10, 15, 19, 24]]
    t = int(rng.uniform(0, 0.1) * fs)
    while t < n:
        root = 82.4 * 2.0 ** (rng.integers(0, 12) / 12.0)
        spread = rng.uniform(0.004, 0.03) * fs
        for i, semis in enumerate(shapes[rng.integers(0, len(shapes))]):
            note = _karplus(rng, root * 2.0 ** (semis / 12.0), n, fs, rng.uniform(0.5, 3.0), rng.uniform(0.3, 1.0))
            _place(out, note * rng.uniform(0.4, 0.8), t + int(i * spread))
        t += int(rng.uniform(0.15, 0.5) * fs)
    return out


def _bass(rng, n, fs):
    out = np.zeros(n)
    t = 0
    while t < n:
        f0 = 41.2 * 2.0 ** (rng.integers(0, 30) / 12.0)
        if rng.random() < 0.5:
            note = _karplus(rng, f0, n - t, fs, rng.uniform(0.8, 4.0), rng.uniform(0.1, 0.5))
        else:
            tt = np.arange(n - t) / fs
            saw = 2.0 * ((tt * f0) % 1.0) - 1.0
            cutoff = min(0.9, rng.uniform(300, 3000) / (fs / 2))
            b, a = butter(2, cutoff)
            note = lfilter(b, a, saw) * np.exp(-tt / rng.uniform(0.1, 1.0))
        _place(out, note, t)
        t += int(rng.uniform(0.1, 0.5) * fs)
    return out


def _drums(rng, n, fs):
    out = np.zeros(n)
    t = 0
    while t < n:
        kind = rng.integers(0, 3)
        m = int(0.4 * fs)
        tt = np.arange(m) / fs
        if kind == 0:
            f = 45.0 + 120.0 * np.exp(-tt / 0.03)
            hit = np.sin(2 * np.pi * np.cumsum(f) / fs) * np.exp(-tt / rng.uniform(0.08, 0.3))
            hit[: int(0.002 * fs)] += rng.uniform(-1, 1, int(0.002 * fs)) * 0.5
        else:
            lo, hi = (150.0, 6000.0) if kind == 1 else (5000.0, 18000.0)
            b, a = butter(2, [lo / (fs / 2), hi / (fs / 2)], btype="band")
            hit = lfilter(b, a, rng.normal(0, 1, m)) * np.exp(-tt / rng.uniform(0.02, 0.15))
            if kind == 1:
                hit += 0.5 * np.sin(2 * np.pi * 190.0 * tt) * np.exp(-tt / 0.05)
        _place(out, hit, t)
        t += int(rng.uniform(0.06, 0.3) * fs)
    return out


def _sweep(rng, n, fs):
    tt = np.arange(n) / fs
    f1, f2 = 20.0, 20000.0
    if rng.random() < 0.5:
        f1, f2 = f2, f1
    dur = n / fs
    k = math.log(f2 / f1) / dur
    phase = 2 * np.pi * f1 * (np.exp(k * tt) - 1.0) / k
    return np.sin(phase)


def _tones(rng, n, fs):
    tt = np.arange(n) / fs
    out = np.zeros(n)
    for _ in range(rng.integers(1, 4)):
        f = 30.0 * 2.0 ** rng.uniform(0, math.log2(8000.0 / 30.0))
        if rng.random() < 0.2:
            f = 1000.0
        out += rng.uniform(0.2, 1.0) * np.sin(2 * np.pi * f * tt + rng.uniform(0, 2 * np.pi))
    steps = np.repeat(rng.uniform(0.1, 1.0, 8), int(math.ceil(n / 8)))[:n]
    b, a = butter(1, 200.0 / (fs / 2))
    return out * lfilter(b, a, steps)


def pink_noise(rng, n, fs):
    spec = np.fft.rfft(rng.normal(0, 1, n))
    f = np.fft.rfftfreq(n, 1.0 / fs)
    spec[1:] /= np.sqrt(f[1:])
    spec[0] = 0.0
    return np.fft.irfft(spec, n)


def _pink(rng, n, fs):
    x = pink_noise(rng, n, fs)
    env = np.repeat(rng.uniform(0.2, 1.0, 4), int(math.ceil(n / 4)))[:n]
    return x * env


GENERATORS = {"pluck": _pluck, "strum": _strum, "bass": _bass, "drums": _drums, "sweep": _sweep,
              "tones": _tones, "pink": _pink}


def piece(args):
    seed, index, fs = args
    rng = np.random.default_rng([seed, index])
    n = int(PIECE_SECONDS * fs)
    kind = KINDS[index % len(KINDS)]
    if kind == "mix":
        names = rng.choice(list(GENERATORS), 2, replace=False)
        parts = [GENERATORS[k](rng, n, fs) for k in names]
        x = sum(p / (np.abs(p).max() + 1e-12) * rng.uniform(0.3, 1.0) for p in parts)
    else:
        x = GENERATORS[kind](rng, n, fs)
    x = _bandlimit(x, fs)
    return (x / (np.abs(x).max() + 1e-12)).astype(np.float32)


def bank(seed, count, fs, processes=3, cache_dir=None):
    """count pieces of PIECE_SECONDS each, peak-normalised, as a (count, n) float32 array."""
    path = None
    if cache_dir:
        os.makedirs(cache_dir, exist_ok=True)
        path = os.path.join(cache_dir, f"bank_{seed}_{count}_{fs}.npy")
        if os.path.exists(path):
            return np.load(path)
    with Pool(processes) as pool:
        pieces = pool.map(piece, [(seed, i, fs) for i in range(count)], chunksize=8)
    data = np.stack(pieces)
    if path:
        np.save(path, data)
    return data
