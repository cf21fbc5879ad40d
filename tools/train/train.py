"""Training program for the two weight documents (see README.md).

    python3 tools/train/train.py init  --variant 48x2 --out resources/params_48x2.json
    python3 tools/train/train.py train --variant 48x2 --minutes 90 --run tools/train/runs/48x2
"""
import argparse
import copy
import json
import math
import os
import sys
import time

import numpy as np

# Other jobs share the machine: waiting threads must sleep, not spin, or they starve the busy ones.
os.environ.setdefault("OMP_WAIT_POLICY", "passive")
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gru_ext  # noqa: E402
import pipeline  # noqa: E402
import signals  # noqa: E402
from export import load_document, write_document  # noqa: E402
from tone_net import VARIANTS, ToneNet  # noqa: E402

TRAIN_PIECES = 480
VALID_PIECES = 64


def log(f, text):
    line = time.strftime("%H:%M:%S ") + text
    print(line, flush=True)
    f.write(line + "\n")
    f.flush()


def quick_points():
    return pipeline.CORNERS + pipeline.PRESETS + [(0.5, 0.5), (0.2, 0.2), (0.7, 0.3), (0.8, 0.8), (1.0, 1.0)]


def train(args):
    v = VARIANTS[args.variant]
    fs = v["rate"]
    os.makedirs(args.run, exist_ok=True)
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    logf = open(os.path.join(args.run, "train.log"), "a")
    log(logf, f"variant {args.variant} fs {fs} minutes {args.minutes} batch {args.batch} lr {args.lr} "
              f"dc weight {args.dc_weight} steady share {args.steady_share} start {args.start_from}")

    cache = os.path.join(HERE, "data")
    bank = signals.bank(args.seed * 1000 + 1, TRAIN_PIECES, fs, args.threads, cache)
    vbank = signals.bank(args.seed * 1000 + 2, VALID_PIECES, fs, args.threads, cache)
    vsets = pipeline.validation_set(vbank, v, fs, quick_points(), 6, args.seed + 7)
    log(logf, f"banks ready: {bank.shape} {vbank.shape}")

    net = ToneNet(v["taps"], v["delay"])
    net.initialise(args.seed)
    if args.start_from:
        load_document(net, args.start_from)
    net.double()
    params = [p for p in net.parameters() if p.requires_grad]
    opt = torch.optim.Adam(params, lr=args.lr)
    lay = pipeline.layout(v)

    start = time.time()
    budget = args.minutes * 60.0 if args.minutes else math.inf
    last_check = start
    best = math.inf
    it = 0
    while True:
        frac = it / args.iterations if args.iterations else (time.time() - start) / budget
        if frac >= 1.0:
            break
        lr = args.lr * (0.03 + 0.97 * 0.5 * (1.0 + math.cos(math.pi * frac)))
        for group in opt.param_groups:
            group["lr"] = lr
        knobs = pipeline.sample_knobs(rng, args.batch)
        peaks = [pipeline.sample_peak_db(rng) for _ in range(args.batch)]
        windows = pipeline.random_windows(rng, bank, args.batch, lay["total"], fs, args.steady_share)
        x, y = pipeline.make_windows(windows, knobs, peaks, v, fs)
        y_hat = pipeline.render(net, knobs, x, v)
        loss = pipeline.loss_of(y_hat, y, fs, args.dc_weight)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(params, 1.0)
        opt.step()
        it += 1
        if it % 50 == 0:
            log(logf, f"it {it} loss {loss.item():.5f} lr {lr:.2e} t {time.time() - start:.0f}s")
        if time.time() - last_check > args.check_minutes * 60.0:
            best = checkpoint(net, vsets, v, fs, args, logf, it, best)
            last_check = time.time()
    checkpoint(net, vsets, v, fs, args, logf, it, best)
    log(logf, f"done: {it} iterations in {time.time() - start:.0f}s")


def checkpoint(net, vsets, v, fs, args, logf, it, best):
    """Validates, writes the latest document, and keeps the best one by median validation error."""
    res = pipeline.validate(net, vsets, v, fs)
    values = np.array(list(res.values()))
    score = float(np.median(values)) + 0.25 * float(values.max())
    log(logf, f"check it {it}: median ESR {np.median(values):.5f} max {values.max():.5f} " +
        " ".join(f"{k[0]:.2f},{k[1]:.2f}:{e:.4f}" for k, e in res.items()))
    latest = os.path.join(args.run, "latest.json")
    write_document(copy.deepcopy(net).float(), latest)
    if score < best:
        best = score
        with open(latest) as f:
            text = f.read()
        with open(os.path.join(args.run, "best.json"), "w") as f:
            f.write(text)
        with open(os.path.join(args.run, "best_info.json"), "w") as f:
            json.dump(dict(iteration=it, score=score, esr={f"{k[0]},{k[1]}": e for k, e in res.items()}), f)
        log(logf, f"new best {score:.5f}")
    return best


def init(args):
    v = VARIANTS[args.variant]
    net = ToneNet(v["taps"], v["delay"])
    net.initialise(args.seed)
    print(args.out, write_document(net, args.out), "bytes")


def rewrite(args):
    """Writes a document again with this writer, e.g. to refresh its variant constants."""
    v = VARIANTS[args.variant]
    net = ToneNet(v["taps"], v["delay"])
    load_document(net, args.document)
    print(args.out, write_document(net, args.out), "bytes")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("init", help="write the document of the initialised, untrained network")
    p.add_argument("--variant", choices=sorted(VARIANTS), required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=1)
    p = sub.add_parser("rewrite", help="write a document again, with the variant constants measured afresh")
    p.add_argument("--variant", choices=sorted(VARIANTS), required=True)
    p.add_argument("--document", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("train", help="train one variant against the teacher")
    p.add_argument("--variant", choices=sorted(VARIANTS), required=True)
    p.add_argument("--run", required=True, help="directory for the log, checkpoints and documents")
    p.add_argument("--minutes", type=float, help="time budget; the schedule ends with it")
    p.add_argument("--iterations", type=int,
                   help="run the schedule over this many iterations instead of the time budget (repeatable)")
    p.add_argument("--batch", type=int, default=64)
    p.add_argument("--lr", type=float, default=3e-3)
    p.add_argument("--threads", type=int, default=3)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--check-minutes", type=float, default=4.0)
    p.add_argument("--start-from", help="document to continue from instead of the initialisation")
    p.add_argument("--dc-weight", type=float, default=10.0, help="weight of the DC error in the loss")
    p.add_argument("--steady-share", type=float, default=0.1, help="share of steady sines among the examples")
    args = ap.parse_args()
    if args.command == "train" and not (args.minutes or args.iterations):
        ap.error("train needs --minutes or --iterations")
    if args.command == "init":
        init(args)
    elif args.command == "rewrite":
        rewrite(args)
    else:
        gru_ext.THREADS = args.threads
        train(args)


if __name__ == "__main__":
    main()
