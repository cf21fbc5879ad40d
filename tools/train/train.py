"""Training program for the two weight documents (see README.md)."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from export import write_document  # noqa: E402
from tone_net import VARIANTS, ToneNet  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("init", help="write the document of the initialised, untrained network")
    p.add_argument("--variant", choices=sorted(VARIANTS), required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    v = VARIANTS[args.variant]
    net = ToneNet(v["taps"], v["delay"])
    net.initialise(args.seed)
    print(args.out, write_document(net, args.out), "bytes")


if __name__ == "__main__":
    main()
