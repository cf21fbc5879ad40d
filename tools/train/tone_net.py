"""The tone model as the plug-in runs it: knob-conditioned generator, causal kernel, bias-free GRU(8).

Names of the modules match the keys of the weight documents, so a state_dict maps onto a document
one to one (see export.py).
"""
import math

import torch
import torch.nn as nn

HIDDEN = 8
GATES = 3 * HIDDEN
FEATURES = 16
LEAK = 0.2

# Per variant: internal rate, kernel taps, the wet path's bulk delay (samples at the internal rate;
# 0 puts the kernel's main tap at its last index, so the effect adds no delay of its own),
# and the trial-proven segment layout (GRU warm-up and loss span).
VARIANTS = {
    "48x2": dict(rate=96000, taps=1024, delay=0, warmup=1024, span=4096),
    "96x2": dict(rate=192000, taps=2048, delay=0, warmup=2048, span=8192),
}


def main_tap_index(taps, delay):
    """Index of the kernel tap that multiplies x[n - delay] in y[n] = sum_j k[j] x[n - (taps - 1) + j]."""
    return taps - 1 - delay


class Subnet(nn.Module):
    def __init__(self, taps):
        super().__init__()
        self.prelayers = nn.Sequential(nn.Linear(2, FEATURES), nn.LeakyReLU(LEAK),
                                       nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK))
        self.midlayers_ih = nn.Sequential(nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK),
                                          nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK))
        # Carried in the documents for their layout; the plug-in projects both recurrent weight sets
        # from midlayers_ih, so training does the same and these are written as copies of midlayers_ih.
        self.midlayers_hh = nn.Sequential(nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK),
                                          nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK))
        self.midlayers_conv = nn.Sequential(nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK),
                                            nn.Linear(FEATURES, FEATURES), nn.LeakyReLU(LEAK))
        self.proj_ih = nn.Linear(FEATURES, GATES)
        self.proj_hh = nn.Linear(FEATURES, HIDDEN * GATES)
        self.proj_conv = nn.Linear(FEATURES, taps)
        for p in self.midlayers_hh.parameters():
            p.requires_grad_(False)


class ToneNet(nn.Module):
    def __init__(self, taps, delay):
        super().__init__()
        self.taps = taps
        self.delay = delay
        self.subnet = Subnet(taps)
        self.linear_out = nn.Linear(HIDDEN, 1, bias=False)

    def initialise(self, seed):
        """Trial-proven start: kernel = unit impulse at the main tap, small recurrent projections."""
        torch.manual_seed(seed)
        for m in self.modules():
            if isinstance(m, nn.Linear):
                m.reset_parameters()
        with torch.no_grad():
            s = self.subnet
            s.proj_conv.weight.mul_(0.005)
            s.proj_conv.bias.zero_()
            s.proj_conv.bias[main_tap_index(self.taps, self.delay)] = 1.0
            s.proj_ih.weight.mul_(0.05)
            s.proj_hh.weight.mul_(0.05)
            s.proj_ih.bias.zero_()
            s.proj_hh.bias.zero_()
            # Start the candidate path of every unit as a plain follower of the input, so the cell
            # passes sound from the first step and training shapes it from there.
            s.proj_ih.bias[2 * HIDDEN:] = 1.0
            self.linear_out.weight.fill_(1.0 / HIDDEN)
        self.sync_unused()

    def sync_unused(self):
        with torch.no_grad():
            for a, b in zip(self.subnet.midlayers_hh.parameters(), self.subnet.midlayers_ih.parameters()):
                a.copy_(b)

    def generate(self, knobs):
        """knobs: (B, 2). Returns dict of trunk features, branch features, W_ih (B,24), W_hh (B,8,24), kernel (B,T)."""
        s = self.subnet
        emb = s.prelayers(knobs)
        emb_ih = s.midlayers_ih(emb)
        ih = s.proj_ih(emb_ih)
        hh = s.proj_hh(emb_ih)
        conv = s.proj_conv(s.midlayers_conv(emb))
        return dict(emb=emb, emb_ih=emb_ih, ih=ih, hh=hh.view(-1, HIDDEN, GATES), conv=conv)


def correlate(x, kernel):
    """Causal kernel stage, y[n] = sum_j kernel[j] x[n - (T-1) + j], for a batch with one kernel each.

    x: (B, T - 1 + L) with T - 1 samples of history in front; returns (B, L).
    """
    taps = kernel.shape[-1]
    n_out = x.shape[-1] - taps + 1
    size = 1 << math.ceil(math.log2(x.shape[-1] + taps))
    xf = torch.fft.rfft(x.double(), size)
    kf = torch.fft.rfft(torch.flip(kernel.double(), [-1]), size)
    full = torch.fft.irfft(xf * kf, size)
    return full[..., taps - 1: taps - 1 + n_out].to(x.dtype)
