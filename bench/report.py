"""Writes the performance report from the raw outputs of the benchmarks.

    report.py RAW_DIR REPORT.md

RAW_DIR holds what bench/report.sh saved: machine.txt, device.txt,
collectives.txt, pairscore.txt, p2p.txt, manyranks.txt, threads.txt and
tcp/*.txt (the last four optional).
The plots go beside the raw folder (RAW_DIR/..), the report names them
relative to itself. Runs with Debian's python3-matplotlib.
"""
import os
import re
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

UNITS = {"B": 1, "KiB": 1024, "MiB": 1024 * 1024}
# Bytes of a device frame besides its dynamic section: the 16 header bytes
# and the 8-byte object section header of the benchmark's static section.
FRAME_EXTRA = 16 + 8


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def size_label(n):
    for unit in ("MiB", "KiB"):
        if n >= UNITS[unit] and n % UNITS[unit] == 0:
            return f"{n // UNITS[unit]} {unit}"
    return f"{n} B"


def spread(values, fmt="{:.2f}"):
    """The median of values, with their range when there are several."""
    med = statistics.median(values)
    if len(values) == 1:
        return fmt.format(med)
    return (fmt + " ({}-{})").format(med, fmt.format(min(values)), fmt.format(max(values)))


# ---- Parsers of the benchmarks' tables ----

DEVICE_ROW = re.compile(
    r"^(?P<mode>\S.*?)\s+(?P<form>one-msg|two-msg)\s+(?P<n>\d+)\s+(?P<unit>B|KiB|MiB)\s+"
    r"(?P<dev>[\d.]+)\s+(?P<c>[\d.]+)\s+(?P<added>-?[\d.]+)\s+(?P<ratio>[\d.]+)x\s+"
    r"(?P<lo>[\d.]+)-(?P<hi>[\d.]+)\s*(?P<aim>.*)$")
PLAIN_C_ROW = re.compile(
    r"^(?P<mode>\S.*?)\s+(?P<form>one-msg|two-msg)\s+(?P<n>\d+)\s+B\s+(?P<us>[\d.]+)\s+\(range")
BW_ROW = re.compile(
    r"^(?P<mode>\S.*?)\s+(?P<form>one-msg|two-msg)\s+1 MiB\s+(?P<dev>\d+)\s+(?P<c>\d+)\s+"
    r"(?P<ratio>[\d.]+)x\s+(?P<lo>[\d.]+)-(?P<hi>[\d.]+)\s*(?P<aim>.*)$")
COLL_ROW = re.compile(
    r"^(?P<label>[a-z]+ 1(?:Mi)?(?: each| total)?)\s+(?P<calls>\d+)\s+(?P<java>[\d.]+)\s+(?P<c>[\d.]+)\s+"
    r"(?P<ratio>[\d.]+)\s+(?P<lo>[\d.]+)\.\.\s*(?P<hi>[\d.]+)\s*$")


def sections(text):
    """The '== title' sections of a benchmark output, as (title, lines)."""
    out, title, lines = [], None, []
    for line in text.splitlines():
        if line.startswith("== "):
            if title is not None:
                out.append((title, lines))
            title, lines = line[3:].strip(), []
        elif title is not None:
            lines.append(line)
    if title is not None:
        out.append((title, lines))
    return out


def parse_device(text):
    """Rows of the device ping-pong over all runs, plain C rows, bandwidth
    rows, and the memory and JNI sections as text."""
    latency, bandwidth, plain, extra = {}, {}, {}, []
    for title, lines in sections(text):
        if title.startswith("plain C"):
            for line in lines:
                m = PLAIN_C_ROW.match(line.strip())
                if m:
                    plain[(m["mode"].strip(), m["form"], int(m["n"]))] = float(m["us"])
        elif title.startswith("device ping-pong"):
            for line in lines:
                line = line.strip()
                m = DEVICE_ROW.match(line)
                if m:
                    key = (m["mode"].strip(), m["form"], int(m["n"]) * UNITS[m["unit"]])
                    row = latency.setdefault(key, {"dev": [], "c": [], "added": [], "ratio": [], "lo": [], "hi": [],
                                                   "aim": ""})
                    for k in ("dev", "c", "added", "ratio", "lo", "hi"):
                        row[k].append(float(m[k]))
                    row["aim"] = m["aim"].strip()
                    continue
                m = BW_ROW.match(line)
                if m:
                    key = (m["mode"].strip(), m["form"])
                    row = bandwidth.setdefault(key, {"dev": [], "c": [], "ratio": [], "aim": ""})
                    for k in ("dev", "c", "ratio"):
                        row[k].append(float(m[k]))
                    row["aim"] = m["aim"].strip()
        else:
            extra.append((title, [l for l in lines if l.strip()]))
    return latency, bandwidth, plain, extra


def parse_collectives(text):
    rows = {}
    for line in text.splitlines():
        m = COLL_ROW.match(line.strip())
        if m:
            row = rows.setdefault(m["label"], {"calls": m["calls"], "java": [], "c": [], "ratio": [], "lo": [],
                                               "hi": []})
            for k in ("java", "c", "ratio", "lo", "hi"):
                row[k].append(float(m[k]))
    return rows


def parse_plot_lines(text):
    """PLOT<TAB>figure<TAB>series<TAB>bytes<TAB>us lines: {figure: {series: [(bytes, us)]}}."""
    figures = {}
    for line in text.splitlines():
        parts = line.rstrip("\n").split("\t")
        if len(parts) == 5 and parts[0] == "PLOT":
            try:
                n, us = int(parts[3]), float(parts[4])
            except ValueError:
                continue
            figures.setdefault(parts[1], {}).setdefault(parts[2], []).append((n, us))
    return figures


