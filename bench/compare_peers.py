#!/usr/bin/env python3
"""Our LaTeX paths against what plot users use today, side by side in one run.

    /usr/bin/python3 bench/compare_peers.py --build build-rel [--work DIR] [--rounds 3] [--pairs 5]

BUILD is a Release build with the benchmarks and qvlabel. What a peer needs and
this machine lacks is installed first: dvipng and matplotlib from Debian (as
root), MathJax with npm into WORK (never into the source tree, and no lock
file). The figures:

  (a) a formula typeset by an earlier process: ours to its DVI and to a 150 dpi
      PNG (the benchmarks BM_FormulaFromAnEarlierProcess and
      BM_FormulaPngFromAnEarlierProcess: disk cache warm, in-memory caches
      cold), against matplotlib's usetex with its disk cache warm and its
      in-memory caches emptied, measuring the formula and saving a PNG of the
      same pixel size at 150 dpi;
  (b) new formulas through parse one after another (BM_LatexNewFormulasBackToBack,
      the pool on) against MathJax in node typesetting the same formulas, TeX
      to SVG, in a process warmed on others;
  (c) qvlabel --batch --jobs 1 of 100 new formulas to PNGs against one LaTeX
      document of those formulas as 100 pages through latex and dvipng, at the
      same size and resolution, each into a new directory, run in turn.

Beside each figure: the peak of the sum of our TeX processes' resident sizes
(the process's descendants, sampled from /proc), our process's peak resident
size and the peer's. Each of (a) and (b) runs ROUNDS times, ours then the
peer's, and (c) PAIRS times in turn; the table gives medians, and the ratio is
the median of the rounds' own ratios.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MATHJAX_PACKAGE = "mathjax-full@3.2.2"
# Debian's interpreter, where Debian's matplotlib is installed.
DEBIAN_PYTHON = "/usr/bin/python3"
PICTURE_DPI = 150
# The batch's formulas: LaTeX's 10 pt on both sides.
BATCH_POINTS = 10
BATCH_FORMULAS = 100
NEW_FORMULAS = 200
USETEX_RUNS = 200
SAMPLE_SECONDS = 0.001
PAGE_KIB = os.sysconf("SC_PAGESIZE") // 1024

GOALS = {
    "a: earlier process, to DVI": ("<= 0.5 ms", lambda ours, ratio: ours <= 0.5),
    "a: earlier process, to PNG": ("<= 0.1x", lambda ours, ratio: ratio <= 0.1),
    "b: 200 new formulas, per formula": ("<= 1x", lambda ours, ratio: ratio <= 1.0),
    "c: batch of 100 to PNG, jobs 1": ("<= 0.5x", lambda ours, ratio: ratio <= 0.5),
}


def say(text):
    print(text, file=sys.stderr, flush=True)


# --- what the peers need ----------------------------------------------------

def apt_install(packages):
    if os.geteuid() != 0:
        sys.exit("missing: run as root, or: apt-get install " + " ".join(packages))
    say("installing " + " ".join(packages))
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", *packages], check=True,
                   stdout=subprocess.DEVNULL)


def install_peers(work):
    missing = [p for p, tool in (("dvipng", "dvipng"), ("nodejs", "node"), ("npm", "npm")) if not shutil.which(tool)]
    if subprocess.run([DEBIAN_PYTHON, "-c", "import matplotlib"], capture_output=True).returncode != 0:
        missing.append("python3-matplotlib")
    if missing:
        apt_install(missing)
    prefix = os.path.join(work, "mathjax")
    if not os.path.exists(os.path.join(prefix, "node_modules", "mathjax-full", "package.json")):
        os.makedirs(prefix, exist_ok=True)
        say("installing " + MATHJAX_PACKAGE + " into " + prefix)
        subprocess.run(["npm", "install", "--prefix", prefix, "--no-save", "--no-package-lock", "--no-audit",
                        "--no-fund", MATHJAX_PACKAGE], check=True, stdout=subprocess.DEVNULL)
    return prefix


# --- running a process and watching its memory ------------------------------

def descendants(pid):
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/children") as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                continue
            found += kids
            todo += kids
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * PAGE_KIB
    except (OSError, IndexError, ValueError):
        return 0


class Run:
    """A finished process: wall seconds, exit status, peak resident sizes."""

    def __init__(self, wall, status, peak_kib, children_peak_kib, out):
        self.wall, self.status, self.peak_kib, self.children_peak_kib, self.out = (
            wall, status, peak_kib, children_peak_kib, out)


def run(argv, env=None, cwd=None, watch_children=True):
    """Runs argv, sampling the sum of its descendants' resident sizes."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=out, stderr=err)
        peak = [0]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], sum(rss_kib(p) for p in descendants(proc.pid)))
                done.wait(SAMPLE_SECONDS)

        sampler = threading.Thread(target=sample)
        if watch_children:
            sampler.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        done.set()
        if watch_children:
            sampler.join()
        out.seek(0)
        err.seek(0)
        text = out.read().decode(errors="replace")
        if proc.returncode != 0:
            sys.exit(f"{argv[0]} failed ({proc.returncode}):\n{err.read().decode(errors='replace')[-2000:]}")
        return Run(wall, proc.returncode, usage.ru_maxrss, peak[0], text)


