#!/usr/bin/env python3
"""Label layout speed against matplotlib's mathtext, class by class.

Both sides get the same labels of bench/data/labels.tsv, restricted to the
markup both understand (Greek and symbols, scripts, groups, bold, italic and
roman, line breaks; no colours, sizes, font names or markup errors), in the
same font (DejaVu Sans, mathtext's "dejavusans" set), at the same size and
resolution (12 pt at 100 dpi, as labelBench.cpp measures), with warm caches:

- ours: the benchmark program's Label/<Extent|Package>/<narrow|wide>/freetype/
  <class> runs over the restricted corpus, in this same invocation (medians
  of three runs), and Render/LayOut/Cached/<narrow|wide>/<class>, the
  renderer's layOut answered from its cache of laid-out labels, which is
  set against mathtext's cache hit;
- mathtext: MathTextParser("path") (layout to glyph positions, no
  rasterising, like our drawing package), each line of a label parsed as
  matplotlib's text layout parses multi-line text. Its parse() keeps an
  lru_cache of 50 results; "uncached" calls the function under that cache, so
  every label is laid out again (fonts and the parser object stay warm), and
  "cached" is the cache hit, reported separately (medians of three runs).

A label is translated the way a matplotlib user writes it: words without
markup stay plain text, words with markup go into $...$, \\bf \\it \\sl \\rm
become \\mathbf \\mathit \\mathit \\mathrm over the rest of their group.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DPI = 100
POINTS = 12.0
# Both sides report the median of this many runs: the machine may be shared.
REPETITIONS = 3
FONT_COMMANDS = {"bf": "\\mathbf{", "it": "\\mathit{", "sl": "\\mathit{", "rm": "\\mathrm{"}
UNSHARED = ("color", "fontsize", "fontname")


def read_corpus(path):
    with open(path, encoding="ascii") as f:
        for row in f:
            row = row.rstrip("\n")
            if row and not row.startswith("#"):
                cls, *lines = row.split("\t")
                yield cls, lines


def tokens(line):
    """Our markup as (kind, value) pairs; None when it is outside the shared subset."""
    out = []
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            m = re.match(r"[A-Za-z]+|[\\{}^_0]", line[i + 1:])
            if not m:
                return None
            name = m.group(0)
            i += 1 + len(name)
            if name in "\\{}^_":
                out.append(("text", "\\" + name))
            elif name in UNSHARED:
                return None
            elif name == "newline":
                out.append(("newline", None))
            elif name in FONT_COMMANDS:
                out.append(("font", name))
            else:
                out.append(("symbol", name))
            continue
        kind = {"{": "open", "}": "close", "^": "script", "_": "script"}.get(c, "text")
        out.append((kind, c))
        i += 1
    return out


def math_of(toks, symbols):
    """A run of tokens as mathtext math; font commands close with their group."""
    text = []
    closes = [0]
    for kind, value in toks:
        if kind == "text":
            text.append("\\ " if value == " " else value)
        elif kind == "symbol":
            if value not in symbols:
                return None
            text.append("\\" + value + " ")
        elif kind == "font":
            text.append(FONT_COMMANDS[value])
            closes[-1] += 1
        elif kind == "open":
            text.append("{")
            closes.append(0)
        elif kind == "close":
            if len(closes) == 1:
                return None
            text.append("}" * closes.pop() + "}")
        elif kind == "script":
            text.append(value)
    if len(closes) != 1:
        return None
    return "".join(text) + "}" * closes[0]


def mathtext_lines(lines, symbols):
    """Our label's lines as mathtext strings, or None outside the shared subset."""
    result = []
    for line in lines:
        toks = tokens(line)
        if toks is None:
            return None
        # \newline splits a line, as the engine's line break does.
        pieces = [[]]
        for t in toks:
            if t[0] == "newline":
                pieces.append([])
            else:
                pieces[-1].append(t)
        for piece in pieces:
            # Words at brace depth 0, before any top-level font command, are
            # separate; a font command at depth 0 holds to the end of the line.
            words, word, depth, held = [], [], 0, False
            for t in piece:
                if t == ("text", " ") and depth == 0 and not held:
                    words.append(word)
                    word = []
                    continue
                if t[0] == "font" and depth == 0:
                    held = True
                depth += {"open": 1, "close": -1}.get(t[0], 0)
                word.append(t)
            words.append(word)
            out = []
            for w in words:
                if all(k == "text" and not v.startswith("\\") for k, v in w):
                    out.append("".join(v for _, v in w))
                else:
                    m = math_of(w, symbols)
                    if m is None:
                        return None
                    out.append("$" + m + "$")
            result.append(" ".join(out))
    return result


