#!/usr/bin/python3
"""An independent model of the clone player's per-sample chain.

Reads a dump written by the C++ test (one "key v1 v2 ..." line per value or
list: the clone's parameters, the FIR taps and the oversampling filter's
sections, which are designed elsewhere and checked by their own tests, and the
input signal), runs the chain in double precision and writes one output sample
per line. The fixed filters, gains, tone stack, nonlinearity, bias follower
and the polyphase resamplers are computed here from their closed forms, not
read from the C++ side.

Usage: clone_chain_reference.py DUMP OUT
"""

import math
import sys

import numpy as np


def read_dump(path):
    values = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts:
                values[parts[0]] = np.array([float(v) for v in parts[1:]], dtype=np.float64)
    return values


class Section:
    """y = c0 * H(x) + d0 * x, H = (a0 + a1 z^-1 + a2 z^-2) / (1 + b1 z^-1 + b2 z^-2)."""

    def __init__(self, a0, a1, a2, b1, b2, c0=1.0, d0=0.0):
        self.k = (a0, a1, a2, b1, b2)
        self.c0, self.d0 = c0, d0
        self.s1 = 0.0
        self.s2 = 0.0

    def __call__(self, x):
        a0, a1, a2, b1, b2 = self.k
        h = a0 * x + self.s1
        self.s1 = a1 * x - b1 * h + self.s2
        self.s2 = a2 * x - b2 * h
        return self.c0 * h + self.d0 * x


def design(kind, f, fs, q=0.707, gain_db=0.0):
    """The few filter kinds the chain uses, from their textbook forms."""
    theta = 2.0 * math.pi * f / fs
    mu = 10.0 ** (gain_db / 20.0)
    K = math.tan(math.pi * f / fs)
    if kind == 1:  # first-order low-pass
        g = math.cos(theta) / (1.0 + math.sin(theta))
        return Section((1 - g) / 2, (1 - g) / 2, 0.0, -g, 0.0)
    if kind == 2:  # first-order high-pass
        g = math.cos(theta) / (1.0 + math.sin(theta))
        return Section((1 + g) / 2, -(1 + g) / 2, 0.0, -g, 0.0)
    if kind == 4:  # second-order high-pass
        s = math.sin(theta) / (2 * q)
        beta = 0.5 * (1 - s) / (1 + s)
        gamma = (0.5 + beta) * math.cos(theta)
        a0 = (0.5 + beta + gamma) / 2
        return Section(a0, -(0.5 + beta + gamma), a0, -2 * gamma, 2 * beta)
    if kind == 5:  # second-order band-pass
        D = K * K * q + K + q
        return Section(K / D, 0.0, -K / D, 2 * q * (K * K - 1) / D, (K * K * q - K + q) / D)
    if kind == 13:  # first-order low shelf: x + (mu - 1) * lowpass(x)
        t = 4.0 / (1.0 + mu) * math.tan(theta / 2)
        g = (1 - t) / (1 + t)
        return Section((1 - g) / 2, (1 - g) / 2, 0.0, -g, 0.0, mu - 1.0, 1.0)
    if kind == 14:  # first-order high shelf: x + (mu - 1) * highpass(x)
        t = (1.0 + mu) / 4.0 * math.tan(theta / 2)
        g = (1 - t) / (1 + t)
        a0 = (1 + g) / 2
        return Section(a0, -a0, 0.0, -g, 0.0, mu - 1.0, 1.0)
    if kind == 18:  # constant-Q peak with separate boost and cut forms
        P = 1 + K / q + K * K
        B = 2 * (K * K - 1)
        if gain_db >= 0:
            return Section((1 + mu * K / q + K * K) / P, B / P, (1 - mu * K / q + K * K) / P, B / P,
                           (1 - K / q + K * K) / P)
        E = 1 + K / (mu * q) + K * K
        return Section(P / E, B / E, (1 - K / q + K * K) / E, B / E, (1 - K / (mu * q) + K * K) / E)
    raise ValueError("kind %d" % kind)


def clamp(v, lo, hi):
    return min(max(v, lo), hi)


