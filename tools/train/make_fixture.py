"""Regenerates tests/fixtures/shipped_documents_clip.json: a short clip rendered by this tool through
each shipped document (causal kernel from silence, then the GRU from a zero state), which the C++
model must reproduce.

    python3 tools/train/make_fixture.py
"""
import json
import math
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from export import load_document  # noqa: E402
from gru_ext import gru  # noqa: E402
from tone_net import VARIANTS, ToneNet, correlate  # noqa: E402

CLIP_SAMPLES = 1280
RISE_SAMPLES = 600
KNOB_PAIRS = [(1.0, 0.0), (0.35, 0.35), (0.9, 0.8)]


def clip(fs):
    """A two-partial tone rising from -26 dBFS to 0 dBFS peak and holding there: the output, which
    lags a sample or two, runs from the linear range into saturation."""
    n = np.arange(CLIP_SAMPLES)
    amp = 0.05 * (1.0 / 0.05) ** np.minimum(n / RISE_SAMPLES, 1.0)
    x = amp * (0.8 * np.sin(2 * math.pi * 440.0 * n / fs) + 0.2 * np.sin(2 * math.pi * 1370.0 * n / fs))
    return x.astype(np.float32)


def render(net, knobs, x):
    """Same arithmetic as training: kernel correlation with silence before the clip, GRU from zero."""
    with torch.no_grad():
        g = net.generate(torch.tensor([knobs], dtype=torch.float64))
        # The plug-in generates in single precision; use those values.
        g = {k: t.float().double() for k, t in g.items()}
        xin = torch.tensor(np.concatenate([np.zeros(net.taps - 1), x.astype(np.float64)]))[None]
        hs = gru(correlate(xin, g["conv"]), g["ih"], g["hh"])
        return (hs @ net.linear_out.weight[0])[0].numpy()


def shortest(v):
    """Shortest decimal that reads back as the same float32."""
    return str(np.float32(v))


def main():
    out = {"samples": CLIP_SAMPLES, "documents": []}
    for name, v in sorted(VARIANTS.items()):
        path = os.path.join(ROOT, "resources", f"params_{name}.json")
        net = ToneNet(v["taps"], v["delay"])
        load_document(net, path)
        net.double()
        x = clip(v["rate"])
        entry = {"file": f"params_{name}.json", "taps": v["taps"], "input": x, "renders": []}
        for k in KNOB_PAIRS:
            entry["renders"].append({"knob1": k[0], "knob2": k[1], "output": render(net, k, x).astype(np.float32)})
        out["documents"].append(entry)

    def encode(o):
        if isinstance(o, np.ndarray):
            return "[" + ", ".join(shortest(v) for v in o) + "]"
        if isinstance(o, dict):
            return "{" + ", ".join(json.dumps(k) + ": " + encode(val) for k, val in o.items()) + "}"
        if isinstance(o, list):
            return "[" + ", ".join(encode(val) for val in o) + "]"
        return json.dumps(o)

    path = os.path.join(ROOT, "tests", "fixtures", "shipped_documents_clip.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(encode(out) + "\n")
    print(path, os.path.getsize(path), "bytes")


if __name__ == "__main__":
    main()
