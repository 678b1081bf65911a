"""Reference model of the tone shaper (saturation types, band tone stage, compressor), without
oversampling. Written straight from the written algorithm, one sample at a time, in double
precision, with the float32 rounding of the strip's float buffers at the same places. It is slow
and plain on purpose: it exists to catch typos in the constants and the order of the C++ code.
"""

import math

import numpy as np

SQRT2 = 1.4142135623730951
PI = math.pi


def f32(x):
    return float(np.float32(x))


def coef(rate, ms):
    return 1.0 - math.exp(-1.0 / (rate * ms * 0.001))


def db_to_gain(db):
    return 10.0 ** (db / 20.0) if db > -100.0 else 0.0


class Smooth:
    def __init__(self, value):
        self.cur = value
        self.tgt = value

    def step(self):
        self.cur += (self.tgt - self.cur) * 0.01
        return self.cur

    def snap(self):
        self.cur = self.tgt


class OnePole:
    """lp = (g x + s) / (1 + g); s = 2 lp - s."""

    def __init__(self, rate, freq, gain=0.0):
        self.g = math.tan(PI * freq / rate)
        self.gain = gain
        self.s = [0.0, 0.0]

    def lp(self, ch, x):
        y = (self.g * x + self.s[ch]) / (1.0 + self.g)
        self.s[ch] = 2.0 * y - self.s[ch]
        return y


class Svf:
    """Topology-preserving state-variable filter; returns (hp, bp, lp)."""

    def __init__(self, rate, freq, k=SQRT2, gain=0.0):
        self.rate = rate
        self.k = k
        self.gain = gain
        self.set_freq(freq)
        self.s1 = [0.0, 0.0]
        self.s2 = [0.0, 0.0]

    def set_freq(self, freq):
        self.g = math.tan(PI * freq / self.rate)

    def run(self, ch, x):
        g, k = self.g, self.k
        hp = (x - (g + k) * self.s1[ch] - self.s2[ch]) / (1.0 + g * (g + k))
        v1 = g * hp
        bp = self.s1[ch] + v1
        self.s1[ch] = bp + v1
        v2 = g * bp
        lp = self.s2[ch] + v2
        self.s2[ch] = lp + v2
        return hp, bp, lp

    def allpass(self, ch, x):
        _, bp, _ = self.run(ch, x)
        return x - 2.0 * self.k * bp

    def bell(self, ch, x):
        _, bp, _ = self.run(ch, x)
        return x + self.gain * self.k * bp


class LR4:
    def __init__(self, rate, freq):
        self.a = Svf(rate, freq)
        self.b = Svf(rate, freq)

    def split(self, ch, x):
        _, bp1, lp1 = self.a.run(ch, x)
        _, _, lp2 = self.b.run(ch, lp1)
        return lp2, x - 2.0 * SQRT2 * bp1 - lp2


class Follower:
    def __init__(self, a, b, level, ratio):
        self.a, self.b, self.level, self.ratio = a, b, level, ratio
        self.s = [0.0, 0.0]

    def run(self, ch, v):
        target = abs((1.0 + (self.level * v) ** 10) ** ((self.ratio - 1.0) * 0.1))
        c = self.a if self.s[ch] < target else self.b
        self.s[ch] += (target - self.s[ch]) * c
        return self.s[ch]


HARMONICS = [1.0, 0.1734, 0.1902786, 0.0391854, 0.0507535, 0.02466557, 0.0140175, 0.007885,
             0.007885, 0.0035746, 0.0041152, 0.0041152, 0.0005419, 0.0026635, 0.0015205, 0.001396,
             0.0019485, 0.0008086, 0.001396, 0.000438, 0.0007338, 0.0000966, 0.0001475, 0.000438,
             0.0001286]

DEFAULTS = dict(inputGain=0.0, outputGain=0.0, satInputGain=0.0, satOutputGain=0.0, saturation=0.0,
                low=0.0, mid=0.0, high=0.0, lowCrossover=40.0, highCrossover=10000.0,
                lowPassFilter=20000.0, highPassFilter=20.0, threshold=0.0, attack=50.0, release=3.0,
                compress=0.0, compressorRatio=6.0, mix=100.0, saturationType=0, gainMatch=0,
                enableSaturation=0, enableToneShaper=0, enableCompressor=0)


