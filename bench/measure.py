#!/usr/bin/env python3
"""Times pagerast against dvipng and writes bench/RESULTS.md.

Called by bench/run-bench.sh, which builds the programs, the documents and
bench/png-floor first; the paths come from the environment (see
run-bench.sh).

Timing: each command runs as a whole process through /bin/sh; wall time is
taken with a monotonic clock around it, user and system time from the
kernel's accounting of the finished children (os.wait4). Commands compared
with each other run in turn inside every round (A B C A B C ...), so a
ratio is taken pair by pair within a round and its median quoted. Peak
resident memory is measured apart, with /usr/bin/time -f %M on each command
by itself. The floors (compressor alone, reading and writing the bytes
alone) are timed inside bench/png-floor on the files the timed runs left.
"""
import datetime
import os
import platform
import shutil
import statistics
import struct
import subprocess
import sys
import time

# ---------------------------------------------------------------------------
# The compressor pagerast's PNG writer uses, for the compressor floor: the
# same compressor and settings are run on the same filtered rows. One of
#   ("rows",)                   pagerast's own row deflater (pngconv/row_deflate)
#   ("zlib", LEVEL, STRATEGY)   STRATEGY: default, filtered, huffman, rle, fixed
#   ("libdeflate", LEVEL)
# The PNG writer uses the row deflater (bench/PNG-CHOICE.md says why).
# PNG_COMPRESSOR="zlib 6 filtered" in the environment overrides this.
PNG_COMPRESSOR = ("rows",)
# ---------------------------------------------------------------------------

ROOT = os.environ["BENCH_ROOT"]
FRONT = os.environ["BENCH_FRONTEND"]     # pagerast, the one command
BIN1 = os.environ["BENCH_PASS1"]
BIN2 = os.environ["BENCH_PASS2"]
FLOOR = os.environ["BENCH_FLOOR"]        # bench/png-floor, built
DOCS = os.environ["BENCH_DOCS"]          # folder of bench-{1,10,100}.dvi
FONTS = os.environ["BENCH_FONTS"]        # folder with pk/ and tfm/
FONTDESC = os.environ["BENCH_FONTDESC"]
OUTLINE_FONTDESC = os.environ["BENCH_OUTLINE_FONTDESC"]  # the same fonts from their outlines
SCRATCH = os.environ["BENCH_SCRATCH"]
PREVIEWER = os.environ["BENCH_PREVIEWER"]    # pagerast-dvipng, dvipng's command line
SNIPPETS = os.environ["BENCH_SNIPPETS"]      # tests/fixtures/snippets, the committed formula snippets

QUICK = os.environ.get("QUICK", "0") not in ("", "0")
ROUNDS = int(os.environ.get("ROUNDS", "1" if QUICK else "7"))
MID_ROUNDS = int(os.environ.get("MID_ROUNDS", "1" if QUICK else "3"))
HIRES_ROUNDS = int(os.environ.get("HIRES_ROUNDS", "1" if QUICK else "3"))
FLOOR_ROUNDS = int(os.environ.get("FLOOR_ROUNDS", "1" if QUICK else "3"))
# dvipng -D 300 with its default quality asks for fonts at 1200 dpi and
# spends about 85 s on 250 pages; it runs on this many pages (25 or 250),
# its time scaled to 250.
ASNAMED_PAGES = int(os.environ.get("DVIPNG300_PAGES", "25"))
DEFAULT_RESULTS = os.path.join(ROOT, "build", "bench", "RESULTS.quick.md") if QUICK else \
    os.path.join(ROOT, "bench", "RESULTS.md")
RESULTS = os.environ.get("BENCH_RESULTS", DEFAULT_RESULTS)
GNU_TIME = "/usr/bin/time"
if "PNG_COMPRESSOR" in os.environ:
    words = os.environ["PNG_COMPRESSOR"].split()
    PNG_COMPRESSOR = (words[0], *[int(w) if w.isdigit() else w for w in words[1:]])

NPROC = len(os.sched_getaffinity(0))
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

# Each resolution from the same 300-dpi PK glyphs: -Q is the shrink factor.
# -D comes first: dvipng turns the inches of -T and -O into pixels at the
# resolution set when it reads them.
DVIPNG_PAGE = "-T 8.5in,11in -O 1in,1in"
DVIPNG_AT = {res: f"dvipng -q --freetype0 -D {res} -Q {q} {DVIPNG_PAGE}" for res, q in ((60, 5), (150, 2), (300, 1))}
DVIPNG_ASNAMED = f"dvipng -q --freetype0 -D 300 {DVIPNG_PAGE}"
RESOLUTIONS = (60, 150, 300)


def out_dir(name):
    return os.path.join(OUT, name)