class Nonlinearity:
    """tanh and hard-clip blend, normalised to tanh(drive), with antiderivative anti-aliasing."""

    def __init__(self, drive, clip_mix):
        self.k = drive
        self.m = clip_mix
        self.p = 0.0
        self.q = 0.0

    def __call__(self, x, offset, antiderivative):
        k, m = self.k, self.m
        tk = math.tanh(k)
        u = (x - offset) * k
        if not antiderivative:
            return (1 - m) * math.tanh(u) / tk + m * clamp(u, -1.0, 1.0) / tk
        # The mean of the curve over the step from the previous argument:
        # steps shorter than 1e-5 of the arguments' size take tanh at the
        # midpoint; the hard clip's mean is exact piece by piece.
        p = self.p
        if abs(u - p) < 1e-5 * max(1.0, abs(u), abs(p)):
            t1 = math.tanh((u + p) / 2) / tk
        else:
            if abs(u) > 85 or abs(p) > 85:
                F = lambda v: abs(v) - 0.693147182
            else:
                F = lambda v: math.log(math.cosh(v))
            t1 = (F(u) - F(p)) / ((u - p) * tk)
        self.p = u
        q = self.q
        lo, hi = min(u, q), max(u, q)
        if hi == lo:
            t2 = clamp(u, -1.0, 1.0) / tk
        else:
            # Integral of the clamp: -1 below the lower knee, v between, 1 above.
            below = min(hi, -1.0) - lo if lo < -1 else 0.0
            above = hi - max(lo, 1.0) if hi > 1 else 0.0
            a, b = clamp(lo, -1.0, 1.0), clamp(hi, -1.0, 1.0)
            integral = -below + (b - a) * (a + b) / 2 + above
            t2 = integral / (hi - lo) / tk
        self.q = u
        return (1 - m) * t1 + m * t2


class BiasFollower:
    """Level follower (10 Hz one-pole) mapped through the clone's bias curve."""

    def __init__(self, fs, table, points, lookup_mode, points_b):
        self.env = design(1, 10.0, fs)
        self.table = table
        self.points = points
        self.points_b = points_b
        self.mode = lookup_mode

    @staticmethod
    def interpolate(points, level):
        if len(points) == 0:
            return 0.0
        prev_l, prev_v = 0.0, 0.0
        for value, _, lev, _ in points:
            if lev > level:
                return prev_v + (value - prev_v) * (level - prev_l) / (lev - prev_l)
            prev_l, prev_v = lev, value
        return points[-1][0] * level / points[-1][2]

    def __call__(self, x):
        level = clamp(self.env(abs(x)) * 1.55, 0.0, 1.0)
        if level <= 0:
            return 0.0
        if self.mode == 1:
            return self.interpolate(self.points_b, level)
        t = self.table
        if len(t) == 101:
            if level >= 1:
                return t[100]
            i = int(math.floor(level * 100))
            if i >= 100:
                return t[100]
            return t[i] + (t[i + 1] - t[i]) * (level * 100 - i)
        return self.interpolate(self.points, level)


# 16-tap prototypes of the polyphase resamplers (first half; symmetric).
PROTOTYPES = {
    (2, 44100): [0.00326853921, 0.000213981184, -0.0213855244, -0.0492752418, -0.0378261395,
                 0.0525808744, 0.199867129, 0.315592498],
    (2, 48000): [0.00410636794, 0.000426828745, -0.0240016058, -0.0560082421, -0.0471365079,
                 0.045930136, 0.200849533, 0.323468655],
    (2, 88200): [0.00499486225, 0.00265351892, -0.0213798545, -0.0548795052, -0.0482738912,
                 0.0441872776, 0.201043978, 0.326031387],
    (4, 44100): [-0.00543854246, -0.0137866195, -0.0146270078, 0.00493938476, 0.0507177636,
                 0.115269303, 0.179177582, 0.219026268],
    (4, 48000): [0.016261898, 0.0327958427, 0.0547089949, 0.0813872218, 0.1100398, 0.137261644,
                 0.15879865, 0.170468837],
}


