"""The C GRU kernel (gru_kernel.c) as a torch autograd function; compiled on first use."""
import ctypes
import os
import subprocess

import numpy as np
import torch

from tone_net import HIDDEN

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "runs", "build")
THREADS = 3

_lib = None


def library():
    global _lib
    if _lib is None:
        src = os.path.join(HERE, "gru_kernel.c")
        so = os.path.join(BUILD, "gru_kernel.so")
        os.makedirs(BUILD, exist_ok=True)
        if not os.path.exists(so) or os.path.getmtime(so) < os.path.getmtime(src):
            tmp = so + f".{os.getpid()}"
            subprocess.check_call(["gcc", "-O3", "-fopenmp", "-fPIC", "-shared", "-o", tmp, src, "-lm"])
            os.replace(tmp, so)
        _lib = ctypes.CDLL(so)
        p = ctypes.POINTER(ctypes.c_double)
        i = ctypes.c_int
        _lib.gru_forward.argtypes = [i, i, p, p, p, p, p, i]
        _lib.gru_backward.argtypes = [i, i, p, p, p, p, p, p, p, p, p, i]
    return _lib


def _ptr(a):
    assert a.dtype == np.float64 and a.flags["C_CONTIGUOUS"]
    return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _np(t):
    return np.ascontiguousarray(t.detach().to(torch.float64).numpy())


class GruFunction(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x, wih, whh):
        b, n = x.shape
        xs, wi, wh = _np(x), _np(wih), _np(whh)
        hs = np.empty((b, n, HIDDEN))
        cache = np.empty((b, n, 4 * HIDDEN))
        library().gru_forward(b, n, _ptr(xs), _ptr(wi), _ptr(wh), _ptr(hs), _ptr(cache), THREADS)
        ctx.saved = (xs, wi, wh, hs, cache)
        return torch.from_numpy(hs).to(x.dtype)

    @staticmethod
    def backward(ctx, grad):
        xs, wi, wh, hs, cache = ctx.saved
        b, n = xs.shape
        g = _np(grad)
        dx = np.empty_like(xs)
        dwi = np.empty_like(wi)
        dwh = np.empty_like(wh)
        library().gru_backward(b, n, _ptr(xs), _ptr(wi), _ptr(wh), _ptr(hs), _ptr(cache), _ptr(g),
                               _ptr(dx), _ptr(dwi), _ptr(dwh), THREADS)
        dtype = grad.dtype
        return torch.from_numpy(dx).to(dtype), torch.from_numpy(dwi).to(dtype), torch.from_numpy(dwh).to(dtype)


def gru(x, wih, whh):
    """x (B, L), wih (B, 24), whh (B, 8, 24) -> hidden states (B, L, 8), from a zero state."""
    return GruFunction.apply(x, wih, whh)