def shell_ok(command):
    return subprocess.run(["/bin/sh", "-c", command], env=ENV, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def probe_threads():
    """Whether pagerast and pagerast2 take -j: a real run of each on one page."""
    probe = os.path.join(SCRATCH, "probe")
    os.makedirs(probe, exist_ok=True)
    front = shell_ok(f"{FRONT} -j 1 --version") or \
        shell_ok(f"{FRONT} -q -j 1 -pp 1 -o {probe}/ {DVI[25]}")
    second = shell_ok(f"{BIN1} -s {DVI[25]} | {BIN2} -s -j 1 > /dev/null")
    shutil.rmtree(probe, ignore_errors=True)
    return front, second


FRONT_J, PASS2_J = probe_threads()
PASS2_ONE = " -j 1" if PASS2_J else ""   # pagerast2 on one thread, when it can say so


def pass1(pages):
    return f"{BIN1} -s {DVI[pages]}"


def pipeline(pages, opts=""):
    return f"{BIN1} -s {DVI[pages]} | {BIN2} -s{PASS2_ONE} {opts}".rstrip()


def front(name, res, threads, pages=250, extra=""):
    """pagerast writing PNG files; threads: "1", "N" or "" (no -j)."""
    j = {"1": " -j 1", "N": f" -j {NPROC}", "": ""}[threads]
    return f"{FRONT} -q -r {res}{j}{extra} -o {out_dir(name)}/ {DVI[pages]}"


# name -> (command, description, available). Every command writes into its
# own folder of the scratch folder, emptied before each run; the files of
# the last run stay for the byte counts and the floors.
COMMANDS = {}


def add(name, command, what, available=True):
    COMMANDS[name] = (command, what, available)


THREAD_LINES = (("j1", "1", "-j 1 (one thread)", FRONT_J), ("jN", "N", f"-j {NPROC} (all threads)", FRONT_J),
                ("def", "", "no -j (its default)", True))
for res in RESOLUTIONS:
    for suffix, threads, what, ok in THREAD_LINES:
        add(f"png{res}.{suffix}", front(f"png{res}.{suffix}", res, threads), f"pagerast -r {res}, {what}", ok)
    add(f"dvipng{res}", f"{DVIPNG_AT[res]} -o {out_dir(f'dvipng{res}')}/p%d.png {DVI[250]}",
        f"dvipng at {res} dpi from the 300-dpi glyphs")
add("dvipng300.named", f"{DVIPNG_ASNAMED} -o {out_dir('dvipng300.named')}/p%d.png {DVI[ASNAMED_PAGES]}",
    f"dvipng -D 300 at its default quality (-Q 4), {ASNAMED_PAGES} pages")
add("pass1", pass1(250) + " > /dev/null", "pagerast1 alone, page stream thrown away")
add("pass2", f"{BIN2} -s{PASS2_ONE} {STREAM} > {out_dir('pass2')}/images.rle", "pagerast2 alone, on a saved page stream")
add("pipe5", pipeline(250) + f" > {out_dir('pipe5')}/images.rle", "pagerast1 | pagerast2, default factors (60 dpi)")
add("outline5", f"TEXFONTDESC={OUTLINE_FONTDESC} " + pipeline(250) + f" > {out_dir('outline5')}/images.rle",
    "pagerast1 | pagerast2, default factors, fonts from their Type 1 outlines")
for pages in (25, 250, 2500):
    add(f"scale{pages}", pipeline(pages) + f" > {out_dir(f'scale{pages}')}/images.rle",
        f"pipeline, default factors, {pages} pages")
# Short LaTeX documents (snippets): one formula in Computer Modern (TeX
# Live's PK files, made by mktexpk on the first run) and, every font from
# TeX Live's outlines, one formula and a two-page article in Latin Modern;
# all through TeX Live's own search: the benchmark's PK and TFM folders
# are taken out of the environment.
TEXLIVE_FONTDESC = os.path.join(ROOT, "config", "texlive.fontdesc")
OWN_FONTS_OFF = "env -u PKFONTS -u TEXPKS -u TFMFONTS"
LATEX_DOCS = (("cmformula", "cm-formula", "one displayed formula in Computer Modern"),
              ("lmformula", "lm-formula", "one displayed formula in Latin Modern"),
              ("lmarticle", "lm-article", "a two-page article in Latin Modern"))
for name, doc, what in LATEX_DOCS:
    dvi = os.path.join(DOCS, f"{doc}.dvi")
    there = os.path.exists(dvi)
    add(name, f"{OWN_FONTS_OFF} TEXFONTDESC={TEXLIVE_FONTDESC} {FRONT} -q -o {out_dir(name)}/ {dvi}",
        f"pagerast, {what} (LaTeX)", there)
    add(f"dvipng.{name}", f"{OWN_FONTS_OFF} dvipng -q -o {out_dir(f'dvipng.{name}')}/p%d.png {dvi}",
        f"dvipng, {what} (LaTeX)", there)
# Formula snippets as the tools that preview them run dvipng: one snippet a
# process, the thirty snippets of one [active] preview file in one
# process, and 100 snippets one process each (the thirty single-snippet
# files in turn), and through one --batch process, a line each; both
# programs with the same -D 120 -T tight and TeX Live's fonts (dvipng its
# own search, pagerast-dvipng TeX Live's configuration). A line whose
# program does not render previews yet is not available ("n/a").
SNIPPET_OPTIONS = "-D 120 -T tight"
SNIPPET_ONE = os.path.join(SNIPPETS, "single", "p07.dvi")
SNIPPET_FILE = os.path.join(SNIPPETS, "preview.dvi")
PREVIEWER_ENV = f"{OWN_FONTS_OFF} TEXFONTDESC={TEXLIVE_FONTDESC}"


def previewer_renders():
    """Whether pagerast-dvipng writes a snippet's image (rather than saying it cannot yet)."""
    probe = os.path.join(SCRATCH, "probe")
    shutil.rmtree(probe, ignore_errors=True)
    os.makedirs(probe)
    ok = shell_ok(f"{PREVIEWER_ENV} {PREVIEWER} -q {SNIPPET_OPTIONS} -o {probe}/s.png {SNIPPET_ONE}") and \
        os.path.exists(os.path.join(probe, "s.png"))
    shutil.rmtree(probe, ignore_errors=True)
    return ok


def previewer_batches():
    """Whether pagerast-dvipng --batch answers a line with its images and "done 0"."""
    probe = os.path.join(SCRATCH, "probe")
    shutil.rmtree(probe, ignore_errors=True)
    os.makedirs(probe)
    run = subprocess.run(["/bin/sh", "-c", f"{PREVIEWER_ENV} {PREVIEWER} --batch"], env=ENV, capture_output=True,
                         text=True, input=f"-q {SNIPPET_OPTIONS} -o {probe}/s.png {SNIPPET_ONE}\n")
    ok = run.returncode == 0 and "done 0" in run.stdout and os.path.exists(os.path.join(probe, "s.png"))
    shutil.rmtree(probe, ignore_errors=True)
    return ok


PREVIEWER_RENDERS = previewer_renders()
PREVIEWER_BATCHES = PREVIEWER_RENDERS and previewer_batches()


SNIPPET_HUNDRED = [f"s{i % 30 + 1:02d}" for i in range(100)]   # the thirty single-snippet files in turn


def hundred(program, env, name):
    """100 processes, one snippet each."""
    return (f"cd {SNIPPETS}/single && for f in {' '.join(SNIPPET_HUNDRED)}; do "
            f"{env}{program} -q {SNIPPET_OPTIONS} -o {out_dir(name)}/$f.png $f.dvi || exit 1; done")


SNIPPET_BATCH_INPUT = os.path.join(SCRATCH, "snippet-batch.txt")
add("snip1", f"{PREVIEWER_ENV} {PREVIEWER} -q {SNIPPET_OPTIONS} -o {out_dir('snip1')}/s.png {SNIPPET_ONE}",
    "pagerast-dvipng, one snippet", PREVIEWER_RENDERS)
add("dvipng.snip1", f"{OWN_FONTS_OFF} dvipng -q {SNIPPET_OPTIONS} -o {out_dir('dvipng.snip1')}/s.png {SNIPPET_ONE}",
    "dvipng, one snippet")
add("snip30", f"{PREVIEWER_ENV} {PREVIEWER} -q {SNIPPET_OPTIONS} --depth --height -o {out_dir('snip30')}/p%d.png "
    f"{SNIPPET_FILE}", "pagerast-dvipng, the 30-snippet preview file", PREVIEWER_RENDERS)
add("dvipng.snip30", f"{OWN_FONTS_OFF} dvipng -q {SNIPPET_OPTIONS} --depth --height -o {out_dir('dvipng.snip30')}/p%d.png "
    f"{SNIPPET_FILE}", "dvipng, the 30-snippet preview file")
add("snip100", hundred(PREVIEWER, f"{PREVIEWER_ENV} ", "snip100"), "pagerast-dvipng, 100 snippets, 100 processes",
    PREVIEWER_RENDERS)
add("dvipng.snip100", hundred("dvipng", f"{OWN_FONTS_OFF} ", "dvipng.snip100"),
    "dvipng, 100 snippets, 100 processes")
add("snipbatch", f"{PREVIEWER_ENV} {PREVIEWER} --batch < {SNIPPET_BATCH_INPUT}",
    "pagerast-dvipng --batch, 100 snippets, a line each", PREVIEWER_BATCHES)
SNIPPET_LINES = ("snip1", "dvipng.snip1", "snip30", "dvipng.snip30", "snip100", "dvipng.snip100", "snipbatch")
# Long LaTeX articles, 300 pages each, at 60 dpi on all threads beside
# dvipng on the same DVI file at the same resolution: Computer Modern from
# the benchmark's 300-dpi PK files for both programs (dvipng -Q 5, as the
# 60-dpi line above), Latin Modern and Times from TeX Live's outlines with
# dvipng's defaults for them (FreeType, -Q 4).
LONG_DOCS = (("cmlong", "cm-long", "Computer Modern", False),
             ("lmlong", "lm-long", "Latin Modern", True),
             ("timeslong", "times-long", "Times", True))
LONG_THREADS = f" -j {NPROC}" if FRONT_J else ""
for name, doc, face, outlines in LONG_DOCS:
    dvi = os.path.join(DOCS, f"{doc}.dvi")
    there = os.path.exists(dvi)
    texlive = f"{OWN_FONTS_OFF} TEXFONTDESC={TEXLIVE_FONTDESC} " if outlines else ""
    add(name, f"{texlive}{FRONT} -q -r 60{LONG_THREADS} -o {out_dir(name)}/ {dvi}",
        f"pagerast -r 60{LONG_THREADS}, 300-page LaTeX article in {face}", there)
    dvipng = f"{OWN_FONTS_OFF} dvipng -q -D 60 {DVIPNG_PAGE}" if outlines else DVIPNG_AT[60]
    add(f"dvipng.{name}", f"{dvipng} -o {out_dir(f'dvipng.{name}')}/p%d.png {dvi}",
        f"dvipng -D 60{'' if outlines else ' -Q 5'}, 300-page LaTeX article in {face}", there)
# pagerast -D N beside dvipng -D N -Q 4: both draw the glyphs of PK files
# made at 4N dots per inch (bench/make-document.sh makes them at 480 and
# 2400), shrunk 4 x 4, so the pixels come from the same glyphs. -D 600
# pages are 5100 by 6600 pixels: those lines run on 25 pages. pagerast's
# lines run only when it takes the resolution (its page stream must carry
# pages 8.5 inches wide at 4N dots per inch).
HIGH_PIXELS = (120, 600)
HIGH_PAGES = {120: 250, 600: 25}


def refusal(pixels):
    """Why pagerast refuses -D pixels (its message), or "" when it takes it."""
    probe = os.path.join(SCRATCH, "probe")
    os.makedirs(probe, exist_ok=True)
    run = subprocess.run(["/bin/sh", "-c", f"{FRONT} -q -D {pixels} -pp 1 -o {probe}/ {DVI[25]}"], env=ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    shutil.rmtree(probe, ignore_errors=True)
    return "" if run.returncode == 0 else (run.stderr.strip().splitlines() or ["it fails"])[-1]


HIGH_REFUSAL = {n: refusal(n) for n in HIGH_PIXELS}
for pixels in HIGH_PIXELS:
    pages = HIGH_PAGES[pixels]
    for suffix, threads, what, ok in THREAD_LINES[:2]:
        j = {"1": " -j 1", "N": f" -j {NPROC}"}[threads]
        add(f"D{pixels}.{suffix}", f"{FRONT} -q -D {pixels}{j} -o {out_dir(f'D{pixels}.{suffix}')}/ {DVI[pages]}",
            f"pagerast -D {pixels}, {what}, {pages} pages", ok and not HIGH_REFUSAL[pixels])
    add(f"dvipng.D{pixels}",
        f"dvipng -q --freetype0 -D {pixels} -Q 4 {DVIPNG_PAGE} -o {out_dir(f'dvipng.D{pixels}')}/p%d.png {DVI[pages]}",
        f"dvipng -D {pixels} -Q 4 from the {4 * pixels}-dpi glyphs, {pages} pages")
# The colour article and its twin in black, 100 pages each, at 60 dpi on
# all threads beside dvipng on the same DVI files from the same 300-dpi PK
# files (-Q 5, as the 60-dpi line above).
COLOUR_DOCS = (("colour", "colour", "in colour"), ("colourblack", "colour-black", "its twin in black"))
for name, doc, what in COLOUR_DOCS:
    dvi = os.path.join(DOCS, f"{doc}.dvi")
    there = os.path.exists(dvi)
    add(name, f"{FRONT} -q -r 60{LONG_THREADS} -o {out_dir(name)}/ {dvi}",
        f"pagerast -r 60{LONG_THREADS}, 100-page LaTeX article {what}", there)
    add(f"dvipng.{name}", f"{DVIPNG_AT[60]} -o {out_dir(f'dvipng.{name}')}/p%d.png {dvi}",
        f"dvipng -D 60 -Q 5, 100-page LaTeX article {what}", there)
add("first", f"{FRONT} -q -pp 1250 -o {out_dir('first')}/ {DVI[2500]}", "pagerast -pp 1250, 2500-page document")
add("dvipng.first", f"{DVIPNG_AT[60]} -p 1250 -l 1250 -o {out_dir('dvipng.first')}/p%d.png {DVI[2500]}",
    "dvipng -p 1250 -l 1250 at 60 dpi, 2500-page document")


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def run_timed(name):
    """(wall, user, sys) seconds of one run of the named command."""
    command = COMMANDS[name][0]
    fresh(out_dir(name))
    start = time.monotonic()
    proc = subprocess.Popen(["/bin/sh", "-c", command], env=ENV, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"measure: command failed ({code}): {command}\n{err.decode(errors='replace')[-2000:]}")
    # The shell's own children are counted in its usage once it has waited
    # for them, so this covers every process of a pipeline.
    return wall, usage.ru_utime, usage.ru_stime


def peak_kib(command):
    """Peak resident KiB: /usr/bin/time -f %M around one command (for a
    program that starts others and waits for them, the largest of them)."""
    mem = os.path.join(SCRATCH, "mem.txt")
    cmd = f"{GNU_TIME} -f %M -o {mem} {command}"
    subprocess.run(["/bin/sh", "-c", cmd], env=ENV, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(mem) as f:
        return int(f.read().split()[-1])


def rounds(title, names, count, warm_up=True):
    """Runs the available commands in turn, count rounds (after one warm-up
    run of each when warm_up)."""
    names = [n for n in names if COMMANDS[n][2]]
    print(f"timing: {title}", file=sys.stderr)
    for name in names if warm_up else []:
        run_timed(name)
    samples = {name: [] for name in names}
    for r in range(count):
        for name in names:
            samples[name].append(run_timed(name))
        print(f"  round {r + 1}/{count}: " + ", ".join(f"{n} {samples[n][-1][0]:.3f}s" for n in names),
              file=sys.stderr)
    return samples


def floor_rounds(res, count):
    """Medians of png-floor on the files of the last pagerast -r res run:
    {("compress"|"copy", threads): (seconds list, bytes)}."""
    source = out_dir(f"png{res}.def")
    kind, *settings = PNG_COMPRESSOR
    compress = [f"--{kind}"] + [str(s) for s in settings]
    copy_to = os.path.join(SCRATCH, "copy")
    results = {}
    for r in range(count):
        for what, threads in (("compress", 1), ("compress", NPROC), ("copy", 1), ("copy", NPROC)):
            fresh(copy_to)
            args = [FLOOR, "-j", str(threads)] + (compress if what == "compress" else ["--copy-to", copy_to]) + [source]
            line = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
            seconds, size = float(line[0]), int(line[1])
            results.setdefault((what, threads), ([], size))[0].append(seconds)
        print(f"  floor {res} dpi round {r + 1}/{count}: " +
              ", ".join(f"{w}/{t} {v[0][-1]:.3f}s" for (w, t), v in results.items()), file=sys.stderr)
    shutil.rmtree(copy_to, ignore_errors=True)
    return results


def png_files(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".png"))


def png_bytes(folder):
    files = png_files(folder)
    return sum(os.path.getsize(f) for f in files), len(files)


def png_shape(folder):
    """'WxH, D-bit KIND' of the first PNG file in folder."""
    with open(png_files(folder)[0], "rb") as f:
        head = f.read(26)
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    kind = {0: "grey", 2: "RGB", 3: "palette", 4: "grey+alpha", 6: "RGBA"}.get(colour, "?")
    return f"{width}×{height}, {depth}-bit {kind}"


def png_kinds(folder):
    """How many PNG files of folder are of each colour type: 'N grey, M palette, ...'."""
    kinds = {}
    for path in png_files(folder):
        with open(path, "rb") as f:
            head = f.read(26)
        kind = {0: "grey", 2: "RGB", 3: "palette", 4: "grey+alpha", 6: "RGBA"}.get(head[25] if len(head) > 25 else -1, "?")
        kinds[kind] = kinds.get(kind, 0) + 1
    return ", ".join(f"{n} {k}" for k, n in sorted(kinds.items())) or "none"


def png_colours(folder):
    """How many PNG files of folder hold colour: a palette entry, or any pixel, with red, green and blue
    not all equal (read with the zlib module, rows unfiltered: our files and dvipng's alike)."""
    import zlib
    coloured = 0
    for path in png_files(folder):
        with open(path, "rb") as f:
            data = f.read()
        at, idat, plte, ihdr = 8, b"", b"", None
        while at + 8 <= len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                ihdr = struct.unpack(">IIBB", body[:10])
            elif kind == b"PLTE":
                plte = body
            elif kind == b"IDAT":
                idat += body
            at += 12 + length
        if ihdr is None:
            continue
        width, height, depth, colour = ihdr
        if colour == 3:
            coloured += any(plte[i] != plte[i + 1] or plte[i] != plte[i + 2] for i in range(0, len(plte) - 2, 3))
        elif colour in (2, 6) and depth == 8:
            channels = 3 if colour == 2 else 4
            for row in unfiltered(zlib.decompress(idat), width * channels, channels, height):
                if any(row[i] != row[i + 1] or row[i] != row[i + 2] for i in range(0, len(row), channels)):
                    coloured += 1
                    break
    return coloured


def unfiltered(raw, row_bytes, pixel_bytes, height):
    """The PNG rows of raw with their filters undone, one after another."""
    prior = bytearray(row_bytes)
    for y in range(height):
        kind = raw[y * (row_bytes + 1)]
        row = bytearray(raw[y * (row_bytes + 1) + 1:(y + 1) * (row_bytes + 1)])
        for x in range(row_bytes):
            left = row[x - pixel_bytes] if x >= pixel_bytes else 0
            up, corner = prior[x], prior[x - pixel_bytes] if x >= pixel_bytes else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        yield row
        prior = row


def cell(text):
    """text fit for a cell of a Markdown table."""
    return text.replace("|", "\\|")


def dvipng_version():
    out = subprocess.run(["dvipng", "--version"], capture_output=True, text=True).stdout
    return out.splitlines()[0].replace("This is ", "").split(" Copyright")[0] if out else "unknown"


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
    return cpu, mem


def main():
    started = time.monotonic()
    load_before = os.getloadavg()
    fresh(OUT)
    # The saved page stream for pass two alone.
    subprocess.run(["/bin/sh", "-c", f"{pass1(250)} > {STREAM}"], env=ENV, check=True)
    print(f"pagerast -j: {'yes' if FRONT_J else 'no'}; pagerast2 -j: {'yes' if PASS2_J else 'no'}; "
          f"{NPROC} processors", file=sys.stderr)

    png = {}
    png[60] = rounds("PNG files at 60 dpi", ["png60.j1", "png60.jN", "png60.def", "dvipng60"], ROUNDS)
    png[150] = rounds("PNG files at 150 dpi", ["png150.j1", "png150.jN", "png150.def", "dvipng150"],
                      MID_ROUNDS, warm_up=False)
    png[300] = rounds("PNG files at 300 dpi",
                      ["png300.j1", "png300.jN", "png300.def", "dvipng300", "dvipng300.named"],
                      HIRES_ROUNDS, warm_up=False)
    # Sizes and floors from the files the last runs left.
    sizes = {}
    for res in RESOLUTIONS:
        sizes[res] = {n: png_bytes(out_dir(n)) + (png_shape(out_dir(n)),) for n in (f"png{res}.def", f"dvipng{res}")}
    print("floors", file=sys.stderr)
    floors = {res: floor_rounds(res, FLOOR_ROUNDS) for res in RESOLUTIONS}
    low = rounds("the RLE pipeline and its passes", ["pass1", "pass2", "pipe5", "dvipng60", "outline5"], ROUNDS)
    scale = rounds("25, 250 and 2500 pages", ["scale25", "scale250", "scale2500"], ROUNDS)
    first = rounds("the first page soon", ["first", "dvipng.first"], ROUNDS)
    latex = rounds("short LaTeX documents",
                   [n for name, _, _ in LATEX_DOCS for n in (name, f"dvipng.{name}")], ROUNDS)
    with open(SNIPPET_BATCH_INPUT, "w") as f:
        for name in SNIPPET_HUNDRED:
            f.write(f"-q {SNIPPET_OPTIONS} -o {out_dir('snipbatch')}/{name}.png {SNIPPETS}/single/{name}.dvi\n")
    snippets = rounds("formula snippets", list(SNIPPET_LINES), ROUNDS)
    first_pages = {n: png_bytes(out_dir(n))[1] for n in ("first", "dvipng.first")}
    high = {pixels: rounds(f"-D {pixels} beside dvipng -Q 4",
                           [f"D{pixels}.j1", f"D{pixels}.jN", f"dvipng.D{pixels}"], HIRES_ROUNDS, warm_up=False)
            for pixels in HIGH_PIXELS}
    articles = rounds("300-page LaTeX articles",
                      [n for name, _, _, _ in LONG_DOCS for n in (name, f"dvipng.{name}")], ROUNDS)
    article_bytes = {n: png_bytes(out_dir(n)) for n in articles}
    colour = rounds("the colour article and its twin in black",
                    [n for name, _, _ in COLOUR_DOCS for n in (name, f"dvipng.{name}")], ROUNDS)
    colour_files = {n: (png_bytes(out_dir(n)), png_kinds(out_dir(n)), png_colours(out_dir(n))) for n in colour}

    print("memory", file=sys.stderr)
    memory = []   # (what, pages, KiB)
    threads_all = f" -j {NPROC}" if FRONT_J else ""
    front_all = f"pagerast -r 60{threads_all}"
    mem_dir = out_dir("mem")
    for pages in (25, 250, 2500):
        fresh(mem_dir)
        memory.append((front_all, pages, peak_kib(f"{FRONT} -q -r 60{threads_all} -o {mem_dir}/ {DVI[pages]}")))
    fresh(mem_dir)
    memory.append((f"pagerast -r 300{threads_all}", 25,
                   peak_kib(f"{FRONT} -q -r 300{threads_all} -o {mem_dir}/ {DVI[25]}")))
    for pages in (25, 250, 2500):
        stream = os.path.join(SCRATCH, f"stream-{pages}-mem.bin")
        memory.append(("pagerast1", pages, peak_kib(f"{BIN1} -s {DVI[pages]} > {stream}")))
        memory.append((f"pagerast2{PASS2_ONE}", pages, peak_kib(f"{BIN2} -s{PASS2_ONE} {stream} > /dev/null")))
        os.remove(stream)
    memory.append((f"pagerast2{PASS2_ONE} -x 1 -y 1", 250, peak_kib(f"{BIN2} -s{PASS2_ONE} -x 1 -y 1 {STREAM} > /dev/null")))
    high_memory = None
    if not HIGH_REFUSAL[600]:
        fresh(mem_dir)
        high_memory = peak_kib(f"{FRONT} -q -D 600 -j 1 -o {mem_dir}/ {DVI[250]}")
        memory.append(("pagerast -D 600 -j 1", 250, high_memory))
    for pages in (25, 250):
        fresh(mem_dir)
        memory.append(("dvipng at 60 dpi", pages, peak_kib(f"{DVIPNG_AT[60]} -o {mem_dir}/p%d.png {DVI[pages]}")))
    fresh(mem_dir)
    memory.append(("dvipng at 300 dpi (-Q 1)", 25, peak_kib(f"{DVIPNG_AT[300]} -o {mem_dir}/p%d.png {DVI[25]}")))
    shutil.rmtree(OUT, ignore_errors=True)
    mem = {(w, p): k for w, p, k in memory}
    elapsed = time.monotonic() - started

    wall = lambda s, n: [x[0] for x in s[n]]
    cpu = lambda s, n: [x[1] + x[2] for x in s[n]]
    scale_of = lambda n: 250 / ASNAMED_PAGES if n == "dvipng300.named" else 1

    def pair(s, a, b):
        """Median over rounds of wall(a) / wall(b), a's time scaled to 250 pages."""
        return med([x[0] * scale_of(a) / y[0] for x, y in zip(s[a], s[b])])

    def have(s, n):
        return n in s

    cpu_model, mem_total = machine()
    lines = []
    w = lines.append
    w("# Benchmark results")
    w("")
    w("Written by `bench/run-bench.sh` (do not edit by hand; rerun it).")
    w("")
    w(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; the whole run took {elapsed / 60:.1f} minutes.")
    w(f"- Machine: {NPROC} processors available ({os.cpu_count()} online, {cpu_model}), {mem_total} memory, "
      f"{platform.system()} {platform.release()}; load average (1, 5, 15 minutes) at the start "
      f"{' '.join(f'{x:.1f}' for x in load_before)}, at the end {' '.join(f'{x:.1f}' for x in os.getloadavg())}.")
    w(f"- dvipng: {dvipng_version()}.")
    w(f"- pagerast takes -j: {'yes' if FRONT_J else 'no (its -j lines are not available)'}; "
      f"pagerast2 takes -j: {'yes (the RLE lines run it with -j 1)' if PASS2_J else 'no'}. "
      f"All threads means -j {NPROC}.")
    w("- Documents: `build/bench/doc/bench-{1,10,100}.dvi` (25, 250 and 2500 pages, from `bench/make-document.sh`: "
      "one 25-page chunk input 1, 10 and 100 times), 16 fonts as 300-dpi PK files made by METAFONT (mode cx) and "
      "gftopk, used by both programs.")
    w(f"- Rounds: {ROUNDS} for 60 dpi and the RLE lines, after one warm-up run of each command; {MID_ROUNDS} at "
      f"150 dpi and {HIRES_ROUNDS} at 300 dpi, no warm-up (long runs, and the files are cached by then); "
      f"{FLOOR_ROUNDS} for the floors. Commands alternate within each round; medians quoted, min–max beside "
      "them; ratios taken pair by pair within a round, then the median."
      + (" QUICK=1: one round each, for trying the script out only." if QUICK else ""))
    w("- Wall time from a monotonic clock around `/bin/sh -c COMMAND`; cpu = user + system of all its processes.")
    w("- Every command writes its files into its own scratch folder, emptied before every run.")
    w("")
    w("## Commands")
    w("")
    w("With `TEXFONTDESC=build/bench/fontdesc` for pagerast, and for dvipng "
      "`PKFONTS=TEXPKS=build/bench/fonts/pk TFMFONTS=build/bench/fonts/tfm MKTEXPK=0`:")
    w("")
    for name, (cmd, what, ok) in COMMANDS.items():
        shown = cmd.replace(ROOT + "/", "").replace(SCRATCH, "$SCRATCH")
        w(f"- {name}: {what}: " + (f"`{shown}`" if ok else "not available"))
    w("")
    w("dvipng is given `-Q 5`, `-Q 2` and `-Q 1` at 60, 150 and 300 dpi, so that it shrinks the same 300-dpi "
      "glyphs pagerast draws. `dvipng300.named` is plain `-D 300`: its default quality `-Q 4` asks for "
      "1200-dpi fonts, which do not exist here, so it warns for every character and leaves them blank; that "
      "line (the 300-dpi figure of earlier results) shows what it costs, not a like-for-like rendering, "
      "and no target is measured against it. "
      f"It runs on {ASNAMED_PAGES} pages"
      + (f", its time multiplied by {250 // ASNAMED_PAGES} for 250 pages (the 250-page document is the "
         "25-page one ten times over)." if ASNAMED_PAGES != 250 else "."))
    w("")

    # ------------------------------------------------------------ PNG files
    w("## PNG files: pagerast against dvipng (250 pages)")
    w("")
    w("Floors, timed inside `bench/png-floor` on the files of pagerast's last run at that resolution: the "
      f"compressor alone (`{' '.join(map(str, PNG_COMPRESSOR))}` compressing each page's filtered rows again, "
      "the rows inflated from the files' IDAT data beforehand), and reading and writing the same bytes "
      "(the files copied into a scratch folder). One thread for the one-thread lines, all threads for the "
      "others; the floor is their sum, and `÷ floor` says how far above it a line is.")
    w("")
    w("| dpi | line | wall s (median) | min–max | cpu s | dvipng / line (pairs) | floor s | ÷ floor |")
    w("|---|---|---|---|---|---|---|---|")
    floor_of = {}
    for res in RESOLUTIONS:
        s = png[res]
        f = floors[res]
        for suffix, threads, what, _ in THREAD_LINES:
            n = f"png{res}.{suffix}"
            t = NPROC if threads == "N" or (threads == "" and FRONT_J) else 1
            fl = med(f[("compress", t)][0]) + med(f[("copy", t)][0])
            floor_of[n] = fl
            if not have(s, n):
                w(f"| {res} | {n}: {what} | not available | | | | {fl:.3f} | |")
                continue
            w(f"| {res} | {n}: {what} | {med(wall(s, n)):.3f} | {spread(wall(s, n))} | {med(cpu(s, n)):.3f} | "
              f"{pair(s, f'dvipng{res}', n):.2f} | {fl:.3f} | {med(wall(s, n)) / fl:.1f} |")
        for n in (f"dvipng{res}", "dvipng300.named") if res == 300 else (f"dvipng{res}",):
            k = scale_of(n)
            note = f" (×{k:g} from {ASNAMED_PAGES} pages)" if k != 1 else ""
            w(f"| {res} | {n}: {COMMANDS[n][1]}{note} | {med(wall(s, n)) * k:.3f} | "
              f"{min(wall(s, n)) * k:.3f}–{max(wall(s, n)) * k:.3f} | {med(cpu(s, n)) * k:.3f} | | | |")
    w("")
    w("Where there is no -j, the default line is the one-thread figure (pagerast then has no threads) "
      "and the floor of its one thread is given. Pagerast's pages are as tall as the tallest page plus "
      "an inch above and below; dvipng's are cut to 8.5 by 11 inches (`-T`).")
    w("")
    w(f"| dpi | floor | 1 thread s (median) | {NPROC} threads s | bytes it made |")
    w("|---|---|---|---|---|")
    for res in RESOLUTIONS:
        f = floors[res]
        for what, label in (("compress", f"compressor alone ({' '.join(map(str, PNG_COMPRESSOR))})"),
                            ("copy", "reading and writing the files")):
            w(f"| {res} | {label} | {med(f[(what, 1)][0]):.3f} | {med(f[(what, NPROC)][0]):.3f} | "
              f"{f[(what, 1)][1]} |")
    w("")

    # ------------------------------------------------------------ bytes
    w("## PNG bytes (250 pages)")
    w("")
    w("| dpi | pagerast bytes | image | dvipng bytes | image | pagerast / dvipng |")
    w("|---|---|---|---|---|---|")
    byte_ratio = {}
    for res in RESOLUTIONS:
        ours, theirs = sizes[res][f"png{res}.def"], sizes[res][f"dvipng{res}"]
        byte_ratio[res] = ours[0] / theirs[0]
        w(f"| {res} | {ours[0]} ({ours[1]} files) | {ours[2]} | {theirs[0]} ({theirs[1]} files) | {theirs[2]} | "
          f"{byte_ratio[res]:.3f} |")
    w("")
    if os.path.exists(os.path.join(ROOT, "bench", "PNG-CHOICE.md")):
        w("How the PNG compressor was chosen: `bench/PNG-CHOICE.md`.")
        w("")

    # ------------------------------------------------------------ RLE
    w("## The RLE pipeline (250 pages, 60 dpi)")
    w("")
    w("| command | wall s (median) | wall min–max | cpu s (median) | dvipng60 / command (pairs) |")
    w("|---|---|---|---|---|")
    for n in ["pass1", "pass2", "pipe5", "dvipng60", "outline5"]:
        r = f"{pair(low, 'dvipng60', n):.2f}" if n != "dvipng60" else ""
        w(f"| {n}: {cell(COMMANDS[n][1])} | {med(wall(low, n)):.3f} | {spread(wall(low, n))} | {med(cpu(low, n)):.3f} | {r} |")
    w("")
    outline_ratio = pair(low, "outline5", "pipe5")
    w(f"Outline fonts: outline5 / pipe5, wall (median of pairs): {outline_ratio:.2f}.")
    w("")

    # ------------------------------------------------------------ LaTeX
    w("## Short LaTeX documents: snippets in Computer Modern and Latin Modern")
    w("")
    w("`build/bench/doc/cm-formula.dvi`, `lm-formula.dvi` and `lm-article.dvi` (`bench/make-latex.py`, set by "
      "latex), one process a document, with TeX Live's configuration (`config/texlive.fontdesc`) for pagerast "
      "and TeX Live's own search for dvipng, each at its default resolution (pagerast 60 dpi, dvipng 100 dpi): "
      "Computer Modern from TeX Live's PK files for pagerast, every Latin Modern font from its Type 1 outline, "
      "drawn by FreeType in both programs.")
    w("")
    w("| command | wall s (median) | min–max | cpu s | pagerast / dvipng (pairs) |")
    w("|---|---|---|---|---|")
    latex_ratio = {}
    for name, _, _ in LATEX_DOCS:
        if not have(latex, name):
            w(f"| {name}: {COMMANDS[name][1]} | not available | | | |")
            continue
        latex_ratio[name] = pair(latex, name, f"dvipng.{name}")
        for n in (name, f"dvipng.{name}"):
            r = f"{latex_ratio[name]:.2f}" if n == name else ""
            w(f"| {n}: {COMMANDS[n][1]} | {med(wall(latex, n)):.3f} | {spread(wall(latex, n))} | "
              f"{med(cpu(latex, n)):.3f} | {r} |")
    w("")

    # ------------------------------------------------------------ snippets
    w("## Formula snippets: pagerast-dvipng against dvipng")
    w("")
    w("The committed snippets of `tests/fixtures/snippets/` (`make-snippets.sh`, set by latex): "
      "`single/p07.dvi` (one displayed formula under `[active]` preview), `preview.dvi` (all thirty under "
      "`[active]` preview) and `single/s01.dvi` to `s30.dvi` (each alone on a plain page, taken in turn for "
      f"100 snippets). Both programs with `-q {SNIPPET_OPTIONS}`, fonts through TeX Live (dvipng's own search; "
      "pagerast-dvipng with `config/texlive.fontdesc`). `n/a`: pagerast-dvipng does not render previews yet"
      + ("" if PREVIEWER_RENDERS else " (it did not here)") + "; the --batch line needs `--batch`"
      + ("" if PREVIEWER_BATCHES else " (not available here)") + ".")
    w("")
    w("| command | wall s (median) | min–max | cpu s | pagerast-dvipng / dvipng (pairs) |")
    w("|---|---|---|---|---|")
    snippet_ratio = {}
    for ours, theirs in (("snip1", "dvipng.snip1"), ("snip30", "dvipng.snip30"), ("snip100", "dvipng.snip100"),
                         ("snipbatch", "dvipng.snip100")):
        for n in (ours, theirs) if ours != "snipbatch" else (ours,):
            if not have(snippets, n):
                w(f"| {n}: {COMMANDS[n][1]} | n/a | | | |")
                continue
            r = ""
            if n == ours and have(snippets, theirs):
                snippet_ratio[ours] = pair(snippets, ours, theirs)
                r = f"{snippet_ratio[ours]:.2f}"
            w(f"| {n}: {COMMANDS[n][1]} | {med(wall(snippets, n)):.3f} | {spread(wall(snippets, n))} | "
              f"{med(cpu(snippets, n)):.3f} | {r} |")
    w("")

    # ------------------------------------------------------------ articles
    w("## Long LaTeX articles: 300 pages at 60 dpi")
    w("")
    w("`build/bench/doc/cm-long.dvi`, `lm-long.dvi` and `times-long.dvi` (`bench/make-latex.py`, set by latex): "
      "the same sections, paragraphs, inline and displayed mathematics and lists, in Computer Modern, in Latin "
      "Modern and in Times (`mathptmx`), 300 pages each. pagerast at 60 dpi"
      + (f" on all threads (-j {NPROC})" if FRONT_J else "") + ", dvipng at `-D 60` on the same DVI file. "
      "Computer Modern: both programs draw the benchmark's 300-dpi PK files (dvipng `-Q 5`, as dvipng60). "
      "Latin Modern and Times: through TeX Live's own search (pagerast with `config/texlive.fontdesc`), "
      "dvipng at its defaults for outline fonts (`-Q 4`); every Latin Modern font and Times' text from "
      "TeX Live's Type 1 outlines, drawn by FreeType in both programs. Times' mathematics takes some "
      "symbols from Computer Modern and rsfs fonts (through mathptmx's virtual fonts) and its typewriter "
      "text is EC's ectt1000: fonts with METAFONT sources, which pagerast draws from TeX Live's PK files "
      "(made once by mktexpk, before the timed runs).")
    w("")
    w("| command | wall s (median) | min–max | cpu s | dvipng / pagerast (pairs) | PNG bytes | pagerast / dvipng bytes |")
    w("|---|---|---|---|---|---|---|")
    article_ratio = {}
    for name, _, face, _ in LONG_DOCS:
        if not have(articles, name):
            w(f"| {name}: {COMMANDS[name][1]} | not available | | | | | |")
            continue
        article_ratio[name] = pair(articles, f"dvipng.{name}", name)
        ours, theirs = article_bytes[name], article_bytes[f"dvipng.{name}"]
        for n in (name, f"dvipng.{name}"):
            size = article_bytes[n]
            r = f"{article_ratio[name]:.2f}" if n == name else ""
            b = f"{ours[0] / theirs[0]:.3f}" if n == name else ""
            w(f"| {n}: {COMMANDS[n][1]} | {med(wall(articles, n)):.3f} | {spread(wall(articles, n))} | "
              f"{med(cpu(articles, n)):.3f} | {r} | {size[0]} ({size[1]} files) | {b} |")
    w("")

    # ------------------------------------------------------------ -D 120, -D 600
    w("## PNG files at -D 120 and -D 600 beside dvipng -Q 4")
    w("")
    w("pagerast -D N draws the pages at 4N dots per inch and reduces them 4 × 4; dvipng `--freetype0 -D N -Q 4` "
      "shrinks glyphs of 4N dpi by 4 too. Both read the same PK files, made by METAFONT in mode cx at 480 and "
      "2400 dpi (`bench/make-document.sh`): like for like. -D 600 runs on 25 pages (5100 by 6600 pixels "
      "each).")
    w("")
    w("| -D | line | wall s (median) | min–max | cpu s | dvipng / line (pairs) |")
    w("|---|---|---|---|---|---|")
    for pixels in HIGH_PIXELS:
        s = high[pixels]
        for n in (f"D{pixels}.j1", f"D{pixels}.jN", f"dvipng.D{pixels}"):
            if not have(s, n):
                reason = HIGH_REFUSAL[pixels] or "pagerast takes no -j"
                w(f"| {pixels} | {n}: {cell(COMMANDS[n][1])} | not available ({cell(reason)}) | | | |")
                continue
            r = f"{pair(s, f'dvipng.D{pixels}', n):.2f}" if not n.startswith("dvipng") else ""
            w(f"| {pixels} | {n}: {cell(COMMANDS[n][1])} | {med(wall(s, n)):.3f} | {spread(wall(s, n))} | "
              f"{med(cpu(s, n)):.3f} | {r} |")
    w("")
    # ------------------------------------------------------------ colour
    w("## Colour: a 100-page LaTeX article at 60 dpi")
    w("")
    w("`build/bench/doc/colour.dvi` (`bench/make-colour.py`, set by latex): coloured text in the colour "
      "package's models and dvips's names, colour boxes with white and black text, framed boxes, pages with "
      "a background colour and hyperref's coloured links, in Computer Modern; `colour-black.dvi` is the same "
      "body with every colour command drawing in black on white. pagerast at 60 dpi"
      + (f" on all threads (-j {NPROC})" if FRONT_J else "") + ", dvipng at `-D 60 -Q 5` on the same DVI "
      "files, both from the benchmark's 300-dpi PK files. `in colour` counts the files with a colour other "
      "than grey in their palette or pixels.")
    w("")
    w("| command | wall s (median) | min–max | cpu s | dvipng / pagerast (pairs) | PNG bytes | kinds | in colour |")
    w("|---|---|---|---|---|---|---|---|")
    colour_ratio = {}
    for name, _, _ in COLOUR_DOCS:
        if not have(colour, name):
            w(f"| {name}: {COMMANDS[name][1]} | not available | | | | | | |")
            continue
        colour_ratio[name] = pair(colour, f"dvipng.{name}", name)
        for n in (name, f"dvipng.{name}"):
            (size, files), kinds, coloured = colour_files[n]
            r = f"{colour_ratio[name]:.2f}" if n == name else ""
            w(f"| {n}: {COMMANDS[n][1]} | {med(wall(colour, n)):.3f} | {spread(wall(colour, n))} | "
              f"{med(cpu(colour, n)):.3f} | {r} | {size} ({files} files) | {kinds} | {coloured} |")
    w("")
    colour_cost = {}
    for a, b in (("colour", "colourblack"), ("dvipng.colour", "dvipng.colourblack")):
        if have(colour, a) and have(colour, b):
            colour_cost[a] = pair(colour, a, b)
    if colour_cost:
        w("Colour against black, wall (median of pairs): " + "; ".join(
            f"{'pagerast' if a == 'colour' else 'dvipng'} {r:.2f}" for a, r in colour_cost.items()) + ".")
        w("")

    # ------------------------------------------------------------ first page
    w("## The first page soon: page 1250 of 2500, 60 dpi")
    w("")
    w("| command | wall s (median) | min–max | pages written |")
    w("|---|---|---|---|")
    for n in ("first", "dvipng.first"):
        w(f"| {n}: {COMMANDS[n][1]} | {med(wall(first, n)):.3f} | {spread(wall(first, n))} | {first_pages[n]} |")
    first_ratio = pair(first, "first", "dvipng.first")
    w("")
    w(f"pagerast / dvipng, wall (median of pairs): {first_ratio:.2f}.")
    w("")

    # ------------------------------------------------------------ length
    w(f"## Length: 25, 250 and 2500 pages (pipeline, default factors{', pagerast2 -j 1' if PASS2_J else ''})")
    w("")
    w("| pages | wall s (median) | min–max | ms per page | pagerast1 peak KiB | pagerast2 peak KiB |")
    w("|---|---|---|---|---|---|")
    for p in (25, 250, 2500):
        ws = wall(scale, f"scale{p}")
        w(f"| {p} | {med(ws):.3f} | {spread(ws)} | {med(ws) / p * 1000:.3f} | {mem[('pagerast1', p)]} | "
          f"{mem[(f'pagerast2{PASS2_ONE}', p)]} |")
    w("")
    # Start-up is paid once per run, so linearity is judged on the cost of
    # the pages added: from 25 to 250 pages and from 250 to 2500.
    t = {p: med(wall(scale, f"scale{p}")) for p in (25, 250, 2500)}
    early = (t[250] - t[25]) / 225 * 1000
    late = (t[2500] - t[250]) / 2250 * 1000
    drift = max(early, late) / min(early, late)
    w(f"Each added page costs {early:.3f} ms from 25 to 250 pages and {late:.3f} ms from 250 to 2500 "
      f"(ratio {drift:.2f}; linear in pages: {'yes' if drift <= 1.25 else 'no'}, taking 1.25 as the bound). "
      "Per-page figures of the whole run also carry the start-up of both programs.")
    w("")

    # ------------------------------------------------------------ memory
    w("## Peak resident memory (/usr/bin/time -f %M, KiB)")
    w("")
    w("For `pagerast`, which runs its two passes one after the other, %M is the largest of its processes "
      "(threads count within their process).")
    w("")
    w("| command | pages | KiB |")
    w("|---|---|---|")
    for what, pages, kib in memory:
        w(f"| {what} | {pages} | {kib} |")
    w("")
    mem25, mem2500 = mem[(front_all, 25)], mem[(front_all, 2500)]
    dvipng_mem = mem[("dvipng at 60 dpi", 250)]
    mem_same = abs(mem2500 - mem25) <= max(mem25, mem2500) * 0.05
    m2 = [mem[(f"pagerast2{PASS2_ONE}", p)] for p in (25, 250, 2500)]
    w(f"pagerast2 at 25, 250, 2500 pages: {', '.join(map(str, m2))} KiB "
      f"({'the same' if max(m2) - min(m2) <= max(m2) * 0.05 else 'not the same'} within 5%).")
    w("")

    # ------------------------------------------------------------ targets
    def verdict(ok):
        return "met" if ok else "not met"

    def speed_row(label, s, a, b, target):
        if not have(s, b):
            return f"| {label} | not available | at least {target}x | not measured |"
        r = pair(s, a, b)
        return f"| {label} | {r:.2f}x | at least {target}x | {verdict(r >= target)} |"

    one = lambda res: f"png{res}.j1" if FRONT_J else f"png{res}.def"
    w("## Targets")
    w("")
    w("Speed is dvipng's wall time over pagerast's, pair by pair"
      + ("" if FRONT_J else "; without -j, the one-thread rows use pagerast's default line") + ".")
    w("")
    w("| target | measured | target | verdict |")
    w("|---|---|---|---|")
    w(speed_row("60 dpi PNG, one thread, against dvipng60", png[60], "dvipng60", one(60), 3))
    w(speed_row("60 dpi PNG, all threads, against dvipng60", png[60], "dvipng60", "png60.jN", 15))
    w(speed_row("300 dpi PNG, one thread, against dvipng300 (-Q 1, like for like)", png[300], "dvipng300", one(300), 8))
    w(speed_row("300 dpi PNG, all threads, against dvipng300 (-Q 1, like for like)", png[300], "dvipng300", "png300.jN", 60))
    w(speed_row("300-page Latin Modern article at 60 dpi, all threads, against dvipng -D 60", articles,
                "dvipng.lmlong", "lmlong", 6))
    if "colour" in colour_cost:
        w(f"| the colour article against its twin in black, pagerast | {colour_cost['colour']:.2f} | at most 1.5 | "
          f"{verdict(colour_cost['colour'] <= 1.5)} |")
    else:
        w("| the colour article against its twin in black, pagerast | not available | at most 1.5 | not measured |")
    for res in RESOLUTIONS:
        w(f"| PNG bytes at {res} dpi, pagerast / dvipng | {byte_ratio[res]:.3f} | at most 1.25 | "
          f"{verdict(byte_ratio[res] <= 1.25)} |")
    w(speed_row(f"RLE pipeline at 60 dpi{' (pagerast2 -j 1)' if PASS2_J else ''} against dvipng60", low,
                "dvipng60", "pipe5", 8))
    w(f"| peak memory of `{front_all}`, 25 against 2500 pages | {mem25} and {mem2500} KiB | the same (within 5%) | "
      f"{verdict(mem_same)} |")
    w(f"| peak memory of `{front_all}` (2500 pages) against dvipng at 60 dpi (250 pages) | {mem2500} against "
      f"{dvipng_mem} KiB | below | {verdict(mem2500 < dvipng_mem)}"
      + ("" if FRONT_J else " (one thread: no -j)") + " |")
    if high_memory is None:
        w(f"| peak memory of `pagerast -D 600 -j 1` (250 pages) | not measured ({cell(HIGH_REFUSAL[600])}) | "
          "under 64 MB | not measured |")
    else:
        w(f"| peak memory of `pagerast -D 600 -j 1` (250 pages) | {high_memory} KiB | under 64 MB (65536 KiB) | "
          f"{verdict(high_memory < 65536)} |")
    w(f"| first page soon: pagerast / dvipng | {first_ratio:.2f} | at most 1 | {verdict(first_ratio <= 1)} |")
    for name, _, what in LATEX_DOCS:
        if name in latex_ratio:
            w(f"| {what}: pagerast / dvipng | {latex_ratio[name]:.2f} | at most 1 | "
              f"{verdict(latex_ratio[name] <= 1)} |")
        else:
            w(f"| {what}: pagerast / dvipng | not available | at most 1 | not measured |")
    for key, label, bound in (("snip1", "one snippet, one process: pagerast-dvipng / dvipng", 0.6),
                              ("snip30", "the 30-snippet file: pagerast-dvipng / dvipng", 0.5)):
        if key in snippet_ratio:
            w(f"| {label} | {snippet_ratio[key]:.2f} | at most {bound} | {verdict(snippet_ratio[key] <= bound)} |")
        else:
            w(f"| {label} | n/a | at most {bound} | not measured |")
    if "snipbatch" in snippet_ratio:
        speed = 1 / snippet_ratio["snipbatch"]
        w(f"| 100 snippets through --batch against 100 dvipng processes | {speed:.2f}x | at least 10x | "
          f"{verdict(speed >= 10)} |")
    else:
        w("| 100 snippets through --batch against 100 dvipng processes | n/a | at least 10x | not measured |")
    w(f"| 250 pages from outlines against PK files (outline5 / pipe5) | {outline_ratio:.2f} | at most 1 | "
      f"{verdict(outline_ratio <= 1)} |")
    w("")
    with open(RESULTS, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))
    print(f"measure: wrote {RESULTS}", file=sys.stderr)


if __name__ == "__main__":
    main()
