"""Writes a ToneNet as a weight document: one JSON object of 30 flat float arrays and the variant's
constants, one line of ASCII."""
import json

import numpy as np
import torch

import alignment
from tone_net import GATES, HIDDEN, VARIANTS, main_tap_index

LAYERS = ["prelayers.0", "prelayers.2", "midlayers_ih.0", "midlayers_ih.2", "proj_ih",
          "midlayers_hh.0", "midlayers_hh.2", "proj_hh", "midlayers_conv.0", "midlayers_conv.2",
          "proj_conv"]

REFERENCE_KNOBS = (0.5, 0.5)

LEVEL_RESPONSE = "level_response"


def member_lengths(taps):
    lengths = {"hidden": HIDDEN, "ih": GATES, "hh": HIDDEN * GATES, "conv": taps, "emb": 16,
               "emb_ih": 16, "wih": GATES}
    shapes = {"prelayers.0": (16, 2), "proj_ih": (GATES, 16), "proj_hh": (HIDDEN * GATES, 16),
              "proj_conv": (taps, 16)}
    for layer in LAYERS:
        out, inp = shapes.get(layer, (16, 16))
        lengths[f"subnet.{layer}.weight"] = out * inp
        lengths[f"subnet.{layer}.bias"] = out
    lengths["linear_out.weight"] = HIDDEN
    return lengths


def document_arrays(net):
    """All members as float32 numpy arrays, in document order."""
    net.sync_unused()
    with torch.no_grad():
        g = net.generate(torch.tensor([REFERENCE_KNOBS], dtype=torch.float32))
    arrays = {
        "hidden": np.zeros(HIDDEN, np.float32),
        "ih": g["ih"][0].numpy(),
        "hh": g["hh"][0].reshape(-1).numpy(),
        "conv": g["conv"][0].numpy(),
        "emb": g["emb"][0].numpy(),
        "emb_ih": g["emb_ih"][0].numpy(),
        "wih": g["ih"][0].numpy(),
    }
    state = net.state_dict()
    for layer in LAYERS:
        for part in ("weight", "bias"):
            key = f"subnet.{layer}.{part}"
            arrays[key] = state[key].detach().float().reshape(-1).numpy()
    arrays["linear_out.weight"] = state["linear_out.weight"].detach().float().reshape(-1).numpy()
    return {k: np.ascontiguousarray(v, dtype=np.float32) for k, v in arrays.items()}


def variant_constants(net):
    """What the plug-in derives from a document besides its weights, checked there at load: its
    internal rate, its kernel length, where the kernel's main tap sits, and by how many samples
    the dry path must be delayed to meet the wet one."""
    rates = [v["rate"] for v in VARIANTS.values() if v["taps"] == net.taps]
    if len(rates) != 1:
        raise ValueError(f"no single variant with {net.taps} taps")
    return {"internal_rate": rates[0], "taps": net.taps, "main_tap": main_tap_index(net.taps, net.delay),
            "dry_delay": alignment.dry_delay(net, rates[0])}


def exact_decimal(value):
    """The float32 widened to double, in the shortest text that reads back as that double."""
    return repr(float(value))


def write_document(net, path):
    arrays = document_arrays(net)
    lengths = member_lengths(net.taps)
    assert list(arrays) == list(lengths), "member order"
    parts = []
    for key, values in arrays.items():
        if values.size != lengths[key]:
            raise ValueError(f"{key}: {values.size} values, expected {lengths[key]}")
        if not np.all(np.isfinite(values)):
            raise ValueError(f"{key}: non-finite value")
        parts.append(json.dumps(key) + ": [" + ", ".join(exact_decimal(v) for v in values) + "]")
    constants = variant_constants(net)
    parts.append('"variant": ' + json.dumps(constants, separators=(", ", ": ")))
    text = "{" + ", ".join(parts) + "}"
    text.encode("ascii")
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(text)
    check_document(path, arrays, lengths, constants)
    return len(text)


def check_document(path, arrays, lengths, constants):
    with open(path, "rb") as f:
        raw = f.read()
    assert b"\n" not in raw and max(raw) < 128
    doc = json.loads(raw)
    # level_response.py may have added the chain's level response after the variant.
    assert list(doc) in (list(lengths) + ["variant"], list(lengths) + ["variant", LEVEL_RESPONSE])
    assert doc["variant"] == constants
    if LEVEL_RESPONSE in doc:
        check_level_response(doc[LEVEL_RESPONSE])
    for key, values in arrays.items():
        back = np.array(doc[key], dtype=np.float64)
        assert back.size == lengths[key]
        # Each decimal must be a float32 value exactly, so the plug-in's conversion loses nothing.
        assert np.array_equal(back, back.astype(np.float32).astype(np.float64)), key
        assert np.array_equal(back.astype(np.float32), values), key


def check_level_response(table):
    """The level-response table's shape, and every decimal a float32 exactly."""
    n = table["knob_points"]
    levels = table["levels_db"]
    assert list(table) == ["knob_points", "levels_db", "wet_to_dry_db", "cross_to_dry"]
    assert n >= 2 and len(levels) >= 2 and all(b > a for a, b in zip(levels, levels[1:]))
    for key in ("levels_db", "wet_to_dry_db", "cross_to_dry"):
        values = np.array(table[key], dtype=np.float64)
        assert values.size == (len(levels) if key == "levels_db" else n * n * len(levels)), key
        assert np.all(np.isfinite(values)), key
        assert np.array_equal(values, values.astype(np.float32).astype(np.float64)), key


def load_document(net, path):
    """Reads a document back into a ToneNet (the inverse of write_document)."""
    with open(path) as f:
        doc = json.load(f)
    state = net.state_dict()
    with torch.no_grad():
        for key, tensor in state.items():
            values = torch.tensor(doc[key], dtype=torch.float32)
            tensor.copy_(values.view_as(tensor))
    return doc
