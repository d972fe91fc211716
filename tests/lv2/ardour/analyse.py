#!/usr/bin/env python3
"""Peak, RMS and pitch of a 16-bit PCM WAV (pure Python, no numpy).
usage: analyse.py file.wav [expected-hz]   exit 1 if silent or off pitch."""
import math, struct, sys, wave

w = wave.open(sys.argv[1])
ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
assert width == 2, "16-bit expected"
raw = struct.unpack("<%dh" % (n * ch), w.readframes(n))
left = [raw[i] / 32768.0 for i in range(0, len(raw), ch)]
right = [raw[i + 1] / 32768.0 for i in range(0, len(raw), ch)] if ch > 1 else left

def stats(x):
    peak = max(abs(v) for v in x)
    rms = math.sqrt(sum(v * v for v in x) / len(x))
    return peak, rms

for name, x in (("left", left), ("right", right)):
    p, r = stats(x)
    print("%-5s peak %.4f (%.1f dBFS)  RMS %.4f (%.1f dBFS)" % (name, p, 20 * math.log10(p or 1e-12), r, 20 * math.log10(r or 1e-12)))

# where the sound is: first/last sample above -60 dBFS
thr = 0.001
nz = [i for i, v in enumerate(left) if abs(v) > thr]
if not nz:
    print("SILENT")
    sys.exit(1)
print("sound from %.3f s to %.3f s (of %.3f s)" % (nz[0] / rate, nz[-1] / rate, n / rate))

# pitch: normalised autocorrelation on 8192 samples, 0.3 s after onset
start = nz[0] + int(0.3 * rate)
seg = left[start:start + 8192]
mean = sum(seg) / len(seg)
seg = [v - mean for v in seg]
win = 4096
def r(lag):
    a = seg[:win]; b = seg[lag:lag + win]
    num = sum(x * y for x, y in zip(a, b))
    den = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b)) or 1e-12
    return num / den
lo, hi = rate // 1000, rate // 50
vals = [r(l) if l >= lo else -1 for l in range(hi + 1)]
best = max(vals[lo:])
# first peak within 90 % of the best: avoids octave-down errors
lag = next(l for l in range(lo + 1, hi) if vals[l] >= 0.9 * best and vals[l] >= vals[l - 1] and vals[l] >= vals[l + 1])
a, b, c = vals[lag - 1], vals[lag], vals[lag + 1]
shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) else 0
f0 = rate / (lag + shift)
print("pitch %.2f Hz (autocorrelation %.3f at lag %.2f)" % (f0, b, lag + shift))

if len(sys.argv) > 2:
    want = float(sys.argv[2])
    cents = 1200 * math.log2(f0 / want)
    print("%+.1f cents from %.2f Hz" % (cents, want))
    sys.exit(0 if abs(cents) < 25 else 1)
