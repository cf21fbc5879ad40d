"""Measures a weight document against the teacher and the quality goals, and draws its plots.

    python3 tools/train/evaluate.py --variant 48x2 --document resources/params_48x2.json

Writes <out>/<variant>_quality.json and <out>/<variant>.png (default out: tools/train/runs/quality).
"""
import argparse
import json
import math
import os
import sys

import numpy as np

# Other jobs share the machine: waiting threads must sleep, not spin, or they starve the busy ones.
os.environ.setdefault("OMP_WAIT_POLICY", "passive")
import torch  # noqa: E402
from scipy.signal import csd, welch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gru_ext  # noqa: E402
import pipeline  # noqa: E402
import signals  # noqa: E402
import teacher  # noqa: E402
from export import load_document  # noqa: E402
from tone_net import VARIANTS, ToneNet, correlate, main_tap_index  # noqa: E402

CORNER_NAMES = {(0.0, 0.0): "NEUTRAL", (1.0, 0.0): "DARK", (0.0, 1.0): "BRIGHT"}


def render_full(net, knobs, x, chunk=16):
    """Model output for the same input x under each knob pair, from silence and a zero state."""
    xin = torch.tensor(np.concatenate([np.zeros(net.taps - 1), x]))[None]
    out = []
    with torch.no_grad():
        for i in range(0, len(knobs), chunk):
            ks = knobs[i:i + chunk]
            g = net.generate(torch.tensor(ks, dtype=torch.float64))
            conv = correlate(xin.expand(len(ks), -1), g["conv"])
            hs = gru_ext.gru(conv, g["ih"], g["hh"])
            out.append((hs @ net.linear_out.weight[0]).numpy())
    return np.concatenate(out)


def sine(fs, freq, db, seconds):
    n = np.arange(int(seconds * fs))
    return 10.0 ** (db / 20.0) * np.sin(2.0 * math.pi * freq * n / fs)


def dc_ratio_db(y):
    return 20.0 * math.log10(abs(y.mean()) / math.sqrt(np.mean(y ** 2)) + 1e-30)


def thd(y, fs, freq):
    w = np.hanning(len(y))
    spec = np.abs(np.fft.rfft(y * w))
    bin_hz = fs / len(y)

    def peak(f):
        b = int(round(f / bin_hz))
        return spec[max(b - 3, 0):b + 4].max()

    h1 = peak(freq)
    harmonics = [peak(k * freq) for k in range(2, 11) if k * freq < 0.45 * fs]
    return math.sqrt(sum(h * h for h in harmonics)) / h1, [20 * math.log10(h / h1) for h in harmonics[:2]]


def band_tilt_db(x, y, fs):
    """Output high-to-low energy ratio (2-20 kHz over 40-500 Hz) relative to the input's."""
    f, px = welch(x, fs, nperseg=8192)
    _, py = welch(y, fs, nperseg=8192)
    lo = (f >= 40) & (f < 500)
    hi = (f >= 2000) & (f < 20000)
    return 10 * math.log10((py[hi].sum() / py[lo].sum()) / (px[hi].sum() / px[lo].sum()))


def evaluate(variant, document, out_dir, seed):
    v = VARIANTS[variant]
    fs = v["rate"]
    net = ToneNet(v["taps"], v["delay"])
    load_document(net, document)
    net.double()
    report = {"variant": variant, "document": document}
    steady = slice(int(0.1 * fs), None)

    # 1. Error against the teacher on held-out material.
    vbank = signals.bank(seed * 1000 + 3, 64, fs, 3, os.path.join(HERE, "data"))
    grid = pipeline.triangle_grid(0.1)
    points = list(dict.fromkeys(grid + pipeline.CORNERS + pipeline.PRESETS))
    sets = pipeline.validation_set(vbank, v, fs, points, 8, seed + 11)
    esr = pipeline.validate(net, sets, v, fs)
    grid_values = [esr[k] for k in grid]
    report["esr_preemphasised"] = {
        "grid_step": 0.1, "grid_points": len(grid), "median": float(np.median(grid_values)),
        "max_over_grid": float(max(grid_values)),
        "corners_and_presets": {f"{k[0]},{k[1]}": esr[k] for k in pipeline.CORNERS + pipeline.PRESETS},
    }
    outside = [(0.6, 0.6), (0.8, 0.8), (1.0, 1.0), (1.0, 0.5), (0.5, 1.0)]
    osets = pipeline.validation_set(vbank, v, fs, outside, 8, seed + 12)
    report["esr_preemphasised"]["outside_triangle"] = {
        f"{k[0]},{k[1]}": e for k, e in pipeline.validate(net, osets, v, fs).items()}

    # 2. Main tap over a fine grid of the unit square.
    fine = [(i / 100.0, j / 100.0) for i in range(101) for j in range(101)]
    with torch.no_grad():
        kern = net.generate(torch.tensor(fine, dtype=torch.float32).double())["conv"].float().numpy()
    taps = np.abs(kern).argmax(1)
    want = main_tap_index(v["taps"], v["delay"])
    report["main_tap"] = {"expected_index": want, "pairs": len(fine), "pairs_elsewhere": int((taps != want).sum()),
                          "min_peak_ratio_db": float(np.min(20 * np.log10(
                              np.abs(kern[:, want]) / np.partition(np.abs(kern), -2, axis=1)[:, -2])))}

    # 3. DC on a 0 dBFS 1 kHz sine (and neighbours for information).
    named = pipeline.CORNERS + pipeline.PRESETS
    report["dc_db_rel_rms_1khz"] = {}
    for db in (0.0, 6.0, -6.0, -20.0):
        ys = render_full(net, named, sine(fs, 1000.0, db, 0.3))
        report["dc_db_rel_rms_1khz"][f"{db:+.0f} dBFS"] = {
            f"{k[0]},{k[1]}": dc_ratio_db(y[steady]) for k, y in zip(named, ys)}

    # 4. Boundedness over the unit square with inputs up to +6 dBFS.
    square = [(i / 20.0, j / 20.0) for i in range(21) for j in range(21)]
    rng = np.random.default_rng(seed)
    probes = {"sine 1 kHz +6 dBFS": sine(fs, 1000.0, 6.0, 0.05),
              "sine 50 Hz +6 dBFS": sine(fs, 50.0, 6.0, 0.05),
              "noise +6 dBFS peak": np.clip(rng.normal(0, 0.7, int(0.05 * fs)), -2.0, 2.0),
              "steps +-2": np.repeat(rng.choice([-2.0, 2.0], 20), int(0.0025 * fs))}
    peaks = {}
    for name, x in probes.items():
        peaks[name] = float(np.abs(render_full(net, square, x, chunk=32)).max())
    report["bounded"] = {"max_abs_output": peaks,
                         "cell_bound_sum_abs_out_weights": float(net.linear_out.weight.abs().sum())}

    # 5. Corner tilts on pink noise at -12 dBFS peak, model and teacher.
    pink = signals._pink(np.random.default_rng(seed + 5), int(1.0 * fs), fs)
    pink = signals._bandlimit(pink / np.abs(pink).max(), fs)
    pink *= 10 ** (-12 / 20) / np.abs(pink).max()
    ys = render_full(net, pipeline.CORNERS, pink)
    report["tilt_db_high_over_low"] = {}
    for k, y in zip(pipeline.CORNERS, ys):
        t = teacher.process(pink, *k, fs, v["delay"])
        report["tilt_db_high_over_low"][CORNER_NAMES[k]] = {
            "model": band_tilt_db(pink[:len(pink) - v["delay"]], y[v["delay"]:], fs),
            "teacher": band_tilt_db(pink[:len(pink) - v["delay"]], t[v["delay"]:], fs)}

    # 6. Plots: small-signal magnitude per corner, THD against level.
    plot(net, v, fs, report, os.path.join(out_dir, f"{variant}.png"), seed)
    with open(os.path.join(out_dir, f"{variant}_quality.json"), "w") as f:
        json.dump(report, f, indent=1)
    return report


