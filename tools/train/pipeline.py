"""Shared pieces of training and evaluation: knob sampling, windows with teacher targets, the model's
rendering of a window, and the error measures."""
import math

import numpy as np
import torch

import teacher
from gru_ext import gru
from tone_net import correlate

PRESETS = [(0.35, 0.35), (0.25, 0.5), (0.5, 0.25), (0.05, 0.85), (0.85, 0.05)]
CORNERS = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]
PREEMPHASIS_HZ = 1140.0


def layout(v):
    """Window layout: teacher pre-roll, kernel history, GRU warm-up, loss span."""
    pre = 2 * v["warmup"]
    return dict(pre=pre, history=v["taps"] - 1, warmup=v["warmup"], span=v["span"],
                total=pre + v["taps"] - 1 + v["warmup"] + v["span"])


def triangle_grid(step=0.1):
    n = int(round(1.0 / step))
    return [(round(i * step, 6), round(j * step, 6)) for i in range(n + 1) for j in range(n + 1 - i)]


def sample_knobs(rng, count):
    """Mostly the 0.05 grid that the plug-in's knobs take, inside the triangle and outside it."""
    out = []
    for _ in range(count):
        u = rng.random()
        if u < 0.55:
            while True:
                k1, k2 = rng.integers(0, 21, 2) / 20.0
                if k1 + k2 <= 1.0 + 1e-9:
                    break
        elif u < 0.8:
            a, b = rng.random(2)
            if a + b > 1.0:
                a, b = 1.0 - a, 1.0 - b
            k1, k2 = a, b
        elif u < 0.9:
            k1, k2 = CORNERS[rng.integers(0, 3)] if rng.random() < 0.5 else PRESETS[rng.integers(0, 5)]
        else:
            while True:
                k1, k2 = (rng.integers(0, 21, 2) / 20.0) if rng.random() < 0.6 else rng.random(2)
                if k1 + k2 > 1.0:
                    break
        out.append((float(k1), float(k2)))
    return out


def sample_peak_db(rng):
    return rng.uniform(0.0, 6.0) if rng.random() < 0.12 else rng.uniform(-30.0, 0.0)



def make_windows(windows, knobs, peaks_db, v, fs):
    """Model inputs (history, warm-up, span) and teacher targets over the loss span."""
    lay = layout(v)
    xs, ys = [], []
    for x, (k1, k2), peak_db in zip(windows, knobs, peaks_db):
        x = x.astype(np.float64)
        x *= 10.0 ** (peak_db / 20.0) / (np.abs(x).max() + 1e-12)
        y = teacher.process(x, k1, k2, fs, v["delay"])
        xs.append(x[lay["pre"]:])
        ys.append(y[-lay["span"]:])
    return torch.tensor(np.stack(xs)), torch.tensor(np.stack(ys))


def random_windows(rng, bank, count, total, fs, steady_share=0.0):
    """Windows of the bank; a share of steady sines, where a DC offset of the model shows most."""
    out = []
    for _ in range(count):
        if rng.random() < steady_share:
            f = 30.0 * 2.0 ** rng.uniform(0.0, math.log2(4000.0 / 30.0))
            out.append(np.sin(2.0 * math.pi * f * np.arange(total) / fs + rng.uniform(0, 2 * math.pi)))
        else:
            piece = rng.integers(0, bank.shape[0])
            start = rng.integers(0, bank.shape[1] - total + 1)
            out.append(bank[piece, start:start + total])
    return out


def render(net, knobs, x, v):
    """Model output over the loss span for inputs x (B, history + warm-up + span)."""
    g = net.generate(torch.tensor(knobs, dtype=torch.float64))
    conv = correlate(x, g["conv"])
    hs = gru(conv, g["ih"], g["hh"])
    y = hs @ net.linear_out.weight[0]
    return y[:, -v["span"]:]


def preemphasis(y, fs):
    a = math.exp(-2.0 * math.pi * PREEMPHASIS_HZ / fs)
    return y[:, 1:] - a * y[:, :-1]


def clip_errors(y_hat, y, fs):
    """Per clip: pre-emphasised ESR, plain ESR, DC error relative to the target's power."""
    eps = 1e-10
    pe, pt = preemphasis(y_hat, fs), preemphasis(y, fs)
    esr_pre = ((pe - pt) ** 2).sum(1) / ((pt ** 2).sum(1) + eps)
    esr = ((y_hat - y) ** 2).sum(1) / ((y ** 2).sum(1) + eps)
    dc = (y_hat.mean(1) - y.mean(1)) ** 2 / ((y ** 2).mean(1) + eps)
    return esr_pre, esr, dc


def loss_of(y_hat, y, fs, dc_weight=10.0):
    esr_pre, esr, dc = clip_errors(y_hat, y, fs)
    return esr_pre.mean() + 0.1 * esr.mean() + dc_weight * dc.mean()


def validation_set(bank, v, fs, knob_points, clips_per_point, seed):
    rng = np.random.default_rng(seed)
    lay = layout(v)
    sets = []
    for k in knob_points:
        windows = random_windows(rng, bank, clips_per_point, lay["total"], fs)
        peaks = list(np.linspace(-30.0, 0.0, clips_per_point))
        x, y = make_windows(windows, [k] * clips_per_point, peaks, v, fs)
        sets.append((k, x, y))
    return sets


def validate(net, sets, v, fs):
    """Pre-emphasised ESR per knob point (total error over total target energy of its clips)."""
    out = {}
    with torch.no_grad():
        for k, x, y in sets:
            y_hat = render(net, [k] * x.shape[0], x, v)
            pe, pt = preemphasis(y_hat, fs), preemphasis(y, fs)
            out[k] = float(((pe - pt) ** 2).sum() / (pt ** 2).sum())
    return out