def benchmark(build, pattern, env=None, repetitions=1):
    """Our benchmark program's rows for pattern: {name: (milliseconds, row)}."""
    argv = [os.path.join(build, "bench", "qvgraphics_bench"), "--benchmark_filter=" + pattern,
            "--benchmark_format=json"]
    if repetitions > 1:
        argv += [f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"]
    r = run(argv, env=env)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    rows = {}
    for row in json.loads(r.out)["benchmarks"]:
        if row.get("error_occurred"):
            sys.exit(f"{row['name']}: {row.get('error_message')}")
        if row.get("run_type") == "aggregate" and row.get("aggregate_name") != "median":
            continue
        rows[row["run_name"]] = (row["real_time"] * scale[row["time_unit"]], row)
    return rows, r


# --- (a) a formula seen in an earlier process -------------------------------

def usetex_peer(formula, runs, work, width, height):
    """In a process of its own: usetex's warm time to the formula's metrics
    (the DVI read) and to a PNG, with its in-memory caches emptied each time."""
    os.environ["MPLCONFIGDIR"] = os.path.join(work, "mplconfig")
    import matplotlib

    matplotlib.use("Agg")
    from matplotlib import rcParams
    from matplotlib import text as mtext
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from matplotlib.texmanager import TexManager

    rcParams["text.usetex"] = True
    fig = Figure(figsize=(width / PICTURE_DPI, height / PICTURE_DPI), dpi=PICTURE_DPI)
    FigureCanvasAgg(fig)
    fig.text(0.5, 0.5, formula, fontsize=12, ha="center", va="center")
    png = os.path.join(work, "usetex.png")

    def forget():
        TexManager._grey_arrayd.clear()
        mtext._get_text_metrics_with_cache_impl.cache_clear()

    fig.savefig(png, dpi=PICTURE_DPI)  # typesets it, unless an earlier run left it on disk
    manager = TexManager()
    to_png, to_dvi = [], []
    for _ in range(runs):
        forget()
        start = time.perf_counter()
        fig.savefig(png, dpi=PICTURE_DPI)
        to_png.append(time.perf_counter() - start)
    for _ in range(runs):
        forget()
        start = time.perf_counter()
        manager.get_text_width_height_descent(formula, 12)
        to_dvi.append(time.perf_counter() - start)
    print(json.dumps({"png_ms": statistics.median(to_png) * 1e3, "dvi_ms": statistics.median(to_dvi) * 1e3,
                      "peak_rss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


def png_size(path):
    with open(path, "rb") as f:
        return struct.unpack(">II", f.read(24)[16:24])


def earlier_process(build, work, rounds):
    rounds_out = []
    formula = None
    for _ in range(rounds):
        rows, r = benchmark(build, "^BM_Formula(FromAnEarlierProcess|PngFromAnEarlierProcess)$", repetitions=3)
        dvi, png = rows["BM_FormulaFromAnEarlierProcess"], rows["BM_FormulaPngFromAnEarlierProcess"]
        formula = dvi[1]["label"]
        ours_png = os.path.join(work, "ours-a.png")
        run([os.path.join(build, "tools", "qvlabel"), "--latex", "--dpi", str(PICTURE_DPI), "-o", ours_png, formula],
            watch_children=False)
        width, height = png_size(ours_png)
        p = run([DEBIAN_PYTHON, os.path.abspath(__file__), "--usetex-peer", formula, "--work", work,
                 "--size", f"{width}x{height}"], watch_children=False)
        peer = json.loads(p.out)
        rounds_out.append({"dvi": dvi[0], "png": png[0], "peer_dvi": peer["dvi_ms"], "peer_png": peer["png_ms"],
                           "pool": r.children_peak_kib, "ours_peak": r.peak_kib, "peer_peak": peer["peak_rss_kib"]})
    say(f"(a) formula {formula}")
    return [figure("a: earlier process, to DVI", rounds_out, "dvi", "peer_dvi"),
            figure("a: earlier process, to PNG", rounds_out, "png", "peer_png")]


# --- (b) new formulas one after another -------------------------------------

def new_formulas(count, salt):
    kinds = [r"\frac{p_{%d}}{q+%d}", r"\sum_{j=0}^{%d} j^3 + %d", r"\int_1^{%d} \frac{dt}{t} = \ln %d",
             r"y^{%d} - \beta_{%d}"]
    return [kinds[i % len(kinds)] % (salt + i, salt + i) for i in range(count)]


def back_to_back(build, work, rounds, mathjax):
    formulas = new_formulas(NEW_FORMULAS, 7)
    ours_file = os.path.join(work, "formulas-ours.txt")
    peer_file = os.path.join(work, "formulas-peer.txt")
    with open(ours_file, "w") as f:
        f.write("".join(f"${t}$\n" for t in formulas))
    with open(peer_file, "w") as f:
        f.write("".join(t + "\n" for t in formulas))
    env = dict(os.environ, QVGRAPHICS_BENCH_FORMULAS=ours_file)
    rounds_out = []
    for _ in range(rounds):
        rows, r = benchmark(build, "^BM_LatexNewFormulasBackToBack/pool:2/budget_MiB:0/preamble:0/", env=env)
        (ms, row), = rows.values()
        p = run(["node", os.path.join(HERE, "compare_peers_mathjax.js"), mathjax, peer_file], watch_children=False)
        peer = json.loads(p.out)
        rounds_out.append({"ours": ms / row["formulas"], "peer": peer["total_ms"] / peer["formulas"],
                           "pool": r.children_peak_kib, "ours_peak": r.peak_kib, "peer_peak": peer["peak_rss_kib"]})
    return [figure("b: 200 new formulas, per formula", rounds_out, "ours", "peer")]


# --- (c) a batch of formulas to PNG pictures --------------------------------

def batch_formulas(count):
    kinds = [r"\frac{a_{%d}}{b+%d}", r"\sum_{k=1}^{%d} k^2 + %d", r"\int_0^{%d} x\,dx = \sqrt{%d}",
             r"x^{%d} + \alpha_{%d}"]
    return [kinds[i % len(kinds)] % (i, i) for i in range(count)]


def count_pngs(directory):
    return sum(1 for name in os.listdir(directory) if name.endswith(".png"))


def batch(build, work, pairs):
    formulas = batch_formulas(BATCH_FORMULAS)
    batch_file = os.path.join(work, "batch.txt")
    with open(batch_file, "w") as f:
        f.write("".join(f"-o {i}.png --latex '${t}$'\n" for i, t in enumerate(formulas)))
    document = os.path.join(work, "pages.tex")
    with open(document, "w") as f:
        f.write("\\documentclass{article}\\pagestyle{empty}\\begin{document}\n")
        f.write("\n\\newpage\n".join(f"${t}$" for t in formulas))
        f.write("\n\\end{document}\n")
    qvlabel = os.path.join(build, "tools", "qvlabel")

    def ours(out):
        os.makedirs(out)
        r = run([qvlabel, "--batch", batch_file, "--jobs", "1", "--output-dir", out, "--dpi", str(PICTURE_DPI),
                 "--size", str(BATCH_POINTS)])
        if count_pngs(out) != BATCH_FORMULAS:
            sys.exit(f"qvlabel wrote {count_pngs(out)} pictures")
        return r

    def peer(out):
        os.makedirs(out)
        latex = run(["latex", "-interaction=batchmode", "-halt-on-error", document], cwd=out, watch_children=False)
        dvipng = run(["dvipng", "-q", "-D", str(PICTURE_DPI), "-T", "tight", "-o", "page%d.png", "pages.dvi"], cwd=out,
                     watch_children=False)
        if count_pngs(out) != BATCH_FORMULAS:
            sys.exit(f"dvipng wrote {count_pngs(out)} pictures")
        return latex.wall + dvipng.wall, max(latex.peak_kib, dvipng.peak_kib)

    runs_dir = tempfile.mkdtemp(prefix="batch-", dir=work)
    ours(os.path.join(runs_dir, "warm-ours"))  # the page cache, for both
    peer(os.path.join(runs_dir, "warm-peer"))
    rounds_out = []
    for i in range(pairs):
        r = ours(os.path.join(runs_dir, f"ours-{i}"))
        peer_wall, peer_peak = peer(os.path.join(runs_dir, f"peer-{i}"))
        rounds_out.append({"ours": r.wall * 1e3, "peer": peer_wall * 1e3, "pool": r.children_peak_kib,
                           "ours_peak": r.peak_kib, "peer_peak": peer_peak})
    shutil.rmtree(runs_dir)
    return [figure("c: batch of 100 to PNG, jobs 1", rounds_out, "ours", "peer")]


# --- the table ----------------------------------------------------------------

def figure(name, rounds_out, ours_key, peer_key):
    med = lambda key: statistics.median(r[key] for r in rounds_out)
    ratio = statistics.median(r[ours_key] / r[peer_key] for r in rounds_out)
    return {"name": name, "ours": med(ours_key), "peer": med(peer_key), "ratio": ratio,
            "ours_all": [r[ours_key] for r in rounds_out], "peer_all": [r[peer_key] for r in rounds_out],
            "pool": max(r["pool"] for r in rounds_out), "ours_peak": max(r["ours_peak"] for r in rounds_out),
            "peer_peak": max(r["peer_peak"] for r in rounds_out)}


def mib(kib):
    return f"{kib / 1024:.1f}"


def print_table(figures, peers):
    print("| figure | ours ms | peer | peer ms | ratio | goal | met | our TeX pool peak MiB |"
          " our process peak MiB | peer peak MiB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for f in figures:
        goal, check = GOALS[f["name"]]
        met = "met" if check(f["ours"], f["ratio"]) else "not met"
        print(f"| {f['name']} | {f['ours']:.3f} | {peers[f['name'][0]]} | {f['peer']:.3f} | {f['ratio']:.3f}x |"
              f" {goal} | {met} | {mib(f['pool'])} | {mib(f['ours_peak'])} | {mib(f['peer_peak'])} |")
    print()
    for f in figures:
        ours = ", ".join(f"{v:.3f}" for v in f["ours_all"])
        peer = ", ".join(f"{v:.3f}" for v in f["peer_all"])
        print(f"{f['name']}: ours {ours} ms; peer {peer} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", help="a Release build with the benchmarks and qvlabel")
    parser.add_argument("--work", help="scratch directory (default: BUILD/peer-comparison)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of (a) and (b)")
    parser.add_argument("--pairs", type=int, default=5, help="runs of (c), ours and the peer's in turn")
    parser.add_argument("--only", default="abc", help="the figures to measure, e.g. 'c'")
    parser.add_argument("--usetex-peer", metavar="FORMULA", help=argparse.SUPPRESS)
    parser.add_argument("--size", default="0x0", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.usetex_peer:
        width, height = (int(v) for v in args.size.split("x"))
        return usetex_peer(args.usetex_peer, USETEX_RUNS, args.work, width, height)
    if not args.build:
        parser.error("--build is required")
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "peer-comparison"))
    os.makedirs(work, exist_ok=True)
    mathjax = install_peers(work)
    say(f"load average before: {os.getloadavg()[0]:.1f}")
    figures = []
    if "a" in args.only:
        figures += earlier_process(build, work, args.rounds)
    if "b" in args.only:
        figures += back_to_back(build, work, args.rounds, mathjax)
    if "c" in args.only:
        figures += batch(build, work, args.pairs)
    say(f"load average after: {os.getloadavg()[0]:.1f}")
    print_table(figures, {"a": "matplotlib usetex, cache warm", "b": "MathJax in node", "c": "latex + dvipng"})


if __name__ == "__main__":
    main()