OBJECT_ROWS = {
    "string": "a short String",
    "hashmap": "a HashMap of 1 000 entries",
    "arraylist": "an ArrayList of 10^4 small objects",
    "double-holder": "an object holding a 1 MiB double[]",
    "bcast": "Bcast of a HashMap of 1 000 entries, 4 ranks",
    "gather": "Gather of a HashMap of 1 000 entries, 4 ranks",
}


def object_table(text, md):
    """The table of the object rows of bench/p2p/run.sh (its OBJECTS lines)."""
    lines = [l.split("\t") for l in text.splitlines() if l.startswith("OBJECTS\t")]
    if not lines:
        return False
    md.append("| row | sent as | Java us | mpi4py us | Java / mpi4py (corrected) | aim |")
    md.append("|---|---|---:|---:|---:|---|")
    for parts in lines:
        parts += [""] * (8 - len(parts))
        _, section, op, buffer, java, py, corrected, aim = parts[:8]
        what = OBJECT_ROWS.get(op, op)
        how = "Send_object / Recv_object" if section == "object" and "OBJECT" in buffer else buffer
        if section == "object-coll":
            how = "Bcast_object" if op == "bcast" else "Gather_object"
        md.append(f"| {what} | {how} | {java} | {py} | {corrected} | {aim} |")
    return True


# ---- Plots ----

def save(fig, figdir, name):
    path = os.path.join(figdir, name)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return name


def plot_device(latency, plain, figdir, suffix, where):
    """Latency and bandwidth against the dynamic bytes, device against C."""
    sizes = sorted({k[2] for k in latency})
    if not sizes:
        return []
    names = []
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharey=True)
    for ax, mode in zip(axes, ("send/recv", "isend/irecv+iwait")):
        for form, style in (("one-msg", "-"), ("two-msg", "--")):
            pts = [(s, latency[(mode, form, s)]) for s in sizes if (mode, form, s) in latency]
            if not pts:
                continue
            xs = list(range(len(pts)))
            ax.plot(xs, [statistics.median(r["dev"]) for _, r in pts], style, marker="o", color="tab:blue",
                    label=f"Java device, {form}")
            ax.plot(xs, [statistics.median(r["c"]) for _, r in pts], style, marker="s", color="tab:orange",
                    label=f"C, same processes, {form}")
        cmode = "send/recv" if mode == "send/recv" else "isend/irecv+wait"
        pts = [plain.get((cmode, "one-msg", s)) for s in sizes]
        if all(p is not None for p in pts):
            ax.plot(range(len(sizes)), pts, ":", marker="^", color="tab:gray", label="C alone, no JVM")
        ax.set_xticks(range(len(sizes)))
        ax.set_xticklabels([size_label(s) for s in sizes])
        ax.set_yscale("log")
        ax.set_xlabel("dynamic bytes per frame")
        ax.set_title(f"{mode}{where}")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    axes[0].set_ylabel("one-way latency, us (median)")
    names.append(save(fig, figdir, f"device-latency{suffix}.png"))

    big = [s for s in sizes if s > 0]
    if big:
        fig, ax = plt.subplots(figsize=(7, 4.2))
        for mode, color in (("send/recv", "tab:blue"), ("isend/irecv+iwait", "tab:green")):
            for form, style in (("one-msg", "-"), ("two-msg", "--")):
                pts = [(s, latency[(mode, form, s)]) for s in big if (mode, form, s) in latency]
                if not pts:
                    continue
                mb = [(s + FRAME_EXTRA) / statistics.median(r["dev"]) for s, r in pts]
                cb = [(s + FRAME_EXTRA) / statistics.median(r["c"]) for s, r in pts]
                ax.plot([s for s, _ in pts], mb, style, marker="o", color=color, label=f"Java {mode}, {form}")
                ax.plot([s for s, _ in pts], cb, style, marker="s", color=color, alpha=0.45,
                        label=f"C {mode}, {form}")
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks(big)
        ax.set_xticklabels([size_label(s) for s in big])
        ax.set_xlabel("dynamic bytes per frame")
        ax.set_ylabel("bandwidth, MB/s (frame bytes / latency)")
        ax.set_title(f"Device bandwidth, Java against C{where}")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
        names.append(save(fig, figdir, f"device-bandwidth{suffix}.png"))
    return names


def coll_size(label):
    """Bytes per process of a collectives row: 1 int or 1 Mi ints."""
    return 4 * 1024 * 1024 if "1Mi" in label else 4


def plot_collectives(rows, figdir, suffix, where):
    ops = []
    for label in rows:
        op = label.split()[0]
        if op not in ops:
            ops.append(op)
    if not ops:
        return []
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2))
    colors = {"allreduce": "tab:blue", "bcast": "tab:green", "alltoall": "tab:red"}
    for op in ops:
        labels = sorted((l for l in rows if l.split()[0] == op), key=coll_size)
        xs = [coll_size(l) for l in labels]
        java = [statistics.median(rows[l]["java"]) for l in labels]
        c = [statistics.median(rows[l]["c"]) for l in labels]
        color = colors.get(op)
        axes[0].plot(xs, java, "-o", color=color, label=f"Java {op}")
        axes[0].plot(xs, c, "--s", color=color, alpha=0.6, label=f"C {op}")
        axes[1].plot(xs, [x / t for x, t in zip(xs, java)], "-o", color=color, label=f"Java {op}")
        axes[1].plot(xs, [x / t for x, t in zip(xs, c)], "--s", color=color, alpha=0.6, label=f"C {op}")
    for ax, ylabel in ((axes[0], "time per call, us (median)"), (axes[1], "MB/s per process (bytes / time)")):
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xticks([4, 4 * 1024 * 1024])
        ax.set_xticklabels(["1 int (4 B)", "1 Mi ints (4 MiB)"])
        ax.set_xlabel("message size per process")
        ax.set_ylabel(ylabel)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    axes[0].set_title(f"Collectives on 4 ranks: latency{where}")
    axes[1].set_title(f"Collectives on 4 ranks: bandwidth{where}")
    return [save(fig, figdir, f"collectives{suffix}.png")]


