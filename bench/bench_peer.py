#!/usr/bin/env python3
"""CPU per page of `vantik` against the same job done with Leptonica.

Usage: bench_peer.py BUILD [--copies N] [--repeat R] [--mode clean|exact] [--real FOLDER|none]
                      [--vantik PROGRAM]

BUILD is a build folder holding tools/vantik, bench/bench_pages and
bench/peer_leptonica. The bench draws its A4 300-dpi pages (banner, text,
photo) with bench_pages, has the peer write them as G4 TIFF, PNG and PBM,
and then runs, side by side on the same pages:

  batch     one process over N copies of every page, -j 1, for BMP, G4
            TIFF, PNG and PBM in and out
  one-page  one process per page (BMP and G4 TIFF)
  stages    on each drawn page, in one process each: ExtractComponents
            (boxes only, as pixConnComp) against Leptonica's pixConnComp,
            and Vantik_Run and Vantik_RunClean against ExtractComponents
            with the finder's flags (stage_times)

Each figure is the smallest of R runs (the machine may be shared), CPU time
(user + system) of the child processes per page; ratio = ours / peer.
With --real (or when ../shared/corpus/real exists beside the source tree)
the real pages' BMPs and original TIFFs are added to the one-page runs.
--vantik runs another build of the command (say, an earlier one) in its place.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile


def cpu_of(command):
    """CPU seconds (user + system) that command's process tree used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def best_of(repeat, command):
    return min(cpu_of(command) for _ in range(repeat))


def peak_of(command):
    """Peak resident size in MB of one run (RUSAGE_CHILDREN keeps the largest)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1024.0


def measures(command):
    """The "NAME MS" lines a timing program prints, as a dict."""
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    return {name: float(ms) for name, ms in (line.split() for line in output.splitlines() if line.strip())}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--copies", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--mode", default="clean", choices=["clean", "exact"])
    parser.add_argument("--real", default=None)
    parser.add_argument("--vantik", default=None)
    args = parser.parse_args()

    vantik = args.vantik or os.path.join(args.build, "tools", "vantik")
    pages_tool = os.path.join(args.build, "bench", "bench_pages")
    peer = os.path.join(args.build, "bench", "peer_leptonica")
    stages_tool = os.path.join(args.build, "bench", "stage_times")
    for program in (vantik, pages_tool, peer, stages_tool):
        if not os.access(program, os.X_OK):
            sys.exit(f"bench_peer: {program} is missing (build it first; the peer needs libleptonica-dev)")
    real = None if args.real == "none" else args.real
    if args.real is None:
        guess = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus", "real")
        real = guess if os.path.isdir(guess) else None

    work = tempfile.mkdtemp(prefix="vantik-bench-")
    try:
        pages = os.path.join(work, "pages")
        os.makedirs(pages)
        subprocess.run([pages_tool, pages], check=True)
        names = ["banner", "text", "photo"]
        kinds = {"bmp": ("bmp", "bmp"), "tif": ("g4", "tiff"), "png": ("png", "png"), "pbm": ("pnm", "pbm")}
        for name in names:
            for ext, (peer_format, _) in kinds.items():
                if ext != "bmp":
                    subprocess.run([peer, "convert", peer_format, os.path.join(pages, f"{name}.{ext}"),
                                    os.path.join(pages, f"{name}.bmp")], check=True)

        print(f"mode {args.mode}; best of {args.repeat} runs; CPU ms per page (user + system)")
        print(f"{'job':34s} {'vantik':>8s} {'peer':>8s} {'ratio':>6s}")

        def row(label, ours, theirs):
            print(f"{label:34s} {ours * 1000:8.1f} {theirs * 1000:8.1f} {ours / theirs:6.2f}", flush=True)

        for ext, (peer_format, our_format) in kinds.items():
            batch = os.path.join(work, f"batch-{ext}")
            os.makedirs(batch)
            inputs = []
            for name in names:
                for copy in range(args.copies):
                    path = os.path.join(batch, f"{name}-{copy:03d}.{ext}")
                    shutil.copyfile(os.path.join(pages, f"{name}.{ext}"), path)
                    inputs.append(path)
            ours_out = os.path.join(work, f"ours-{ext}")
            peer_out = os.path.join(work, f"peer-{ext}")
            os.makedirs(ours_out)
            os.makedirs(peer_out)
            ours = best_of(args.repeat, [vantik, "-q", "-j", "1", "--overwrite", "--mode", args.mode,
                                         "--format", our_format, "-o", ours_out + "/"] + inputs)
            theirs = best_of(args.repeat, [peer, "job", peer_format, peer_out] + inputs)
            row(f"batch {ext} x{len(inputs)}", ours / len(inputs), theirs / len(inputs))

        one = [(os.path.join(pages, f"{n}.{e}"), e) for n in names for e in ("bmp", "tif")]
        if real:
            for sub, ext in (("bmp", "bmp"), ("orig", "tif")):
                folder = os.path.join(real, sub)
                if os.path.isdir(folder):
                    one += [(os.path.join(folder, f), ext) for f in sorted(os.listdir(folder)) if f.endswith("." + ext)]
        out = os.path.join(work, "one")
        os.makedirs(out)
        totals = {}
        for path, ext in one:
            peer_format, our_format = kinds[ext]
            ours = best_of(args.repeat, [vantik, "-q", "-j", "1", "--overwrite", "--mode", args.mode,
                                         "--format", our_format, path, "-o", os.path.join(out, "ours." + ext)])
            theirs = best_of(args.repeat, [peer, "job", peer_format, out, path])
            row(f"one page {os.path.basename(path)}", ours, theirs)
            t = totals.setdefault(ext, [0.0, 0.0])
            t[0] += ours
            t[1] += theirs
        for ext, (ours, theirs) in totals.items():
            row(f"one page, all {ext} pages", ours, theirs)

        print(f"\nstages, CPU ms per call (best of {max(args.repeat, 10)})")
        print(f"{'page':8s} {'extract':>8s} {'pixConnComp':>11s} {'ratio':>6s} {'finder':>8s} "
              f"{'exact':>8s} {'clean':>8s} {'exact/finder':>12s} {'exact/clean':>11s}")
        for name in names:
            path = os.path.join(pages, f"{name}.bmp")
            repeat = str(max(args.repeat, 10))
            ours = measures([stages_tool, path, repeat])
            theirs = measures([peer, "conncomp", path, repeat])
            extract, finder = ours["ExtractComponents(boxes)"], ours["ExtractComponents(finder)"]
            exact, clean = ours["Vantik_Run"], ours["Vantik_RunClean"]
            conncomp = theirs["pixConnComp"]
            print(f"{name:8s} {extract:8.2f} {conncomp:11.2f} {extract / conncomp:6.2f} {finder:8.2f} "
                  f"{exact:8.2f} {clean:8.2f} {exact / finder:12.2f} {exact / clean:11.2f}", flush=True)

        banner = os.path.join(pages, "banner.tif")
        print(f"peak memory, one A4 G4 page: vantik {peak_of([vantik, '-q', '-j', '1', '--overwrite', banner, '-o', os.path.join(out, 'peak.tif')]):.1f} MB, "
              f"peer {peak_of([peer, 'job', 'g4', out, banner]):.1f} MB (packed page {2480 * 3508 / 8 / 1e6:.2f} MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
