#!/usr/bin/python3
"""The picture file changes while quorvin-cli reads it: another process cuts
it to half, empties it or rewrites it in place, in a tight loop, while
quorvin-cli converts it 200 times (per fault and format). No run may end by a
signal, and every run that succeeds must have written the texture of one of
the two whole pictures: never a torn one.

usage: reading_faults_test.py QUORVIN_CLI WORK_DIR [RUNS]
"""
import multiprocessing
import os
import struct
import subprocess
import sys
import zlib

cli, work = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
os.makedirs(work, exist_ok=True)
W = H = 256


def ppm(rgb):
    return b"P6\n%d %d\n255\n" % (W, H) + bytes(rgb) * (W * H)


def png(rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(rgb) * W for _ in range(H))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


def writer(path, a, b, fault, stop):
    """Rewrites `path` until `stop` is set."""
    fd = os.open(path, os.O_RDWR)
    turn = 0
    while not stop.is_set():
        if fault == "truncate":
            os.ftruncate(fd, len(a) // 2)
            os.pwrite(fd, a, 0)
        elif fault == "empty":
            os.ftruncate(fd, 0)
            os.pwrite(fd, a, 0)
        else:  # rewrite in place: the other picture over this one
            os.pwrite(fd, b if turn % 2 else a, 0)
            turn += 1
    os.close(fd)


def texture(rgb):
    """The rgba8888 texture of a picture of one colour."""
    return (bytes(rgb) + b"\xff") * (W * H)


failures = []
for name, make in (("ppm", ppm), ("png", png)):
    colours = (200, 30, 40), (10, 220, 90)
    a, b = make(colours[0]), make(colours[1])
    good = {texture(colours[0]), texture(colours[1])}
    for fault in ("truncate", "empty", "rewrite"):
        path = os.path.join(work, f"{fault}.{name}")
        tex = os.path.join(work, f"{fault}-{name}.tex")
        with open(path, "wb") as f:
            f.write(a)
        stop = multiprocessing.Event()
        proc = multiprocessing.Process(target=writer, args=(path, a, b, fault, stop))
        proc.start()
        outcomes = {}
        try:
            for _ in range(runs):
                if os.path.exists(tex):
                    os.unlink(tex)
                run = subprocess.run([cli, "--strict", "--any-size", "-F", "rgba8888", "-t" + tex,
                                      "-o", "/dev/null", "-f", path], capture_output=True)
                if run.returncode < 0 or run.returncode > 2:
                    failures.append(f"{fault} {name}: exit {run.returncode}: {run.stderr!r}")
                    continue
                if run.returncode == 0:
                    with open(tex, "rb") as f:
                        if f.read() not in good:
                            failures.append(f"{fault} {name}: a torn texture reported as success")
                    outcomes["converted"] = outcomes.get("converted", 0) + 1
                else:
                    why = run.stderr.decode().strip().split(": ", 2)[-1]
                    outcomes[why] = outcomes.get(why, 0) + 1
        finally:
            stop.set()
            proc.join()
        print(f"{fault:8} {name}: {outcomes}")

for failure in failures[:20]:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