def plot_series(figures, figdir, prefix):
    names = []
    for figure, series in sorted(figures.items()):
        fig, axes = plt.subplots(1, 2, figsize=(11, 4.2))
        for name, pts in sorted(series.items()):
            pts = sorted(pts)
            axes[0].plot([max(n, 1) for n, _ in pts], [us for _, us in pts], "-o", label=name)
            bw = [(n, n / us) for n, us in pts if n > 0 and us > 0]
            if bw:
                axes[1].plot([n for n, _ in bw], [b for _, b in bw], "-o", label=name)
        for ax, ylabel in ((axes[0], "one-way latency, us"), (axes[1], "bandwidth, MB/s")):
            ax.set_xscale("log", base=2)
            ax.set_yscale("log")
            ax.set_xlabel("message bytes")
            ax.set_ylabel(ylabel)
            ax.grid(True, which="both", alpha=0.3)
            ax.legend(fontsize=7)
        axes[0].set_title(figure)
        safe = re.sub(r"[^A-Za-z0-9]+", "-", figure).strip("-")
        names.append(save(fig, figdir, f"{prefix}-{safe}.png"))
    return names


# ---- Tables ----

def device_tables(latency, bandwidth, md):
    md.append("| row | device us | C us | added us | device / C | ratio range (all pairs) | aim |")
    md.append("|---|---:|---:|---:|---:|---:|---|")
    for (mode, form, n), r in latency.items():
        span = "{:.2f}-{:.2f}".format(min(r["lo"]), max(r["hi"]))
        md.append(f"| {mode} {form} {size_label(n)} | {spread(r['dev'])} | {spread(r['c'])} | "
                  f"{spread(r['added'])} | {statistics.median(r['ratio']):.2f}x | {span} | {r['aim']} |")
    if bandwidth:
        md.append("")
        md.append("Bandwidth at 1 MiB (frame bytes / one-way latency):")
        md.append("")
        md.append("| row | device MB/s | C MB/s | of C | aim |")
        md.append("|---|---:|---:|---:|---|")
        for (mode, form), r in bandwidth.items():
            md.append(f"| {mode} {form} 1 MiB | {spread(r['dev'], '{:.0f}')} | {spread(r['c'], '{:.0f}')} | "
                      f"{spread(r['ratio'])}x | {r['aim']} |")


def collectives_table(rows, md):
    md.append("| row | calls | Java us | C us | Java / C | ratio range (all pairs) |")
    md.append("|---|---:|---:|---:|---:|---:|")
    for label, r in rows.items():
        md.append(f"| {label} | {r['calls']} | {spread(r['java'], '{:.3f}')} | {spread(r['c'], '{:.3f}')} | "
                  f"{statistics.median(r['ratio']):.2f} | {min(r['lo']):.2f}-{max(r['hi']):.2f} |")


# ---- The point-to-point benchmark's tables (bench/p2p/run.sh --csv) ----

def parse_p2p_csv(text):
    """{(section, op, bytes, ranks): {impl: [row of each run]}}, rows in the order met."""
    lines = text.splitlines()
    if not lines:
        return {}
    head = lines[0].split(",")
    rows = {}
    for line in lines[1:]:
        f = line.split(",")
        if len(f) != len(head):
            continue
        r = dict(zip(head, f))
        key = (r["section"], r["op"], int(r["bytes"]), int(r["ranks"]))
        rows.setdefault(key, {}).setdefault(r["impl"], []).append(r)
    return rows


def values(runs, field):
    out = []
    for r in runs or []:
        try:
            out.append(float(r[field]))
        except (KeyError, ValueError):
            pass
    return out


def per_run_ratio(a, b):
    """Median time of a over that of b, run by run."""
    bs = {r["run"]: float(r["median_us"]) for r in b or []}
    return [float(r["median_us"]) / bs[r["run"]] for r in a or [] if r["run"] in bs and bs[r["run"]] > 0]


def show_range(vals, fmt="{:.2f}"):
    if not vals:
        return "-"
    med = fmt.format(statistics.median(vals))
    if len(vals) == 1:
        return med
    return f"{med} ({fmt.format(min(vals))}-{fmt.format(max(vals))})"


def verdict(vals, ok):
    """'met in k of n' for the runs whose value passes ok."""
    if not vals:
        return "no figures"
    return f"met in {sum(1 for v in vals if ok(v))} of {len(vals)}"


def parse_first(text):
    """FIRST lines (run, impl, call, first us, second us): {call: {impl: [(first, second)]}} in order."""
    calls = {}
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) == 6 and parts[0] == "FIRST":
            try:
                first, second = float(parts[4]), float(parts[5])
            except ValueError:
                continue
            calls.setdefault(parts[3], {}).setdefault(parts[2], []).append((first, second))
    return calls


def parse_profile(text):
    """PROFILE lines (run, piece, median, smallest, largest ns): {piece: [median of each run]} in order."""
    pieces = {}
    for line in text.splitlines():
        parts = line.split("\t")
        if len(parts) == 6 and parts[0] == "PROFILE":
            try:
                pieces.setdefault(parts[2], []).append(float(parts[3]))
            except ValueError:
                continue
    return pieces


def int_count(nbytes):
    n = nbytes // 4
    return "1" if n == 1 else "1 Ki" if n == 1024 else "1 Mi" if n == 1 << 20 else str(n)