def plot(net, v, fs, report, path, seed):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(14, 5.5))
    noise = np.random.default_rng(seed + 9).normal(0, 1, int(1.0 * fs))
    noise = signals._bandlimit(noise, fs)
    noise *= 10 ** (-40 / 20) / np.abs(noise).max()
    ys = render_full(net, pipeline.CORNERS, noise)
    d = v["delay"]
    for (k, y), colour in zip(zip(pipeline.CORNERS, ys), ["k", "tab:brown", "tab:cyan"]):
        t = teacher.process(noise, *k, fs, d)
        for sig, style, who in ((y, "-", "model"), (t, "--", "teacher")):
            f, pxy = csd(noise[:len(noise) - d], sig[d:], fs, nperseg=8192)
            _, pxx = welch(noise[:len(noise) - d], fs, nperseg=8192)
            band = (f >= 20) & (f <= 20000)
            axes[0].semilogx(f[band], 20 * np.log10(np.abs(pxy[band] / pxx[band])), style, color=colour,
                             label=f"{CORNER_NAMES[k]} {who}")
    axes[0].set_title("Magnitude at -40 dBFS (model solid, teacher dashed)")
    axes[0].set_xlabel("Hz")
    axes[0].set_ylabel("dB")
    axes[0].grid(True, which="both", alpha=0.3)
    axes[0].legend(fontsize=8)

    levels = np.arange(-40.0, 7.0, 2.0)
    for k, colour in zip(pipeline.CORNERS + [(0.35, 0.35)], ["k", "tab:brown", "tab:cyan", "tab:green"]):
        model_thd, teacher_thd = [], []
        for db in levels:
            x = sine(fs, 1000.0, db, 0.15)
            y = render_full(net, [k], x)[0][int(0.05 * fs):]
            t = teacher.process(x, *k, fs, d)[int(0.05 * fs):]
            model_thd.append(100 * thd(y, fs, 1000.0)[0])
            teacher_thd.append(100 * thd(t, fs, 1000.0)[0])
        name = CORNER_NAMES.get(k, f"{k}")
        axes[1].semilogy(levels, model_thd, "-", color=colour, label=f"{name} model")
        axes[1].semilogy(levels, teacher_thd, "--", color=colour, label=f"{name} teacher")
    axes[1].set_title("THD of a 1 kHz sine against input level")
    axes[1].set_xlabel("input peak, dBFS")
    axes[1].set_ylabel("THD, %")
    axes[1].grid(True, which="both", alpha=0.3)
    axes[1].legend(fontsize=8)
    e = report["esr_preemphasised"]
    fig.suptitle(f"{os.path.basename(report['document'])}: {v['taps']} taps at {fs} Hz, "
                 f"median ESR {e['median']:.4f}, max {e['max_over_grid']:.4f}")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--variant", choices=sorted(VARIANTS), required=True)
    ap.add_argument("--document", required=True)
    ap.add_argument("--out", default=os.path.join(HERE, "runs", "quality"))
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    torch.set_num_threads(args.threads)
    gru_ext.THREADS = args.threads
    report = evaluate(args.variant, args.document, args.out, args.seed)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
