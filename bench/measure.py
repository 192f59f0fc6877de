#!/usr/bin/env python3
"""Times pagerast against dvipng and writes bench/RESULTS.md.

Called by bench/run-bench.sh, which builds the programs and the documents
first; the paths come from the environment (see run-bench.sh).

Timing: each command runs as a whole process through /bin/sh; wall time is
taken with a monotonic clock around it, user and system time from the
kernel's accounting of the finished children (os.wait4). Commands compared
with each other run in turn inside every round (A B A B ...), so a ratio is
taken pair by pair within a round and its median quoted; one untimed warm-up
run of every command comes first. Peak resident memory is measured apart,
with /usr/bin/time -f %M on each program by itself.
"""
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.environ["BENCH_ROOT"]
BIN1 = os.environ["BENCH_PASS1"]
BIN2 = os.environ["BENCH_PASS2"]
DOCS = os.environ["BENCH_DOCS"]          # folder of bench-{1,10,100}.dvi
FONTS = os.environ["BENCH_FONTS"]        # folder with pk/ and tfm/
FONTDESC = os.environ["BENCH_FONTDESC"]
OUTLINE_FONTDESC = os.environ["BENCH_OUTLINE_FONTDESC"]  # the same fonts from their outlines
SCRATCH = os.environ["BENCH_SCRATCH"]
ROUNDS = int(os.environ.get("ROUNDS", "7"))
HIRES_ROUNDS = int(os.environ.get("HIRES_ROUNDS", "3"))
RESULTS = os.environ.get("BENCH_RESULTS", os.path.join(ROOT, "bench", "RESULTS.md"))
GNU_TIME = "/usr/bin/time"

DVI = {pages: os.path.join(DOCS, f"bench-{n}.dvi") for pages, n in ((25, 1), (250, 10), (2500, 100))}
STREAM = os.path.join(SCRATCH, "stream-250.bin")
OUT = os.path.join(SCRATCH, "out")

ENV = dict(os.environ)
ENV.update({
    "TEXFONTDESC": FONTDESC,
    # dvipng finds the same PK files through kpathsea, and never makes fonts.
    "PKFONTS": os.path.join(FONTS, "pk"),
    "TEXPKS": os.path.join(FONTS, "pk"),
    "TFMFONTS": os.path.join(FONTS, "tfm"),
    "MKTEXPK": "0", "MKTEXTFM": "0", "MKTEXMF": "0",
})

DVIPNG_LOW = "dvipng -q --freetype0 -D 60 -Q 5 -T 8.5in,11in -O 1in,1in"
DVIPNG_HIGH = "dvipng -q --freetype0 -D 300 -T 8.5in,11in -O 1in,1in"


def pass1(pages):
    return f"{BIN1} -s {DVI[pages]}"


def pipeline(pages, opts=""):
    return f"{BIN1} -s {DVI[pages]} | {BIN2} -s {opts}".rstrip()


# Every command writes its images into the scratch folder, which is emptied
# before each run (outside the timed part).
COMMANDS = {
    "pass1": (pass1(250) + " > /dev/null", "pagerast1 alone, page stream thrown away"),
    "pass2": (f"{BIN2} -s {STREAM} > {OUT}/images.rle", "pagerast2 alone, on a saved page stream"),
    "pipe5": (pipeline(250) + f" > {OUT}/images.rle", "pagerast1 | pagerast2, default factors (60 dpi)"),
    "png60": (f"{DVIPNG_LOW} -o {OUT}/p%d.png {DVI[250]}", "dvipng at 60 dpi from 300-dpi glyphs"),
    "pipe1": (pipeline(250, "-x 1 -y 1") + f" > {OUT}/images.rle", "pagerast1 | pagerast2 -x 1 -y 1 (300 dpi)"),
    "png300": (f"{DVIPNG_HIGH} -o {OUT}/p%d.png {DVI[250]}", "dvipng at 300 dpi"),
}
COMMANDS["outline5"] = (f"TEXFONTDESC={OUTLINE_FONTDESC} " + pipeline(250) + f" > {OUT}/images.rle",
                        "pagerast1 | pagerast2, default factors, fonts from their Type 1 outlines")
for pages in (25, 250, 2500):
    COMMANDS[f"scale{pages}"] = (pipeline(pages) + f" > {OUT}/images.rle", f"pipeline, default factors, {pages} pages")


def fresh_out():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)