def plot_user_view(rows, figdir):
    ops = ["allreduce", "bcast", "alltoall", "allgather", "alltoallv"]
    keys = [k for k in rows if k[0] == "user"]
    if not keys:
        return []
    fig, axes = plt.subplots(1, len(ops), figsize=(17, 4), sharey=True)
    series = (("java-array", "Java int[]", "tab:blue", "-o"), ("java-direct", "Java direct ByteBuffer", "tab:green",
              "-s"), ("c", "C", "tab:gray", "--^"), ("mpi4py", "mpi4py (numpy)", "tab:orange", ":D"))
    for ax, op in zip(axes, ops):
        sizes = sorted(k[2] for k in keys if k[1] == op)
        for impl, label, color, style in series:
            pts = [(n, statistics.median(values(rows[(k0, op, n, r)].get(impl), "median_us")))
                   for (k0, o, n, r) in keys if o == op and rows[(k0, op, n, r)].get(impl)]
            pts.sort()
            if pts:
                ax.plot([n // 4 for n, _ in pts], [t for _, t in pts], style, color=color, label=label)
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks([n // 4 for n in sizes])
        ax.set_xticklabels([int_count(n) for n in sizes])
        ax.set_xlabel("ints per process")
        ax.set_title(op)
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("time per call, us (median over the runs)")
    axes[0].legend(fontsize=7)
    return [save(fig, figdir, "p2p-collectives-user-view.png")]


def plot_large(rows, figdir):
    keys = sorted(k for k in rows if k[0] == "large")
    if not keys:
        return []
    fig, ax = plt.subplots(figsize=(7, 4.2))
    for impl, label, style in (("java-array", "Java double[]", "-o"), ("java-direct", "Java direct ByteBuffer", "-s"),
                               ("c", "C", "--^"), ("mpi4py", "mpi4py (numpy)", ":D")):
        pts = [(k[2], k[2] / statistics.median(values(rows[k].get(impl), "median_us"))) for k in keys
               if rows[k].get(impl)]
        if pts:
            ax.plot([n for n, _ in pts], [b for _, b in pts], style, label=label)
    ax.set_xscale("log", base=2)
    ax.set_xticks([k[2] for k in keys])
    ax.set_xticklabels([size_label(k[2]) for k in keys])
    ax.set_xlabel("message bytes")
    ax.set_ylabel("bandwidth, MB/s (bytes / one-way time)")
    ax.set_title("Blocking Send/Recv of large messages, 2 ranks")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    return [save(fig, figdir, "p2p-large.png")]


PROFILE_NOTE = (
    "How to read it: each piece is timed alone in a loop of a million calls (after a warm-up, so compiled), "
    "one rank, no peer: a whole call to `MPI.PROC_NULL` or on `COMM_SELF`, which MPI serves at once, is the "
    "binding's own cost plus a few nanoseconds of MPI's (the C row beside it). A `Send` of 1 int from an "
    "`int[]` is the front's checks (`live`, the buffer, the rank and the tag), `MPI.enter` (the thread check "
    "and the free list's drain), the span, one JNI crossing, and in the native the handle read, the test "
    "of a direct buffer (`IsInstanceOf`), and the copy of the span (`GetArrayLength` and a critical region "
    "around `memcpy`); a `Recv` adds the status (`Status.fresh` and the five `SetIntField` of `fillStatus`). "
    "The front's collectives call natives of their own, as the point-to-point calls do: the Java method "
    "runs `MPI.enter` and passes the handles and base codes, so the native reads no field of a datatype and "
    "makes no up-call. An `Allreduce` of 1 int from `int[]` on `COMM_SELF` is the front's checks "
    "(`Reduction.of`, the two buffers), its loan plan, one crossing, and in the native a lend of each side "
    "(`IsInstanceOf`, `GetArrayLength` and a critical region around a copy of 4 bytes) and the store of the "
    "result; on direct buffers each lend is a `GetDirectBufferAddress`. The older natives, kept for "
    "programs of the earlier front, first call `clearFreeList` back in Java (its look-ups are made once "
    "now: the rows above show what they cost at every call before) and read their datatypes' fields: the "
    "rows \"older native\" show them beside the front's. `Comm.Size` is such an older native.")

MEMORY_NOTE = [
    "What the binding keeps between calls, per thread (the buffer services' scratch memory is the calling "
    "thread's own; `tests/p2p/java/mpi/ScratchTest.java` and `InPlaceTest.java` pin it):",
    "",
    "- a blocking point-to-point call lends a direct buffer in place, and an array's span of 16 KiB or "
    "more in place at `THREAD_SINGLE` and `THREAD_FUNNELED`: nothing is copied or kept. Smaller spans, "
    "and every span at `THREAD_SERIALIZED` and `THREAD_MULTIPLE`, are copied: up to 256 bytes on the "
    "native stack, larger ones through one of two scratch slots;",
    "- a blocking collective of the front lends an array's planned span (exactly what its items reach) in "
    "place by the same rule, except where Java may run inside MPI (a user operation's function: the "
    "call's own, or that of a non-blocking reduction still pending), for a `boolean[]` receive side, and "
    "for the send side of an array whose receive side is held; otherwise it copies the span through the "
    "same slots; a derived datatype's packing is staged in a third area;",
    "- a slot keeps up to 8 MiB for the next call; a larger area of an exact span stays too, for the next "
    "call of that size, and is given back once it has not served a loan above 8 MiB for a second, after a "
    "collection of the Java heap (at the first call after it), at `MPI.Finalize`, and when the thread "
    "ends; an area lent to the end of an array (an older native called without a plan) goes when its call "
    "ends, and so does the staging area above 8 MiB;",
    "- a non-blocking operation (and a persistent request) keeps its span's copy (or a global reference "
    "to a direct buffer) in its record until it completes (or is freed); of the blocks that records give "
    "back, two of 64 KiB to 8 MiB stay for the next records, for the whole process;",
    "- so one thread keeps at most 2 x 8 MiB + 8 MiB between calls, plus the large areas of the last second "
    "of exact spans above 8 MiB, and the process the records' two blocks; the peak of one call is its "
    "spans' copies (a send side and a receive side), plus the staging of a derived datatype. The case of one `Allreduce` of one int from two 200 MB "
    "arrays copies 8 bytes and keeps no more than before. The benchmark's \"memory kept after large calls\" "
    "below measures each kind of call: the C heap before and after it, and the peak of the resident set "
    "while it ran (MPI's own buffers included).",
]


def p2p_tables(rows, text, figdir, md):
    """The tables and plots of the point-to-point benchmark's CSV and its FIRST and PROFILE lines."""
    # Large blocking point-to-point.
    large = [k for k in rows if k[0] == "large"]
    if large:
        md.append("### Blocking Send/Recv of large messages")
        md.append("")
        md.append("A ping-pong of `double[]` against direct `ByteBuffer`s, C and mpi4py with numpy arrays, 2 "
                  "ranks; one-way bandwidth in MB/s (10^6 B/s), medians over the runs with their range. At "
                  "`THREAD_SINGLE` (as here, `MPI.Init`) the array is lent to MPI in place.")
        md.append("")
        md.append("| size | double[] MB/s | direct MB/s | C MB/s | mpi4py MB/s | double[] / direct bandwidth | "
                  "aim >= 0.8x |")
        md.append("|---|---:|---:|---:|---:|---:|---|")
        for k in sorted(large, key=lambda k: k[2]):
            r = rows[k]
            bw = lambda impl: [k[2] / v for v in values(r.get(impl), "median_us")]
            ratio = [1 / x for x in per_run_ratio(r.get("java-array"), r.get("java-direct"))]
            md.append(f"| {size_label(k[2])} | {show_range(bw('java-array'), '{:.0f}')} | "
                      f"{show_range(bw('java-direct'), '{:.0f}')} | {show_range(bw('c'), '{:.0f}')} | "
                      f"{show_range(bw('mpi4py'), '{:.0f}')} | {show_range(ratio)} | "
                      f"{verdict(ratio, lambda v: v >= 0.8)} |")
        md.append("")
        figure_links(md, plot_large(rows, figdir), "large messages")
    # Ring.
    ring = [k for k in rows if k[0] == "ring"]
    if ring:
        md.append("### A ring of 8 MiB blocks of doubles")
        md.append("")
        md.append("Each step every rank sends its block of 1 Mi doubles to the next rank and receives the "
                  "previous one's (`Sendrecv`), 4 ranks; time per step in us. \"corrected\" is Java's time "
                  "above C in its job added to C's in mpi4py's job, over mpi4py's (the two jobs ran apart, and "
                  "plain MPI differs between them).")
        md.append("")
        md.append("| buffer | Java us | C us | mpi4py us | Java / C | Java / mpi4py corrected | aim <= 1 |")
        md.append("|---|---:|---:|---:|---:|---:|---|")
        r = rows[ring[0]]
        for impl, label in (("java-array", "double[]"), ("java-direct", "direct ByteBuffer")):
            corr = values(r.get(impl), "x_mpi4py_corrected")
            md.append(f"| {label} | {show_range(values(r.get(impl), 'median_us'), '{:.0f}')} | "
                      f"{show_range(values(r.get('c'), 'median_us'), '{:.0f}')} | "
                      f"{show_range(values(r.get('mpi4py'), 'median_us'), '{:.0f}')} | "
                      f"{show_range(values(r.get(impl), 'x_c'))} | {show_range(corr)} | "
                      f"{verdict(corr, lambda v: v <= 1.0)} |")
        md.append("")
    # Threshold of lending in place.
    thr = [k for k in rows if k[0] == "threshold"]
    if thr:
        md.append("### Arrays lent in place or copied, by size")
        md.append("")
        md.append("A ping-pong of `int[]`, the binding's threshold set so that the array is copied, or lent "
                  "in place, beside a direct buffer and C; one-way time in us. Lending in place is the faster "
                  "at every size; below 16 KiB by less than half a microsecond, so smaller spans are copied "
                  "(a small message that waits long for its peer then holds back the garbage collector of no "
                  "other thread).")
        md.append("")
        md.append("| size | int[] copied us | int[] in place us | direct us | C us | copied / in place |")
        md.append("|---|---:|---:|---:|---:|---:|")
        for k in sorted(thr, key=lambda k: k[2]):
            r = rows[k]
            md.append(f"| {size_label(k[2])} | {show_range(values(r.get('java-array'), 'median_us'), '{:.2f}')} | "
                      f"{show_range(values(r.get('java-in-place'), 'median_us'), '{:.2f}')} | "
                      f"{show_range(values(r.get('java-direct'), 'median_us'), '{:.2f}')} | "
                      f"{show_range(values(r.get('c'), 'median_us'), '{:.2f}')} | "
                      f"{show_range(per_run_ratio(r.get('java-array'), r.get('java-in-place')))} |")
        md.append("")
    # The collectives as a program calls them.
    user = [k for k in rows if k[0] == "user"]
    if user:
        md.append("### The collectives as a program calls them")
        md.append("")
        md.append("`Allreduce` (sum), `Bcast`, `Alltoall` and `Alltoallv` (n ints to each process) and "
                  "`Allgather` (n from each) of n ints per process, 4 ranks, on `int[]` and on direct "
                  "`ByteBuffer`s, against the same call from C in the same processes and mpi4py with numpy "
                  "arrays; us per call, medians over the runs with their range, ratios per run. Aims: at 1 int "
                  "no slower than mpi4py (corrected, as for the ring); at 1 Mi within 1.5x C on arrays, 1.1x "
                  "on direct buffers.")
        md.append("")
        md.append("| call | n | int[] us | direct us | C us | mpi4py us | int[] / C | direct / C | "
                  "int[] / mpi4py corr. | direct / mpi4py corr. | aims (int[]; direct) |")
        md.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
        order = ["allreduce", "bcast", "alltoall", "allgather", "alltoallv"]
        for k in sorted(user, key=lambda k: (order.index(k[1]) if k[1] in order else 9, k[2])):
            r = rows[k]
            xa, xd = values(r.get("java-array"), "x_c"), values(r.get("java-direct"), "x_c")
            pa = values(r.get("java-array"), "x_mpi4py_corrected")
            pd = values(r.get("java-direct"), "x_mpi4py_corrected")
            if k[2] == 4:
                aims = f"{verdict(pa, lambda v: v <= 1)}; {verdict(pd, lambda v: v <= 1)}"
            elif k[2] == 4 << 20:
                aims = f"{verdict(xa, lambda v: v <= 1.5)}; {verdict(xd, lambda v: v <= 1.1)}"
            else:
                aims = ""
            md.append(f"| {k[1]} | {int_count(k[2])} | {show_range(values(r.get('java-array'), 'median_us'), '{:.1f}')} | "
                      f"{show_range(values(r.get('java-direct'), 'median_us'), '{:.1f}')} | "
                      f"{show_range(values(r.get('c'), 'median_us'), '{:.1f}')} | "
                      f"{show_range(values(r.get('mpi4py'), 'median_us'), '{:.1f}')} | {show_range(xa)} | "
                      f"{show_range(xd)} | {show_range(pa)} | {show_range(pd)} | {aims} |")
        md.append("")
        figure_links(md, plot_user_view(rows, figdir), "collectives as a program calls them")
    # First calls.
    first = parse_first(text)
    if first:
        md.append("### First calls")
        md.append("")
        md.append("The first call of each point-to-point call and collective of 1 int in a fresh JVM (its own "
                  "default options, as a program starts), 2 ranks, against the same calls in a fresh C job; us, "
                  "medians over the runs with their range, and the call after it. A point-to-point call is "
                  "timed on rank 0 with its partner in C; a collective on both ranks (the larger time). The "
                  "rows \"direct\" are the call's first use on direct buffers, after the one on arrays, "
                  "against C's first call. Aim: within 1 ms of C's first call.")
        md.append("")
        md.append("| call | Java first us | C first us | Java - C us | Java second us | C second us | aim |")
        md.append("|---|---:|---:|---:|---:|---:|---|")
        for call, impls in first.items():
            java = impls.get("java", [])
            c = impls.get("c") or first.get(call.replace(" direct", ""), {}).get("c", [])
            diff = [j[0] - k[0] for j, k in zip(java, c)]
            md.append(f"| {call} | {show_range([j[0] for j in java], '{:.0f}')} | {show_range([k[0] for k in c], '{:.1f}')} | "
                      f"{show_range(diff, '{:.0f}')} | {show_range([j[1] for j in java], '{:.1f}')} | "
                      f"{show_range([k[1] for k in c], '{:.1f}')} | {verdict(diff, lambda v: v <= 1000)} |")
        md.append("")
    # Profile.
    profile = parse_profile(text)
    if profile:
        md.append("### Where the time of a call of 1 int goes")
        md.append("")
        md.append(PROFILE_NOTE)
        md.append("")
        md.append("| piece | ns per call |")
        md.append("|---|---:|")
        for piece, ns in profile.items():
            md.append(f"| {piece.strip()} | {show_range(ns, '{:.0f}')} |")
        md.append("")
    md.extend(MEMORY_NOTE)
    md.append("")


THREAD_LINE = re.compile(
    r"^(?P<run>\d+)\tthreadcost\t(?P<impl>c|java)\t(?P<level>single|multiple)\t(?P<row>pingpong|allreduce)\t"
    r"(?P<ranks>\d+)\t(?P<med>[\d.]+)\t(?P<lo>[\d.]+)\t(?P<hi>[\d.]+)\s*$")


def parse_threads(text):
    """bench/threads/run.sh's raw lines: {(row, ranks, impl): {level: {run: us}}}."""
    rows = {}
    for line in text.splitlines():
        m = THREAD_LINE.match(line)
        if m:
            key = (m["row"], int(m["ranks"]), m["impl"])
            rows.setdefault(key, {}).setdefault(m["level"], {})[m["run"]] = float(m["med"])
    return rows


def threads_table(rows, md):
    md.append("| row | ranks | in | THREAD_SINGLE us | THREAD_MULTIPLE us | MULTIPLE / SINGLE |")
    md.append("|---|---:|---|---:|---:|---:|")
    order = sorted(rows, key=lambda k: (k[0] != "pingpong", k[2] != "c"))
    for row, ranks, impl in order:
        levels = rows[(row, ranks, impl)]
        single, multiple = levels.get("single", {}), levels.get("multiple", {})
        both = sorted(set(single) & set(multiple))
        ratio = [multiple[r] / single[r] for r in both if single[r] > 0]
        label = ("ping-pong" if row == "pingpong" else "Allreduce") + " 1 int"
        md.append(f"| {label} | {ranks} | {'C' if impl == 'c' else 'Java'} | "
                  f"{spread(list(single.values()), '{:.3f}') if single else '-'} | "
                  f"{spread(list(multiple.values()), '{:.3f}') if multiple else '-'} | "
                  f"{spread(ratio) + 'x' if ratio else '-'} |")


def parse_manyranks(text):
    """MANYRANKS lines: {(ranks, label): {"options": str, "job": [...], ...}} in the order met, and the
    '== many ranks' headings."""
    rows, heads = {}, []
    for line in text.splitlines():
        if line.startswith("== many ranks"):
            heads.append(line[3:].strip())
        parts = line.rstrip("\n").split("\t")
        if len(parts) != 9 or parts[0] != "MANYRANKS":
            continue
        row = rows.setdefault((int(parts[1]), parts[2]), {"options": parts[3], "job": [], "work": [], "rss": [],
                                                          "hwm": [], "threads": [], "failed": 0})
        if parts[4] == "-":
            row["failed"] += 1
            continue
        for key, value in zip(("job", "work", "rss", "hwm", "threads"), parts[4:]):
            row[key].append(float(value))
    return rows, heads


def manyranks_table(rows, md):
    md.append("| ranks | options | given to the JVM | job s | rounds ms | RSS MiB/rank | peak MiB/rank | "
              "threads/rank | peaks GiB/job |")
    md.append("|---:|---|---|---:|---:|---:|---:|---:|---:|")
    for (ranks, label), r in sorted(rows.items(), key=lambda kv: kv[0][0]):
        given = f"`{r['options']}`" if r["options"] != "(none)" else "(none)"
        if not r["job"]:
            md.append(f"| {ranks} | {label} | {given} | did not finish | | | | | |")
            continue
        failed = f" ({r['failed']} did not finish)" if r["failed"] else ""
        md.append(f"| {ranks} | {label} | {given} | {spread(r['job'])}{failed} | {spread(r['work'], '{:.0f}')} | "
                  f"{spread([v / 1024 for v in r['rss']], '{:.1f}')} | {spread([v / 1024 for v in r['hwm']], '{:.1f}')} | "
                  f"{statistics.median(r['threads']):.1f} | {statistics.median(r['hwm']) * ranks / 1048576:.2f} |")


def code_block(md, lines):
    md.append("```")
    md.extend(lines)
    md.append("```")


def figure_links(md, names, what):
    for name in names:
        md.append(f"![{what}](performance/{name})")
        md.append("")


def main():
    raw, report = sys.argv[1], sys.argv[2]
    figdir = os.path.join(os.path.dirname(os.path.abspath(report)), "performance")
    os.makedirs(figdir, exist_ok=True)
    machine = dict(line.split(": ", 1) for line in read(os.path.join(raw, "machine.txt")).splitlines()
                   if ": " in line)
    runs = machine.get("runs", "1")

    md = ["# Performance", ""]
    md.append(f"Measured {machine.get('date', '?')} on {machine.get('cpu', '?')}, {machine.get('cores', '?')} cores, "
              f"{machine.get('memory', '?')} of memory (Linux {machine.get('kernel', '?')}; "
              f"{machine.get('mpi', '?')}; {machine.get('java', '?')}; commit {machine.get('commit', '?')}).")
    md.append("")
    md.append(f"Load average at the start {machine.get('load', '?')}, at the end "
              f"{machine.get('load at the end', '?')} (1, 5, 15 minutes). The machine is shared with other "
              "work, so the figures are noisy: tables give medians, with the range over the runs in "
              "parentheses where there are several; compare ratios and the device's added microseconds "
              "rather than absolute times. Written by `bench/report.sh` "
              "(the raw outputs are in [performance/raw](performance/raw)).")
    md.append("")
    md.append("Shared memory on one host (`--mca btl self,vader`), ranks not bound to cores, as in the tests.")
    md.append("")

    # Device.
    latency, bandwidth, plain, extra = parse_device(read(os.path.join(raw, "device.txt")))
    md.append("## Device ping-pong (`bench/device/run.sh`)")
    md.append("")
    md.append(f"Two Java ranks pass frames of one object section header (8 B) and L dynamic bytes; each round "
              f"is paired with a C MPI round of the same messages in the same processes. One-way latency "
              f"(half the round trip); \"added\" is the device's own cost. {runs} run(s) of the table; rows "
              f"\"proto\" are a prototype of the blocking natives with fewer copies.")
    md.append("")
    device_tables(latency, bandwidth, md)
    md.append("")
    if plain:
        md.append("Plain C ping-pong alone (no JVM in the processes), us:")
        md.append("")
        md.append("| row | us |")
        md.append("|---|---:|")
        for (mode, form, n), us in plain.items():
            md.append(f"| {mode} {form} {size_label(n)} | {us:.2f} |")
        md.append("")
    figure_links(md, plot_device(latency, plain, figdir, "", ""), "device")
    for title, lines in extra:
        md.append(f"### {title[0].upper() + title[1:]}")
        md.append("")
        code_block(md, lines)
        md.append("")

    # Collectives.
    rows = parse_collectives(read(os.path.join(raw, "collectives.txt")))
    md.append("## Collectives (`bench/collectives/run.sh`)")
    md.append("")
    md.append(f"Allreduce (sum), bcast and alltoall of Java `int[]` through the binding on 4 ranks, each round "
              f"paired with the same collective from C in the same processes; microseconds per call. {runs} "
              f"run(s); \"1Mi\" is 1 Mi ints (4 MiB) per process.")
    md.append("")
    collectives_table(rows, md)
    md.append("")
    figure_links(md, plot_collectives(rows, figdir, "", ""), "collectives")

    # Point-to-point.
    md.append("## Point-to-point (`bench/p2p/run.sh`)")
    md.append("")
    p2p_path = os.path.join(raw, "p2p.txt")
    if os.path.exists(p2p_path):
        text = read(p2p_path)
        csv_path = os.path.join(raw, "p2p.csv")
        if os.path.exists(csv_path):
            p2p_tables(parse_p2p_csv(read(csv_path)), text, figdir, md)
        md.append("### The benchmark's own output")
        md.append("")
        md.append("Send/Recv, Isend/Irecv, a ping-pong through persistent requests (Send_init and Recv_init "
                  "once, Start and Wait per message) beside Send/Recv, and on 4 ranks allreduce, bcast, alltoall "
                  "and Iallreduce + Wait (of 1 int and of 1 Mi ints), each against the same loop in C in the "
                  "same processes and in mpi4py; the rows of the tables above; then the memory over 10^6 Recvs, "
                  "10^5 Isend/Irecv of fresh arrays and 10^5 starts of a pair of persistent requests, and the "
                  "memory kept after large calls.")
        md.append("")
        code_block(md, [l for l in text.splitlines()
                        if not l.startswith(("PLOT\t", "OBJECTS\t", "FIRST\t", "PROFILE\t"))])
        md.append("")
        figure_links(md, plot_series(parse_plot_lines(text), figdir, "p2p"), "point-to-point")
        md.append("### Object messages (`MPI.OBJECT`)")
        md.append("")
        md.append("One-way time of a ping-pong of one object (point-to-point, 2 ranks), and time per call of the "
                  "collectives (4 ranks), against mpi4py's lowercase calls of the same data (`comm.send`/`comm.recv`, "
                  "`comm.bcast`, `comm.gather`, pickle protocol 5; the 1 MiB of doubles is a numpy array there). "
                  "Ranges over the runs of the median times; \"corrected\" sets the two jobs side by side through "
                  "the C loop each ran (see above). The row of the double[] holder also shows the double[] sent as "
                  "it is (`MPI.DOUBLE`), the measure of its second aim. The costs are java.io's: about 0.1 to 0.4 us "
                  "per object each way; arrays of primitives of 1 KiB and more travel beside the stream as plain "
                  "bytes.")
        md.append("")
        if not object_table(text, md):
            md.append("No object rows in this run.")
        md.append("")
    else:
        md.append("Not run: `bench/p2p/run.sh` does not exist in this tree yet.")
        md.append("")

    # The cost of THREAD_MULTIPLE.
    threads_path = os.path.join(raw, "threads.txt")
    if os.path.exists(threads_path):
        rows = parse_threads(read(threads_path))
        md.append("## The cost of THREAD_MULTIPLE (`bench/threads/run.sh`)")
        md.append("")
        md.append("Ping-pong of 1 int on 2 ranks (one-way latency, half a round trip) and Allreduce (sum) of 1 int, "
                  "with MPI started at THREAD_SINGLE and at THREAD_MULTIPLE, in plain C MPI and through the "
                  "binding (`MPI.Init_thread`); one thread calls MPI, so the level alone differs. A level holds for "
                  "a whole process, so each is a job of its own: each run makes the eight jobs in turn on the same "
                  f"CPUs (rank i on CPU i). Medians over the {runs} runs of each job's median round, with the range "
                  "in parentheses; the ratio is taken run by run.")
        md.append("")
        threads_table(rows, md)
        md.append("")

    # pairscore.
    md.append("## pairscore (`bench/pairscore/run.sh`)")
    md.append("")
    code_block(md, read(os.path.join(raw, "pairscore.txt")).strip().splitlines())
    md.append("")

    # Many ranks on one host.
    md.append("## Many ranks on one host (`bench/manyranks/run.sh`)")
    md.append("")
    many_path = os.path.join(raw, "manyranks.txt")
    rows, heads = parse_manyranks(read(many_path)) if os.path.exists(many_path) else ({}, [])
    if rows:
        md.append("Jobs of 16, 32 and 64 ranks of a small program on this one host (rounds of an Allreduce of 16 "
                  "ints, a Bcast of 1 Ki ints, a ring of Sendrecv and 256 KiB of garbage), with `--oversubscribe "
                  "--bind-to none --mca mpi_yield_when_idle 1`, under sets of JVM options: job s from mpirun's start "
                  "to its end (the JVMs' start-up included), rounds ms the 200 rounds alone, resident memory per "
                  "rank at the end (RSS) and at its peak, the JVM's threads per rank, and the peaks of all the "
                  "job's ranks together. -Xmx and -Xms are those the launcher chooses for N ranks (half the memory "
                  "over N, and 1/64 of it over N); \"launcher defaults\" gives no option and lets the launcher "
                  "choose; every other row runs with `TAVREL_JVM_DEFAULTS=off`. Medians over the runs, ranges "
                  "in parentheses.")
        md.append("")
        for head in heads:
            md.append(f"- {head[0].upper() + head[1:]}")
        md.append("")
        manyranks_table(rows, md)
        md.append("")
    else:
        md.append("Not run in this report: `BENCHES=manyranks bench/report.sh` runs it.")
        md.append("")

    # TCP.
    md.append("## Over TCP on a simulated cluster")
    md.append("")
    tcp = os.path.join(raw, "tcp")
    files = sorted(f for f in os.listdir(tcp) if f.endswith(".txt")) if os.path.isdir(tcp) else []
    if not files:
        md.append("No tables over TCP in this run: `scripts/cluster.sh bench` writes them, and "
                  "`bench/report.sh BUILD TCP_FOLDER` takes them in.")
        md.append("")
    for f in files:
        text = read(os.path.join(tcp, f))
        md.append(f"### {f}")
        md.append("")
        if "device" in f:
            lat, bw, pl, ex = parse_device(text)
            if lat:
                device_tables(lat, bw, md)
                md.append("")
                figure_links(md, plot_device(lat, pl, figdir, "-tcp", ", over TCP"), "device over TCP")
                continue
        elif "coll" in f:
            rows = parse_collectives(text)
            if rows:
                collectives_table(rows, md)
                md.append("")
                figure_links(md, plot_collectives(rows, figdir, "-tcp", ", over TCP"), "collectives over TCP")
                continue
        code_block(md, text.strip().splitlines())
        md.append("")

    with open(report, "w", encoding="utf-8") as out:
        out.write("\n".join(md).rstrip() + "\n")


if __name__ == "__main__":
    main()