def ours(bench, subset, min_time):
    env = dict(os.environ, QVGRAPHICS_BENCH_LABELS=subset)
    run = subprocess.run([bench, "--benchmark_filter=^(Label/(Extent|Package)/(narrow|wide)/freetype|"
                          "Render/LayOut/Cached/(narrow|wide))/",
                          "--benchmark_format=json", "--benchmark_min_time=%g" % min_time,
                          "--benchmark_repetitions=%d" % REPETITIONS, "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True)
    rates = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit("benchmark failed: %s: %s" % (b["name"], b.get("error_message")))
        if b.get("aggregate_name") != "median":
            continue
        parts = b["run_name"].split("/")
        if parts[0] == "Render":
            _, _, op, engine, cls = parts
        else:
            _, op, engine, _, cls = parts
        rates[(op, engine, cls)] = b["labels/s"]
    return rates


def time_labels(parse, labels, min_time):
    """Labels per second laying out every label of the list, repeatedly: the
    median of REPETITIONS runs of at least min_time, as for our side."""
    for label in labels:  # warm: fonts opened, glyph caches filled
        for line in label:
            parse(line)
    rates = []
    for _ in range(REPETITIONS):
        reps, start = 0, time.perf_counter()
        while True:
            for label in labels:
                for line in label:
                    parse(line)
            reps += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_time:
                rates.append(reps * len(labels) / elapsed)
                break
    return sorted(rates)[len(rates) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", default=os.path.join(ROOT, "build-bench", "bench", "qvgraphics_bench"))
    ap.add_argument("--labels", default=os.path.join(ROOT, "bench", "data", "labels.tsv"))
    ap.add_argument("--min-time", type=float, default=1.0, help="seconds per class and side")
    args = ap.parse_args()

    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.font_manager import FontProperties
    from matplotlib.mathtext import MathTextParser
    from matplotlib._mathtext_data import tex2uni
    from matplotlib import _mathtext

    matplotlib.rcParams["mathtext.fontset"] = "dejavusans"
    symbols = set(tex2uni) | set(_mathtext.Parser._overunder_symbols) | set(_mathtext.Parser._function_names)
    parser = MathTextParser("path")
    prop = FontProperties(family="DejaVu Sans", size=POINTS)

    def uncached(s):
        return MathTextParser._parse_cached.__wrapped__(parser, s, DPI, prop)

    def cached(s):
        return parser.parse(s, DPI, prop)

    classes, skipped = {}, []
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as subset:
        for cls, lines in read_corpus(args.labels):
            mt = mathtext_lines(lines, symbols)
            if mt is not None:
                try:
                    for line in mt:
                        uncached(line)
                except ValueError:
                    mt = None
            if mt is None:
                skipped.append((cls, "\t".join(lines)))
                continue
            classes.setdefault(cls, []).append(mt)
            subset.write(cls + "\t" + "\t".join(lines) + "\n")
    try:
        our_rates = ours(args.bench, subset.name, args.min_time)
    finally:
        os.unlink(subset.name)

    print("matplotlib %s mathtext, DejaVu Sans %g pt at %d dpi; ours with FreeType metrics; "
          "labels per second, medians of %d runs" % (matplotlib.__version__, POINTS, DPI, REPETITIONS))
    print("labels outside the shared markup, left out: %d of %d" %
          (len(skipped), len(skipped) + sum(len(v) for v in classes.values())))
    ours_keys = [(op, engine) for engine in ("narrow", "wide") for op in ("Package", "Extent")]
    hit_keys = [("Cached", engine) for engine in ("narrow", "wide")]
    head = (["class", "labels", "mathtext", "cached"] + ["%s %s" % (e, op.lower()) for op, e in ours_keys] +
            ["%s layOut hit" % e for _, e in hit_keys])
    print("%-10s %6s %9s %9s" % tuple(head[:4]) + "".join(" %14s" % h for h in head[4:8]) +
          "".join(" %17s" % h for h in head[8:]))
    times = {key: 0.0 for key in ours_keys + hit_keys + ["mt", "cached"]}
    count = 0

    def row(name, n, mt, hit, ours, hits):
        cells = "".join(" %8.0f %4.0fx" % (rate, rate / mt) for rate in ours)
        cells += "".join(" %10.0f %5.1fx" % (rate, rate / hit) for rate in hits)
        print("%-10s %6d %9.0f %9.0f" % (name, n, mt, hit) + cells)

    for cls, labels in classes.items():
        mt = time_labels(uncached, labels, args.min_time)
        hit = time_labels(cached, labels, args.min_time)
        rates = [our_rates[(op, engine, cls)] for op, engine in ours_keys]
        hits = [our_rates[(op, engine, cls)] for op, engine in hit_keys]
        row(cls, len(labels), mt, hit, rates, hits)
        # Overall rates: every label once, the time added up over the classes.
        for key, rate in zip(ours_keys + hit_keys + ["mt", "cached"], rates + hits + [mt, hit]):
            times[key] += len(labels) / rate
        count += len(labels)
    row("overall", count, count / times["mt"], count / times["cached"], [count / times[k] for k in ours_keys],
        [count / times[k] for k in hit_keys])
    print("ratios (x) are ours / mathtext uncached, and for the layOut hits ours / mathtext's own parse-cache hit")
    return 0


if __name__ == "__main__":
    sys.exit(main())
