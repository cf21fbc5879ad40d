/* Bias-free GRU(8) forward and backpropagation through time, one weight set per example.
   Gate order r, z, n; the reset gate scales only the hidden part of the candidate.
   Double precision inside; OpenMP over the examples of a batch. */
#include <math.h>
#include <string.h>

#define H 8
#define G (3 * H)

static double sigmoid (double v) { return 1.0 / (1.0 + exp (-v)); }

/* x: B x L inputs; wih: B x 24; whh: B x 8 x 24 (row k multiplies hidden unit k);
   hs: B x L x 8 hidden states out; cache: B x L x 32 (r, z, n, hidden part of the candidate). */
void gru_forward (int B, int L, const double* x, const double* wih, const double* whh,
                  double* hs, double* cache, int threads)
{
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int b = 0; b < B; ++b)
    {
        const double* wi = wih + (long) b * G;
        const double* wh = whh + (long) b * H * G;
        double h[H] = { 0 };
        for (int t = 0; t < L; ++t)
        {
            const double xt = x[(long) b * L + t];
            double gh[G];
            for (int j = 0; j < G; ++j)
            {
                double s = 0.0;
                for (int k = 0; k < H; ++k)
                    s += h[k] * wh[k * G + j];
                gh[j] = s;
            }
            double* c = cache + ((long) b * L + t) * 4 * H;
            for (int u = 0; u < H; ++u)
            {
                const double r = sigmoid (xt * wi[u] + gh[u]);
                const double z = sigmoid (xt * wi[H + u] + gh[H + u]);
                const double n = tanh (xt * wi[2 * H + u] + r * gh[2 * H + u]);
                c[u] = r;
                c[H + u] = z;
                c[2 * H + u] = n;
                c[3 * H + u] = gh[2 * H + u];
                h[u] = (1.0 - z) * n + z * h[u];
            }
            memcpy (hs + ((long) b * L + t) * H, h, sizeof h);
        }
    }
}

/* dhs: B x L x 8 gradient of the loss by each hidden state; writes dx (B x L), dwih (B x 24),
   dwhh (B x 8 x 24). */
void gru_backward (int B, int L, const double* x, const double* wih, const double* whh,
                   const double* hs, const double* cache, const double* dhs,
                   double* dx, double* dwih, double* dwhh, int threads)
{
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int b = 0; b < B; ++b)
    {
        const double* wi = wih + (long) b * G;
        const double* wh = whh + (long) b * H * G;
        double* dwi = dwih + (long) b * G;
        double* dwh = dwhh + (long) b * H * G;
        memset (dwi, 0, sizeof (double) * G);
        memset (dwh, 0, sizeof (double) * H * G);
        double carry[H] = { 0 };
        for (int t = L - 1; t >= 0; --t)
        {
            const double xt = x[(long) b * L + t];
            const double* c = cache + ((long) b * L + t) * 4 * H;
            static const double zeros[H] = { 0 };
            const double* hp = t > 0 ? hs + ((long) b * L + t - 1) * H : zeros;
            const double* dh_out = dhs + ((long) b * L + t) * H;
            double di[G], dg[G];
            for (int u = 0; u < H; ++u)
            {
                const double r = c[u], z = c[H + u], n = c[2 * H + u], ghn = c[3 * H + u];
                const double dh = dh_out[u] + carry[u];
                const double dn = dh * (1.0 - z) * (1.0 - n * n);
                const double dz = dh * (hp[u] - n) * z * (1.0 - z);
                const double dr = dn * ghn * r * (1.0 - r);
                di[u] = dr;
                di[H + u] = dz;
                di[2 * H + u] = dn;
                dg[u] = dr;
                dg[H + u] = dz;
                dg[2 * H + u] = dn * r;
                carry[u] = dh * z;
            }
            double dxt = 0.0;
            for (int j = 0; j < G; ++j)
            {
                dxt += di[j] * wi[j];
                dwi[j] += xt * di[j];
            }
            dx[(long) b * L + t] = dxt;
            for (int k = 0; k < H; ++k)
            {
                double s = 0.0;
                for (int j = 0; j < G; ++j)
                {
                    s += wh[k * G + j] * dg[j];
                    dwh[k * G + j] += hp[k] * dg[j];
                }
                carry[k] += s;
            }
        }
    }
}