def run_timed(command):
    """(wall, user, sys) seconds of one run of command through /bin/sh."""
    fresh_out()
    start = time.monotonic()
    proc = subprocess.Popen(["/bin/sh", "-c", command], env=ENV, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"measure: command failed ({proc.returncode}): {command}\n{err.decode(errors='replace')}")
    # The shell's own children are counted in its usage once it has waited
    # for them, so this covers every process of a pipeline.
    return wall, usage.ru_utime, usage.ru_stime


def peak_kib(command_prefix, rest=""):
    """Peak resident KiB of one program: /usr/bin/time -f %M around it."""
    fresh_out()
    mem = os.path.join(SCRATCH, "mem.txt")
    cmd = f"{GNU_TIME} -f %M -o {mem} {command_prefix}{rest}"
    subprocess.run(["/bin/sh", "-c", cmd], env=ENV, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(mem) as f:
        return int(f.read().split()[-1])


def rounds(names, count, warm_up=True):
    """Runs the commands in turn, count rounds after one warm-up each."""
    for name in names if warm_up else []:
        run_timed(COMMANDS[name][0])
    samples = {name: [] for name in names}
    for r in range(count):
        for name in names:
            samples[name].append(run_timed(COMMANDS[name][0]))
        print(f"  round {r + 1}/{count}: " + ", ".join(f"{n} {samples[n][-1][0]:.3f}s" for n in names),
              file=sys.stderr)
    return samples


def med(values):
    return statistics.median(values)


def spread(values):
    return f"{min(values):.3f}–{max(values):.3f}"


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = "unknown"
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
            mem = f"{kib / 1024 / 1024:.1f} GiB"
    except (OSError, ValueError, IndexError):
        pass
    return os.cpu_count(), cpu, mem


def main():
    # The saved page stream for pass two alone.
    subprocess.run(["/bin/sh", "-c", f"{pass1(250)} > {STREAM}"], env=ENV, check=True)

    print("timing: passes alone and the 60-dpi comparison", file=sys.stderr)
    low = rounds(["pass1", "pass2", "pipe5", "png60", "outline5"], ROUNDS)
    print("timing: the 300-dpi comparison", file=sys.stderr)
    # A run of dvipng at 300 dpi takes long enough to need no warm-up.
    high = rounds(["pipe1", "png300"], HIRES_ROUNDS, warm_up=False)
    print("timing: 25, 250 and 2500 pages", file=sys.stderr)
    scale = rounds(["scale25", "scale250", "scale2500"], ROUNDS)

    print("memory", file=sys.stderr)
    memory = {}
    for pages in (25, 250, 2500):
        stream = os.path.join(SCRATCH, f"stream-{pages}-mem.bin")
        memory[("pagerast1", pages)] = peak_kib(f"{BIN1} -s {DVI[pages]}", f" > {stream}")
        memory[("pagerast2", pages)] = peak_kib(f"{BIN2} -s {stream}", " > /dev/null")
        os.remove(stream)
    for pages in (25, 250):
        memory[("dvipng60", pages)] = peak_kib(f"{DVIPNG_LOW} -o {OUT}/p%d.png {DVI[pages]}")
    memory[("dvipng300", 25)] = peak_kib(f"{DVIPNG_HIGH} -o {OUT}/p%d.png {DVI[25]}")
    memory[("pagerast2 -x 1 -y 1", 250)] = peak_kib(f"{BIN2} -s -x 1 -y 1 {STREAM}", " > /dev/null")
    shutil.rmtree(OUT, ignore_errors=True)

    wall = lambda s, n: [x[0] for x in s[n]]
    cpu = lambda s, n: [x[1] + x[2] for x in s[n]]
    ratio = lambda s, a, b: [x[0] / y[0] for x, y in zip(s[a], s[b])]

    low_ratio = med(ratio(low, "png60", "pipe5"))
    high_ratio = med(ratio(high, "png300", "pipe1"))
    per_page = {p: med(wall(scale, f"scale{p}")) / p * 1000 for p in (25, 250, 2500)}
    m2 = [memory[("pagerast2", p)] for p in (25, 250, 2500)]
    png_mem = memory[("dvipng60", 250)]

    nproc, cpu_model, mem_total = machine()
    lines = []
    add = lines.append
    add("# Benchmark results")
    add("")
    add("Written by `bench/run-bench.sh` (do not edit by hand; rerun it).")
    add("")
    add(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
    add(f"- Machine: {nproc} processors ({cpu_model}), {mem_total} memory, {platform.system()} {platform.release()}")
    add(f"- Documents: `build/bench/doc/bench-{{1,10,100}}.dvi` (25, 250 and 2500 pages, from `bench/make-document.sh`), "
        "16 fonts as 300-dpi PK files made by METAFONT (mode cx) and gftopk, used by both programs.")
    add(f"- Rounds: {ROUNDS} (300-dpi comparison: {HIRES_ROUNDS}), after one warm-up run of each command; "
        "commands alternate within each round; medians quoted, min–max beside them; ratios taken pair by pair "
        "within a round, then the median.")
    add("- Wall time from a monotonic clock around `/bin/sh -c COMMAND`; cpu = user + system of all its processes.")
    add("- Our images and dvipng's PNG files are written into a scratch folder that is emptied before every run.")
    add("")
    add("## Commands")
    add("")
    add("With `TEXFONTDESC=build/bench/fontdesc` for pagerast, and for dvipng "
        "`PKFONTS=TEXPKS=build/bench/fonts/pk TFMFONTS=build/bench/fonts/tfm MKTEXPK=0`:")
    add("")
    for name, (cmd, what) in COMMANDS.items():
        shown = cmd.replace(ROOT + "/", "").replace(SCRATCH, "$SCRATCH")
        add(f"- {name}: {what}: `{shown}`")
    add("")
    add("## Time (250 pages)")
    add("")
    add("| command | wall s (median) | wall min–max | cpu s (median) |")
    add("|---|---|---|---|")
    for s, names in ((low, ["pass1", "pass2", "pipe5", "png60", "outline5"]), (high, ["pipe1", "png300"])):
        for n in names:
            add(f"| {n}: {COMMANDS[n][1]} | {med(wall(s, n)):.3f} | {spread(wall(s, n))} | {med(cpu(s, n)):.3f} |")
    add("")
    add("| comparison | dvipng / pagerast, wall (median of pairs) | target |")
    add("|---|---|---|")
    add(f"| 60 dpi: png60 / pipe5 | {low_ratio:.2f} | at least 4: {'met' if low_ratio >= 4 else 'missed'} |")
    add(f"| 300 dpi: png300 / pipe1 | {high_ratio:.2f} | at least 10: {'met' if high_ratio >= 10 else 'missed'} |")
    add("")
    # Outline glyphs are rendered once per font and size in each pass, then
    # painted like PK glyphs.
    outline_ratio = med(ratio(low, "outline5", "pipe5"))
    add(f"Outline fonts: outline5 / pipe5, wall (median of pairs): {outline_ratio:.2f}.")
    add("")
    add("## Length: 25, 250 and 2500 pages (pipeline, default factors)")
    add("")
    add("| pages | wall s (median) | min–max | ms per page | pagerast1 peak KiB | pagerast2 peak KiB |")
    add("|---|---|---|---|---|---|")
    for p in (25, 250, 2500):
        w = wall(scale, f"scale{p}")
        add(f"| {p} | {med(w):.3f} | {spread(w)} | {per_page[p]:.3f} | {memory[('pagerast1', p)]} | "
            f"{memory[('pagerast2', p)]} |")
    add("")
    # Start-up is paid once per run, so linearity is judged on the cost of
    # the pages added: from 25 to 250 pages and from 250 to 2500.
    t = {p: med(wall(scale, f"scale{p}")) for p in (25, 250, 2500)}
    early = (t[250] - t[25]) / 225 * 1000
    late = (t[2500] - t[250]) / 2250 * 1000
    drift = max(early, late) / min(early, late)
    add(f"Each added page costs {early:.3f} ms from 25 to 250 pages and {late:.3f} ms from 250 to 2500 "
        f"(ratio {drift:.2f}; linear in pages: {'yes' if drift <= 1.25 else 'no'}, taking 1.25 as the bound). "
        "Per-page figures of the whole run also carry the start-up of both programs.")
    add("")
    add("## Peak resident memory (/usr/bin/time -f %M, KiB)")
    add("")
    add("| program | pages | KiB |")
    add("|---|---|---|")
    for (prog, pages), kib in memory.items():
        add(f"| {prog} | {pages} | {kib} |")
    add("")
    same = max(m2) - min(m2) <= max(m2) * 0.05
    half = max(m2) < png_mem / 2
    add(f"pagerast2 at 25, 250, 2500 pages: {', '.join(map(str, m2))} KiB "
        f"({'the same' if same else 'not the same'} within 5%); dvipng at 60 dpi, 250 pages: {png_mem} KiB; "
        f"pagerast2 below half of it: {'yes' if half else 'no'}.")
    add("")
    with open(RESULTS, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
