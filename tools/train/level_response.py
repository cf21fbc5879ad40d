"""Adds the chain's level response to weight documents, in place.

    /usr/bin/python3 tools/train/level_response.py resources/params_48x2.json resources/params_96x2.json

The plug-in's automatic gain starts each channel from this estimate, so that the first note of a
fresh instance already has about the gain it will settle on. For a grid of knob pairs over the unit
square and a range of input levels it renders fixed material through the document's network (kernel,
then the GRU and its read-out, as the plug-in runs them) and records the wet power and the wet-dry
cross power relative to the dry power, the dry lined up with the kernel's main tap and the document's
dry delay. Those are the sums the automatic gain learns from.

The material is several pieces of every kind: one piece is one draw of pitch, brightness and rhythm,
and at the tone pad's outer corners the response of two draws of one kind can differ by several dB.
What is recorded is the typical piece's response: the mean over the pieces of each one's wet-to-dry
ratio in dB, and its wet-dry correlation, so that the estimate's error, which is heard in dB, is as
small as it can be over the material (summing powers over all of it would let the pieces with the
most wet power decide the estimate alone).

The table goes under the key "level_response", after "variant" (replacing an earlier table):
    knob_points      n: knob values i / (n - 1) for i = 0 .. n - 1, for Knob1 and Knob2 alike
    levels_db        the dry mean square of each column, in dB (10 log10)
    wet_to_dry_db    n x n x levels values, Knob1 outermost: 10 log10 (wet power / dry power)
    cross_to_dry     the same layout: cross power / dry power
Any document of either variant works; its "variant" object says the taps and the main tap.
"""
import argparse
import json
import os
import sys

os.environ.setdefault("OMP_WAIT_POLICY", "passive")
import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gru_ext  # noqa: E402
import signals  # noqa: E402
from export import LEVEL_RESPONSE, check_level_response, exact_decimal, load_document  # noqa: E402
from tone_net import VARIANTS, ToneNet, correlate  # noqa: E402

KNOB_POINTS = 9
LEVELS_DB = [float(v) for v in range(-60, 7, 6)]
MATERIAL_SEED = 2024
MATERIAL_PIECES = 4 * len(signals.KINDS)  # four pieces of every kind
KEY = LEVEL_RESPONSE


def material(fs):
    """Every kind of material four times, each piece scaled to a mean square of 1 over its length."""
    pieces = [signals.piece((MATERIAL_SEED, i, fs)).astype(np.float64) for i in range(MATERIAL_PIECES)]
    return np.stack([p / np.sqrt(np.mean(p ** 2)) for p in pieces])


def response_table(net, constants):
    taps, fs = net.taps, constants["internal_rate"]
    delay = taps - 1 - constants["main_tap"] + constants["dry_delay"]
    x = material(fs)
    wet_db = np.zeros((KNOB_POINTS, KNOB_POINTS, len(LEVELS_DB)))
    cross = np.zeros_like(wet_db)
    knob_values = [i / (KNOB_POINTS - 1) for i in range(KNOB_POINTS)]

    with torch.no_grad():
        for li, level_db in enumerate(LEVELS_DB):
            scaled = x * 10.0 ** (level_db / 20.0)
            # The dry as the mixer sees it: the input delayed to the kernel's main tap and the tone's lag.
            dry = np.concatenate([np.zeros((len(scaled), delay)), scaled[:, :scaled.shape[1] - delay]], axis=1)
            padded = torch.tensor(np.concatenate([np.zeros((len(scaled), taps - 1)), scaled], axis=1))
            count = len(scaled)
            for i1, k1 in enumerate(knob_values):
                # Every Knob2 value with every piece in one batch, Knob2 outermost.
                g = net.generate(torch.tensor([(k1, k2) for k2 in knob_values], dtype=torch.float64))
                kernels = g["conv"].repeat_interleave(count, 0)
                conv = correlate(padded.repeat(KNOB_POINTS, 1), kernels)
                hs = gru_ext.gru(conv, g["ih"].repeat_interleave(count, 0), g["hh"].repeat_interleave(count, 0))
                wet = (hs @ net.linear_out.weight[0]).numpy().reshape(KNOB_POINTS, count, -1)
                d = np.sum(dry ** 2, axis=1)
                for i2 in range(KNOB_POINTS):
                    w, c = np.sum(wet[i2] ** 2, axis=1), np.sum(dry * wet[i2], axis=1)
                    # Per piece, then the typical piece: its ratio in dB, and a cross power that keeps
                    # the pieces' mean correlation with that ratio.
                    wet_db[i1, i2, li] = np.mean(10.0 * np.log10(w / d))
                    cross[i1, i2, li] = np.mean(c / np.sqrt(w * d)) * 10.0 ** (wet_db[i1, i2, li] / 20.0)
    return wet_db, cross


def table_text(wet_db, cross):
    def numbers(values):
        return "[" + ", ".join(exact_decimal(np.float32(v)) for v in values.reshape(-1)) + "]"

    levels = np.array(LEVELS_DB, dtype=np.float32)
    return ('{"knob_points": %d, "levels_db": %s, "wet_to_dry_db": %s, "cross_to_dry": %s}'
            % (KNOB_POINTS, numbers(levels), numbers(wet_db), numbers(cross)))


def add_table(path, threads):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("ascii")
    doc = json.loads(text)
    constants = doc["variant"]
    variants = [v for v in VARIANTS.values() if v["taps"] == constants["taps"]]
    if len(variants) != 1 or variants[0]["rate"] != constants["internal_rate"]:
        raise ValueError(f"{path}: no variant with {constants['taps']} taps at {constants['internal_rate']} Hz")

    torch.set_num_threads(threads)
    net = ToneNet(constants["taps"], constants["taps"] - 1 - constants["main_tap"])
    load_document(net, path)
    net.double()
    wet_db, cross = response_table(net, constants)

    # The document up to and including "variant", then the table: the rest of the text as it was.
    variant_key = '"variant": '
    start = text.index(variant_key)
    end = start + len(variant_key) + len(json.dumps(constants, separators=(", ", ": ")))
    if text[start + len(variant_key):end] != json.dumps(constants, separators=(", ", ": ")):
        raise ValueError(f"{path}: the variant object is not written as export.py writes it")
    new_text = text[:end] + ", " + json.dumps(KEY) + ": " + table_text(wet_db, cross) + "}"
    new_text.encode("ascii")
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(new_text)

    check_table(path, doc, wet_db, cross)
    print(f"{path}: wet/dry {wet_db.min():+.1f} .. {wet_db.max():+.1f} dB, cross/dry {cross.min():.3f} .. {cross.max():.3f}")


def check_table(path, before, wet_db, cross):
    with open(path, "rb") as f:
        raw = f.read()
    assert b"\n" not in raw and max(raw) < 128
    doc = json.loads(raw)
    keys = [k for k in before if k != KEY]
    assert list(doc) == keys + [KEY], "the table follows the variant, last"
    for k in keys:
        assert doc[k] == before[k], k
    table = doc[KEY]
    check_level_response(table)
    assert np.array_equal(np.array(table["wet_to_dry_db"], np.float32), wet_db.astype(np.float32).reshape(-1))
    assert np.array_equal(np.array(table["cross_to_dry"], np.float32), cross.astype(np.float32).reshape(-1))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("documents", nargs="+")
    parser.add_argument("--threads", type=int, default=3)
    args = parser.parse_args()
    for path in args.documents:
        add_table(path, args.threads)


if __name__ == "__main__":
    main()
