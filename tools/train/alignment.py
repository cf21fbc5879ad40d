"""Where the wet path's sound lands in time, so that the plug-in can line its dry path up with it.

The kernel's main tap sets the bulk delay, but the tone itself lags a little on top (its post
low-pass and shelves), the more so the lower the frequency: some 15 microseconds in the bass at
the default tone. The plug-in delays its dry path by a whole number of samples: the cross-
correlation's peak for pink noise, rounded up, since a dry path a fraction of a sample late keeps
the wet path's phase lag in the treble from combing at a half mix, and meets the bass on time.
"""
import copy
import math

import numpy as np
import torch

import signals
from gru_ext import gru
from tone_net import correlate

DEFAULT_KNOBS = (0.33, 0.33)  # the plug-in's default tone
LEVEL_DB = -40.0  # quiet enough that the cell is all but linear
SECONDS = 0.5
SEED = 4242


def wet_delay(net, fs):
    """Delay of the model's output against its input, in samples: the cross-correlation's peak
    (parabolically interpolated) for pink noise band-limited to 20 kHz, at the default tone."""
    net = copy.deepcopy(net).double()
    rng = np.random.default_rng(SEED)
    x = signals._bandlimit(signals.pink_noise(rng, int(SECONDS * fs), fs), fs)
    x *= 10.0 ** (LEVEL_DB / 20.0) / np.abs(x).max()
    xin = torch.tensor(np.concatenate([np.zeros(net.taps - 1), x]))[None]
    with torch.no_grad():
        g = net.generate(torch.tensor([DEFAULT_KNOBS], dtype=torch.float64))
        hs = gru(correlate(xin, g["conv"]), g["ih"], g["hh"])
        y = (hs @ net.linear_out.weight[0]).numpy()[0]

    size = 1 << int(np.ceil(np.log2(2 * len(x))))
    xc = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)[: net.taps]
    i = int(np.argmax(xc))
    if 0 < i < len(xc) - 1:
        a, b, c = xc[i - 1], xc[i], xc[i + 1]
        return i + 0.5 * (a - c) / (a - 2.0 * b + c)
    return float(i)


def dry_delay(net, fs):
    """Whole samples by which the plug-in delays its dry path to meet the wet one."""
    return int(math.ceil(wet_delay(net, fs)))
