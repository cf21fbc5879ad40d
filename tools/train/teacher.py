"""The teacher effect the tone model learns: tilt EQ, drive, asymmetric soft clipper, post low-pass.

The knob pair is projected onto the triangle NEUTRAL (0, 0), DARK (1, 0), BRIGHT (0, 1) and each
setting is the barycentric blend of the three corner settings. Formulas in README.md.
"""
import math

import numpy as np
from scipy.signal import lfilter

LOW_SHELF_HZ = 250.0
HIGH_SHELF_HZ = 2500.0
# The bias-free cell at rest (r = z = 0.5) is a one-pole low-pass with its pole at 0.5 at 96 kHz;
# the teacher's post low-pass sits at that frequency at both rates.
POST_LOWPASS_HZ = 96000.0 * math.log(2.0) / (2.0 * math.pi)

# Per corner: low shelf dB, high shelf dB, drive dB, asymmetry, second post pole share, output gain dB.
CORNERS = {
    "neutral": dict(low_db=0.0, high_db=0.0, drive_db=14.0, asym=0.35, dark=0.0, out_db=-3.0),
    "dark": dict(low_db=4.0, high_db=-10.0, drive_db=20.0, asym=0.50, dark=1.0, out_db=-2.0),
    "bright": dict(low_db=-8.0, high_db=6.0, drive_db=18.0, asym=0.45, dark=0.0, out_db=-4.0),
}


def project_to_triangle(k1, k2):
    """Nearest point of the triangle k1 >= 0, k2 >= 0, k1 + k2 <= 1."""
    k1 = min(max(float(k1), 0.0), 1.0)
    k2 = min(max(float(k2), 0.0), 1.0)
    excess = k1 + k2 - 1.0
    if excess > 0.0:
        k1, k2 = k1 - excess / 2.0, k2 - excess / 2.0
        if k1 < 0.0:
            k1, k2 = 0.0, 1.0
        elif k2 < 0.0:
            k1, k2 = 1.0, 0.0
    return k1, k2


def settings(k1, k2):
    k1, k2 = project_to_triangle(k1, k2)
    w = {"neutral": 1.0 - k1 - k2, "dark": k1, "bright": k2}
    return {key: sum(w[c] * CORNERS[c][key] for c in CORNERS) for key in CORNERS["neutral"]}


def _bilinear_first_order(b_s, a_s, f0, fs):
    """Digital first-order section from H(s) = (b1 s + b0) / (a1 s + a0), s normalised to w0 = 2 pi f0."""
    k = 1.0 / math.tan(math.pi * f0 / fs)  # s -> k (1 - z^-1) / (1 + z^-1), pre-warped at f0
    b1, b0 = b_s
    a1, a0 = a_s
    b = np.array([b1 * k + b0, b0 - b1 * k])
    a = np.array([a1 * k + a0, a0 - a1 * k])
    return b / a[0], a / a[0]


def tilt_filter(low_db, high_db, fs):
    """Low shelf (DC gain low_db) cascaded with high shelf (HF gain high_db), both first order."""
    gl = 10.0 ** (low_db / 20.0)
    gh = 10.0 ** (high_db / 20.0)
    bl, al = _bilinear_first_order((1.0, gl), (1.0, 1.0), LOW_SHELF_HZ, fs)
    bh, ah = _bilinear_first_order((gh, 1.0), (1.0, 1.0), HIGH_SHELF_HZ, fs)
    return np.convolve(bl, bh), np.convolve(al, ah)


ASYM_WIDTH = 0.4


def clipper(u, asym):
    """tanh of the drive plus a narrow even bump around zero: second harmonic at low and medium levels,
    while a loud signal crosses the bump so briefly that its DC stays far below its level."""
    return np.tanh(u + asym * u * u * np.exp(-(u / ASYM_WIDTH) ** 2))


def post_lowpass(s, dark, fs):
    p = math.exp(-2.0 * math.pi * POST_LOWPASS_HZ / fs)
    one = lfilter([1.0 - p], [1.0, -p], s)
    two = lfilter([1.0 - p], [1.0, -p], one)
    return (1.0 - dark) * one + dark * two


def process(x, k1, k2, fs, delay):
    """Teacher output for input x (1-D, float64) at rate fs; the result is delayed by `delay` samples."""
    st = settings(k1, k2)
    b, a = tilt_filter(st["low_db"], st["high_db"], fs)
    u = lfilter(b, a, x) * 10.0 ** (st["drive_db"] / 20.0)
    y = post_lowpass(clipper(u, st["asym"]), st["dark"], fs) * 10.0 ** (st["out_db"] / 20.0)
    out = np.zeros_like(y)
    out[delay:] = y[:len(y) - delay]
    return out
