#!/usr/bin/env python3
"""A new formula with a custom preamble: matplotlib's usetex against ours, in one run.

usetex typesets every text it has not seen in a LaTeX run of its own and reads
the DVI for the size (TexManager.get_text_width_height_descent); each formula
here is new, so its own disk cache never answers. Ours is the benchmark
BM_LatexMissWithPreamble (parse of a new formula with the same setting, engines
ready), run right after from the build given.

    bench/compare_usetex.py --bench build-rel/bench/qvgraphics_bench [--formulas 30]
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

PREAMBLE = r"\usepackage{siunitx}\newcommand{\R}{\mathbb{R}}"


def usetex_times(count):
    import matplotlib

    matplotlib.use("Agg")
    cache = tempfile.mkdtemp(prefix="qvgraphics-usetex-")
    os.environ["MPLCONFIGDIR"] = cache
    from matplotlib import rcParams
    from matplotlib.texmanager import TexManager

    rcParams["text.usetex"] = True
    rcParams["text.latex.preamble"] = PREAMBLE
    manager = TexManager()
    manager.get_text_width_height_descent(r"$x$", 12)  # warm: fonts, the program's own start
    times = []
    for i in range(count):
        text = r"$\SI{%d}{\meter\per\second} + x_{%d}$" % (i + 3, i)
        start = time.perf_counter()
        manager.get_text_width_height_descent(text, 12)
        times.append(time.perf_counter() - start)
    return times


def ours(bench):
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_LatexMissWithPreamble", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    rows = json.loads(out)["benchmarks"]
    medians = [r["real_time"] for r in rows if r.get("aggregate_name") == "median"]
    values = medians or [r["real_time"] for r in rows if r.get("run_type") == "iteration"]
    return statistics.median(values)  # milliseconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--formulas", type=int, default=30)
    args = parser.parse_args()
    usetex_ms = statistics.median(usetex_times(args.formulas)) * 1000
    ours_ms = ours(args.bench)
    print(f"preamble: {PREAMBLE}")
    print(f"matplotlib usetex, new formula: median {usetex_ms:.1f} ms over {args.formulas}")
    print(f"qvgraphics parse, new formula:  median {ours_ms:.2f} ms")
    print(f"ratio: {usetex_ms / ours_ms:.0f}x")


if __name__ == "__main__":
    main()