class Polyphase:
    """Interpolation by F through F branches of a 16-tap prototype, and the matching decimation."""

    def __init__(self, fs, up):
        fs = int(fs)
        if fs < 88200:
            factor, gain_up, gain_down = 4, (5.645835267898598 if fs == 44100 else 4.0), \
                (1.441614906832298 if fs == 44100 else 1.0)
        elif fs <= 96000:
            factor, gain_up, gain_down = 2, 3.3287852112676055, 1.6886140414696253
        else:
            factor, gain_up, gain_down = 1, 1.5126, 1.53
        key = (factor, 88200 if fs in (88200, 96000) and factor == 2 else fs)
        if factor > 1 and key not in PROTOTYPES:
            factor = 1
        self.factor = factor
        self.gain = gain_up if up else gain_down
        if factor > 1:
            half = PROTOTYPES[key]
            h = np.array(half + half[::-1])
            # Branch o holds c = h[o], h[o + F], ...; its ring applies the last of
            # them to the newest input and c[0] .. c[n-2] to the inputs one to
            # n-1 steps old, which is a plain FIR over the rotated coefficients.
            self.branches = [np.roll(h[o::factor], 1) for o in range(factor)]
            self.history = [np.zeros(16 // factor) for _ in range(factor)]

    def up(self, x):
        if self.factor == 1:
            return [x * self.gain]
        out = []
        for o in range(self.factor):
            hist = self.history[o]
            hist[1:] = hist[:-1]
            hist[0] = x
            out.append(float(np.dot(self.branches[o], hist)) * self.gain)
        return out

    def down(self, samples):
        if self.factor == 1:
            return samples[0] * self.gain
        total = 0.0
        for k in range(self.factor):
            # phase k of the decimator holds h[F-1-k], h[2F-1-k], ...
            hist = self.history[k]
            hist[1:] = hist[:-1]
            hist[0] = samples[k]
            total += float(np.dot(self.branches[self.factor - 1 - k], hist))
        return total * self.gain


def run(d):
    fs = float(d["fs"][0])
    flag = lambda key: bool(d[key][0])
    value = lambda key: float(d[key][0])
    x = d["input"]
    n = len(x)

    levels = d["levels"]
    pre_gain = 10 ** (value("preGainDb") / 20)
    dist_gain = 10 ** (value("driveDb") / 20) * 10 ** (value("gain") / 20)
    post_gain = levels[7] if flag("cabFlag") else levels[5]
    minus_cab_gain = levels[8]
    output_gain = 10 ** (value("masterDb") / 20)
    chug = value("chugAmount")

    # --- linear part in front of the nonlinearity (vectorised where it is a plain FIR)
    chug0 = design(13, 350.0, fs, gain_db=-24 * chug)
    chug1 = design(14, 350.0, fs, gain_db=12 * chug)
    chug2 = design(13, 350.0, fs, gain_db=8 * chug)
    y = np.array([chug1(chug0(v)) for v in x])
    if flag("preDistEnabled"):
        y = y * pre_gain
        y = np.convolve(y, d["fir_pre"])[:n] * value("fir_pre_gain")
        hp = design(4, 5.0, fs)
        y = np.array([hp(v) for v in y])

    # --- the nonlinear stage
    if flag("distortionEnabled"):
        y = y * dist_gain
        points = d["breakpointsA"].reshape(-1, 4) if len(d["breakpointsA"]) else np.zeros((0, 4))
        points_b = d["breakpointsB"].reshape(-1, 4) if len(d["breakpointsB"]) else np.zeros((0, 4))
        bias = BiasFollower(fs, d["biasTable"], points, int(value("lookupMode")), points_b)
        nl = Nonlinearity(value("drive"), value("clipMix"))
        depth = value("biasDepth")
        anti = flag("antiderivativeEnabled")
        skip_os = flag("bypassNonlinearityOversampled")

        def shaped(v):
            return nl(v, depth * 0.2 * bias(v), anti)

        out = np.zeros(n)
        post_hp = design(4, 5.0, fs)
        if not flag("oversamplingEnabled"):
            scaled = not flag("unscaledDrive")
            for i, v in enumerate(y):
                t = v * 1.5126 if scaled else v
                u = shaped(t)
                out[i] = post_hp(u * 1.5344440037022347 if scaled else u)
        elif flag("unscaledDrive"):
            order = int(value("os_order"))
            sections = max(1, (order + 1) // 2)
            upf = [Section(*d["os_up"][5 * s:5 * s + 5]) for s in range(sections)]
            dnf = [Section(*d["os_down"][5 * s:5 * s + 5]) for s in range(sections)]

            def cascade(filters, v):
                for f in filters:
                    v = f(v)
                return v

            N = 4
            for i, v in enumerate(y):
                ins = [N * cascade(upf, v)] + [N * cascade(upf, 0.0) for _ in range(N - 1)]
                outs = [s if skip_os else shaped(s) for s in ins]
                downs = [cascade(dnf, s) for s in outs]
                out[i] = post_hp(downs[0])
        else:
            up = Polyphase(fs, True)
            down = Polyphase(fs, False)
            for i, v in enumerate(y):
                ups = up.up(v)
                outs = [s if skip_os else shaped(s) for s in ups]
                out[i] = post_hp(down.down(outs))
        y = out

    # --- after the nonlinearity
    if flag("postFIREnabled"):
        if not flag("keepCabInPostFIR") and flag("hasMinusCabFIR"):
            y = np.convolve(y, d["fir_mc"])[:n] * value("fir_mc_gain") * minus_cab_gain * post_gain
        else:
            use_eq = int(value("postFIRMode")) in (0, 1, 2, 5) and flag("cabFlag")
            key = "fir_eq" if use_eq else "fir_post"
            y = np.convolve(y, d[key])[:n] * value(key + "_gain") * post_gain

    if flag("toneStackEnabled"):
        y = tone_stack(d, fs, y)

    y = np.array([chug2(v) for v in y])
    return y * output_gain


def tone_stack(d, fs, y):
    value = lambda key: float(d[key][0])
    mode = int(value("toneStackMode"))
    low = bool(value("lowRange"))
    if mode == 1:
        knob = value("tone")
        t = knob * 0.1
        lp_f, shelf_f, boost, shelf_gain = (225.0, 600.0, 12.5, 0.237137) if low else \
            (550.0, 1200.0, 17.2, 0.138038)
        lp = design(1, lp_f, fs)
        hs = design(14, shelf_f, fs, gain_db=boost)
        return np.array([(hs(v) * shelf_gain * t + (1 - t) * lp(v)) * 2.511886 for v in y])
    if mode == 2:
        lf, hf = (125.0, 1250.0) if low else (250.0, 2500.0)
        ls = design(13, lf, fs, gain_db=-12 + 24 * value("lowGain") / 10)
        hs = design(14, hf, fs, gain_db=-12 + 24 * value("highGain") / 10)
        return np.array([hs(ls(v)) for v in y])
    knob = lambda key: clamp(value(key) / 10, 0.0, 1.0)
    pre_mode = int(value("preFilterMode"))
    lo_boost = 0.0 if bool(value("presenceBoostOnly")) else -12.0
    bass = design(13, 30.0 if low else 60.0, fs, gain_db=knob("bass") * 24 - 12)
    treble = design(14, 1200.0 if low else 2400.0, fs, gain_db=knob("treble") * 16 - 8)
    mid = design(18, 250.0 if low else 500.0, fs, q=1.0, gain_db=knob("mid") * 12 - 6)
    presence = design(14, 2500.0 if low else 5000.0, fs, gain_db=knob("presence") * (12 - lo_boost) + lo_boost)
    resonance = design(5, 25.0 if low else 50.0, fs, q=0.222)
    bright_f = (375.0 if low else 750.0) if pre_mode == 1 else (125.0 if low else 250.0)
    bright = design(2, bright_f, fs)
    out = np.zeros(len(y))
    for i, v in enumerate(y):
        r = resonance(v)
        b = bright(v)
        if pre_mode != 0:
            v = 1.4962356560944334 * r + 1.2589254117941673 * b
        v = mid(treble(bass(v)))
        if mode != 3:
            v = presence(v)
        out[i] = v
    return out


def main():
    d = read_dump(sys.argv[1])
    y = run(d)
    with open(sys.argv[2], "w") as f:
        for v in y:
            f.write(repr(float(v)) + "\n")


if __name__ == "__main__":
    main()