class Strip:
    """The whole strip at one rate (no oversampling), after initialize + setParams + snapToTargets,
    with the wet amount at 1."""

    def __init__(self, fs, p):
        q = dict(DEFAULTS)
        q.update(p)
        p = {k: (f32(v) if isinstance(v, float) else v) for k, v in q.items()}
        self.p = p
        self.fs = fs
        m = p['saturation']

        # gains, already at their targets
        self.in_gain = db_to_gain(p['inputGain'])
        self.out_gain = db_to_gain(p['outputGain'])
        self.sat_in = db_to_gain(p['satInputGain'])
        self.sat_out = db_to_gain(p['satOutputGain'])

        # type 0
        self.m = m
        self.lp8 = OnePole(fs, 8.0, 0.24)
        self.lp10k = OnePole(fs, 10000.0)

        # type 1
        base = (100.0 + 9.0 * m) * 0.1
        self.d1 = 0.160875 * base + 0.1625
        self.A = 0.591 / math.tanh(0.4 * self.d1)
        self.B = 1.0 + 1.139 * math.exp(-base / 13.0)
        self.lp26 = OnePole(fs, 2.6)
        self.lp26.s = [-0.15175, -0.15175]
        self.lp3k = OnePole(fs, 3000.0, 0.175)

        # type 2
        self.D2 = 2.567 + 0.069556 * m
        self.G2 = 2.2 * (1.0 + 0.735 * (math.exp(-0.03 * m) - 1.0))
        self.theta = -0.5
        self.yfb = [0.0, 0.0]
        self.r = 0x70f4f854e1e9f0a7
        self.sv5 = Svf(fs, 5.0)
        self.sv1100 = Svf(fs, 1100.0, 2.6377995)
        self.sv600 = Svf(fs, 600.0)
        self.op195 = OnePole(fs, 195.0, -0.8422)
        self.op26 = OnePole(fs, 26.56, -0.9683772233983162)
        self.bells = [Svf(fs, 40.0, 1.0 / 0.5486, -0.3065741939834309),
                      Svf(fs, 2203.0, 1.0 / 0.5665, -0.3453638259327251),
                      Svf(fs, 4400.0, 1.0 / 0.4755, -0.20108605833259574)]
        self.lp15k = Svf(fs, 15635.0, 1.0 / 0.5065)

        # tone stage
        lx, hx = p['lowCrossover'], p['highCrossover']
        self.x1, self.x2, self.x3, self.x4 = LR4(fs, lx), LR4(fs, 2.5 * lx), LR4(fs, 0.4 * hx), LR4(fs, hx)
        self.p1 = Svf(fs, 2.5 * lx)
        self.p2 = Svf(fs, 0.4 * hx)
        self.p3 = Svf(fs, hx)
        self.p4 = Svf(fs, 0.4 * hx)
        self.p5 = Svf(fs, hx)
        self.p6 = Svf(fs, hx)
        self.w = [10.0 ** (-0.00425 * p['low']), 10.0 ** (0.00425 * p['low']), 10.0 ** (0.00425 * p['mid']),
                  10.0 ** (-0.00425 * p['high']), 10.0 ** (0.00425 * p['high'])]
        D = 10.0 ** (0.03 * p['threshold'])
        self.F = [Follower(coef(fs, 1.6), coef(fs, 9.0), D, 0.5) for _ in range(5)]
        self.hp20 = Svf(fs, 20.0)
        self.lpf = Svf(fs, p['lowPassFilter'])
        self.hpf = Svf(fs, p['highPassFilter'])

        # compressor
        ratio = p['compressorRatio']
        self.c = coef(fs, 2.0)
        self.ms = [0.0, 0.0]
        self.comp = Follower(coef(fs, p['attack']), coef(fs, 0.4 * p['release']),
                             10.0 ** (0.021 * p['compress']), 1.0 / ratio)
        self.mixf = p['mix'] * 0.01
        if p['gainMatch']:
            M = 0.5 * (1.0 - 1.0 / ratio) * 0.42 * p['compress']
            self.makeup = 10.0 ** (M / 20.0) if M > -100.0 else 0.0
        else:
            self.makeup = 1.0

    # -- saturation, one sample of both channels
    def sat0(self, xs):
        m = self.m   # at its target, so advancing leaves it there
        a = 4.1e-6 * math.exp(0.115 * m)
        d = 88.0 * math.exp(-0.0257 * m)
        shelf = 10.0 ** (-0.0025 * m) - 1.0
        out = []
        for ch, x in enumerate(xs):
            y = (1.0 - a) * x + a * math.tanh(d * x) / math.tanh(d)
            y2 = y + 0.24 * self.lp8.lp(ch, y)
            out.append(y2 + shelf * (y2 - self.lp10k.lp(ch, y2)))
        return out

    def sat1(self, xs):
        out = []
        for ch, x in enumerate(xs):
            t = math.tanh(0.5 * self.d1 * x)
            T = [None, t, 2.0 * t * t - 1.0]
            for n in range(2, 25):
                T.append(2.0 * t * T[n] - T[n - 1])
            S = sum(HARMONICS[n - 1] * T[n] for n in range(1, 26))
            y1 = S - self.lp26.lp(ch, S)
            y2 = y1 + 0.175 * (y1 - self.lp3k.lp(ch, y1))
            y3 = self.A * self.B * y2
            out.append(y3 + 0.0001 * math.tanh(10000.0 * y3))
        return out

    def noise(self):
        mask = (1 << 64) - 1
        r = self.r
        r = (r ^ (r << 32)) & mask
        signed = r - (1 << 64) if r >> 63 else r
        r = (r + ((signed >> 32) & mask)) & mask
        self.r = r
        u = r & 0xffffffff
        return (u / 8589934590.0 - 0.25) * 0.005623413251903491

    def sat2(self, xs):
        s = math.sin(2.0 * PI * self.theta)
        self.theta += 900.0 / self.fs
        if self.theta > 0.5:
            self.theta -= 1.0
        w = 6.0 * s + math.tanh(6.0 * s) ** 2
        n = self.noise()
        q = self.sv600.run(0, n)[2]
        out = []
        for ch, x in enumerate(xs):
            a = 0.45 * x
            c = a + 3.2e-4 * w * (1.0 * a)
            d = c - 0.8422 * (c - self.op195.lp(ch, c))
            f = self.G2 * math.tanh(self.D2 * d)
            lp = self.sv1100.run(ch, self.yfb[ch])[2]
            y = f - 2.905 * lp
            self.yfb[ch] = y
            h = self.sv5.run(ch, y)[0]
            z = h * (1.0 + q)
            z = z - 0.9683772233983162 * self.op26.lp(ch, z)
            for b in self.bells:
                z = b.bell(ch, z)
            out.append(2.5 * self.lp15k.run(ch, z)[2])
        return out

    # -- tone stage, one sample of both channels
    def tone(self, xs):
        p = self.p
        out = []
        for ch, x in enumerate(xs):
            low1, high1 = self.x1.split(ch, x)
            b1 = self.p3.allpass(ch, self.p2.allpass(ch, self.p1.allpass(ch, low1)))
            low2, high2 = self.x2.split(ch, high1)
            b2 = self.p5.allpass(ch, self.p4.allpass(ch, low2))
            low3, high3 = self.x3.split(ch, high2)
            b3 = self.p6.allpass(ch, low3)
            b4, b5 = self.x4.split(ch, high3)
            bands = [b1, b2, b3, b4, b5]
            y = sum(self.w[i] * self.F[i].run(ch, bands[i]) * bands[i] for i in range(5))
            if self.w[0] < 1.0:
                y = self.hp20.run(ch, y)[0]
            if p['lowPassFilter'] < 20000.0:
                y = self.lpf.run(ch, y)[2]
            if p['highPassFilter'] > f32(20.01):
                y = self.hpf.run(ch, y)[0]
            out.append(y)
        return out

    def compress(self, xs):
        out = []
        for ch, x in enumerate(xs):
            self.ms[ch] = (1.0 - self.c) * self.ms[ch] + self.c * x * x
            s = self.comp.run(ch, math.sqrt(self.ms[ch]))
            out.append(x + self.mixf * (self.makeup * s * x - x))
        return out

    def process(self, left, right):
        p = self.p
        n = len(left)
        outl = np.zeros(n, dtype=np.float32)
        outr = np.zeros(n, dtype=np.float32)
        sat = {0: self.sat0, 1: self.sat1, 2: self.sat2}.get(p['saturationType'])
        for i in range(n):
            dry = [float(left[i]), float(right[i])]
            xs = [f32(v * (self.in_gain * self.sat_in)) for v in dry]
            if p['enableSaturation'] and sat is not None:
                xs = [f32(v) for v in sat(xs)]
            xs = [v * self.sat_out for v in xs]
            if p['enableToneShaper']:
                xs = self.tone(xs)
            if p['enableCompressor']:
                xs = self.compress(xs)
            outl[i] = f32(dry[0] + (self.out_gain * xs[0] - dry[0]) * 1.0)
            outr[i] = f32(dry[1] + (self.out_gain * xs[1] - dry[1]) * 1.0)
        return outl, outr
