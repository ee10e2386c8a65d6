#!/usr/bin/python3
"""Our compute beside the libraries a user would pick instead.

Runs OpenCV and Pillow (Debian: python3-opencv, python3-pil) on the same
photos as the benchmark, on the same cores, interleaved with our operations
(served by serve.tcl), and prints for each row the medians and the ratio
"our compute / peer's call", where our compute is our operation minus its
floor (its photo round trip alone) and the peer's call is the whole call.
Each figure is printed twice: once with glibc's allocator defaults and once
with MALLOC_MMAP_MAX_=0 and a large MALLOC_TRIM_THRESHOLD_ in every measured
process (this script and the Tcl side alike), which keeps freed memory for
the next call instead of giving it back and taking first-touch page faults
on it again. The library itself never changes these settings.

  peers.py --tclsh TCLSH [--runs 9] [--threads N] [--width W] [--height H]
           [--allocator both|glibc|kept] [--only SUBSTRING]

VEKPHOTO_LIB and VEKBENCH_LIB name the libraries, as for bench.tcl; the
Tcl side needs a display (run this under tests/with-display.sh).
Prints figures; asserts nothing. Without OpenCV or Pillow it says so and
exits with status 0.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

KEPT = {"MALLOC_MMAP_MAX_": "0", "MALLOC_TRIM_THRESHOLD_": str(1 << 40)}


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tclsh", required=True)
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--threads", type=int, default=0)
    p.add_argument("--width", type=int, default=4000)
    p.add_argument("--height", type=int, default=3000)
    p.add_argument("--allocator", choices=["both", "glibc", "kept"], default="both")
    p.add_argument("--only", default="")
    p.add_argument("--mode", choices=["glibc", "kept"], help=argparse.SUPPRESS)
    p.add_argument("--count", type=int, default=0, help=argparse.SUPPRESS)
    return p.parse_args()


def missing_modules():
    missing = []
    for name in ("numpy", "cv2", "PIL"):
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    return missing


class Ours:
    """The Tcl side: one request a line, one answer a line."""

    def __init__(self, tclsh, threads, width, height):
        here = os.path.dirname(os.path.abspath(__file__))
        env = dict(os.environ, VEKPHOTO_THREADS=str(threads))
        self.child = subprocess.Popen(
            tclsh.split() + [os.path.join(here, "serve.tcl"), str(width), str(height)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        if self.ask(None) != "ready":
            raise RuntimeError("serve.tcl did not start")

    def ask(self, line):
        if line is not None:
            self.child.stdin.write(line + "\n")
            self.child.stdin.flush()
        answer = self.child.stdout.readline().strip()
        if not answer or answer.startswith("error"):
            raise RuntimeError("serve.tcl: %r for %r" % (answer, line))
        return answer

    def close(self):
        self.child.stdin.write("quit\n")
        self.child.stdin.close()
        self.child.wait()


def raw_photo(ours, request, width, height):
    import numpy as np
    with tempfile.NamedTemporaryFile(suffix=".rgba") as f:
        ours.ask("%s %s" % (request, f.name))
        data = np.fromfile(f.name, dtype=np.uint8)
    return data.reshape(height, width, 4)


def palette_image(reduced):
    """A Pillow palette image holding the colours our reduction gave."""
    import numpy as np
    from PIL import Image
    colours = np.unique(reduced[:, :, :3].reshape(-1, 3), axis=0)
    flat = [int(v) for v in colours.reshape(-1)]
    flat += flat[:3] * (256 - len(colours))
    image = Image.new("P", (1, 1))
    image.putpalette(flat)
    return image, len(colours)


def peer_calls(photo, colours, palettes, width, height):
    """Each row: (case, [(peer, call)])."""
    import cv2
    import numpy as np
    from PIL import Image, ImageFilter
    rgba = Image.fromarray(photo, "RGBA")
    rgb = rgba.convert("RGB")
    colours_rgb = Image.fromarray(colours, "RGBA").convert("RGB")
    half = ((width * 50 + 50) // 100, (height * 50 + 50) // 100)
    none = Image.Dither.NONE
    sharpen = np.array([[-1, -1, -1], [-1, 9, -1], [-1, -1, -1]], dtype=np.float32)
    return [
        ("bilinear -scale 200", [
            ("OpenCV", lambda: cv2.resize(photo, (2 * width, 2 * height),
                                          interpolation=cv2.INTER_LINEAR)),
            ("Pillow", lambda: rgba.resize((2 * width, 2 * height), Image.BILINEAR))]),
        ("bilinear -scale 50", [
            ("OpenCV", lambda: cv2.resize(photo, half, interpolation=cv2.INTER_LINEAR)),
            ("Pillow", lambda: rgba.resize(half, Image.BILINEAR))]),
        ("rotate 90", [
            ("OpenCV", lambda: cv2.rotate(photo, cv2.ROTATE_90_CLOCKWISE)),
            ("Pillow", lambda: rgba.transpose(Image.Transpose.ROTATE_270))]),
        ("rotate 270", [
            ("OpenCV", lambda: cv2.rotate(photo, cv2.ROTATE_90_COUNTERCLOCKWISE)),
            ("Pillow", lambda: rgba.transpose(Image.Transpose.ROTATE_90))]),
        ("gray", [
            ("OpenCV", lambda: cv2.cvtColor(photo, cv2.COLOR_RGBA2GRAY)),
            ("Pillow", lambda: rgba.convert("L"))]),
        ("bw", [("Pillow", lambda: rgb.convert("1"))]),
        ("colorreduce 8 photographic", [
            ("Pillow", lambda: rgb.quantize(palette=palettes[8], dither=none))]),
        ("colorreduce 8 random colours", [
            ("Pillow", lambda: colours_rgb.quantize(palette=palettes[8], dither=none))]),
        ("colorreduce 4 photographic", [
            ("Pillow", lambda: rgb.quantize(palette=palettes[4], dither=none))]),
        ("colorreduce 4 random colours", [
            ("Pillow", lambda: colours_rgb.quantize(palette=palettes[4], dither=none))]),
        ("filter 1 sharpen", [
            ("OpenCV", lambda: cv2.filter2D(photo, -1, sharpen)),
            ("Pillow", lambda: rgb.filter(ImageFilter.SHARPEN))]),
        ("filter 2 smooth", [
            ("OpenCV", lambda: cv2.blur(photo, (3, 3))),
            ("Pillow", lambda: rgb.filter(ImageFilter.SMOOTH))]),
    ]


def timed_ms(call):
    start = time.perf_counter()
    call()
    return (time.perf_counter() - start) * 1000.0


def measure(args, threads):
    """Medians at this thread count: {case: (op, floor, {peer: call})}."""
    import cv2
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, allowed[:threads])
    cv2.setNumThreads(threads)
    ours = Ours(args.tclsh, threads, args.width, args.height)
    try:
        photo = raw_photo(ours, "dump base", args.width, args.height)
        colours = raw_photo(ours, "dump colours", args.width, args.height)
        palettes = {}
        for bpp in (8, 4):
            palettes[bpp], _ = palette_image(raw_photo(ours, "reduced %d" % bpp,
                                                       args.width, args.height))
        rows = [row for row in peer_calls(photo, colours, palettes, args.width, args.height)
                if args.only in row[0]]
        times = {name: ([], [], {peer: [] for peer, _ in calls}) for name, calls in rows}
        # Round by round, each case ours first and then each peer's call.
        for _ in range(args.runs):
            for name, calls in rows:
                op, floor = (float(v) for v in ours.ask("run " + name).split())
                times[name][0].append(op)
                times[name][1].append(floor)
                for peer, call in calls:
                    times[name][2][peer].append(timed_ms(call))
    finally:
        ours.close()
        os.sched_setaffinity(0, allowed)
    return {name: (statistics.median(op), statistics.median(floor),
                   {peer: statistics.median(t) for peer, t in by_peer.items()})
            for name, (op, floor, by_peer) in times.items()}


def report(args, mode):
    threads = args.threads or min(len(os.sched_getaffinity(0)), 16)
    if mode == "kept":
        print("allocator: MALLOC_MMAP_MAX_=0 MALLOC_TRIM_THRESHOLD_=%s in every measured process"
              % KEPT["MALLOC_TRIM_THRESHOLD_"])
    else:
        print("allocator: glibc defaults")
    print("medians of %d, interleaved, ms; compute = op - floor; ratio = compute / best peer"
          % args.runs)
    print("%-30s %3s %8s %8s %8s %8s %-7s %6s" % ("case", "thr", "op", "floor", "compute",
                                                   "peer", "(best)", "ratio"))
    sys.stdout.flush()
    # Each thread count in a process of its own: OpenCV takes its thread
    # count once per process.
    for count in sorted({1, threads}):
        subprocess.run([sys.executable, os.path.abspath(__file__), "--count", str(count)] +
                       sys.argv[1:], check=True)


def rows_at(args, count):
    for name, (op, floor, peers) in measure(args, count).items():
        best = min(peers, key=peers.get)
        compute = op - floor
        print("%-30s %3d %8.1f %8.1f %8.1f %8.1f %-7s %6.2f" % (
            name, count, op, floor, compute, peers[best], best, compute / peers[best]))
    sys.stdout.flush()


def main():
    args = parse()
    missing = missing_modules()
    if missing:
        print("peers: skipped, %s not installed for %s (Debian: apt-get install python3-opencv "
              "python3-pil)" % (", ".join(missing), sys.executable))
        return 0
    if args.count:
        rows_at(args, args.count)
        return 0
    if args.mode:
        report(args, args.mode)
        return 0
    # Each mode in a process of its own, started with its settings, so that
    # this interpreter's allocator runs under them too.
    modes = ["glibc", "kept"] if args.allocator == "both" else [args.allocator]
    for mode in modes:
        env = dict(os.environ)
        for name in KEPT:
            env.pop(name, None)
        if mode == "kept":
            env.update(KEPT)
        command = [sys.executable, os.path.abspath(__file__), "--mode", mode] + [
            a for a in sys.argv[1:]]
        subprocess.run(command, env=env, check=True)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
