"""pixfit on large photos, 1 to 200 megapixels and a panorama, as JPEG and
PNG, beside ImageMagick making the same screen, pngquant (PNG only) and
djpeg decoding the JPEG whole: the time and peak memory of each, and how
they grow with the picture. bench/run.py --large runs it.

The pictures are made once, by large_pictures.py, into build/large-pictures/
and used again by every later run.
"""
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(ROOT, "build", "large-pictures")
SOURCE = "/usr/share/backgrounds/mate/nature/Dune.jpg"  # of mate-backgrounds, which bench/pictures.py installs
# Each kind of file: its name, and how large_pictures.py writes it.
KINDS = {"jpg": ("JPEG", "baseline, quality 90, 4:2:0, by cjpeg"),
         "png": ("PNG", "8-bit RGB, Paeth-filtered, zlib level 6")}
# What the programs write, in the scratch directory.
OUTPUTS = ("out.256", "out.bmp", "out.png")
# The sizes of phones' and cameras' photos (4:3), and a panorama.
SERIES = [(1152, 864), (4000, 3000), (8000, 6000), (12000, 9000), (16320, 12240)]
PANORAMA = (30000, 4000)
SIZES = SERIES + [PANORAMA]
# What pixfit is to reach on every picture, and on the 48-megapixel JPEG.
GOAL_PEAK_MIB = 64
GOAL_AGAINST_DJPEG = (8000, 6000)
# ImageMagick's limits lifted, so that it converts every picture in memory
# (Debian's policy refuses over 16384 a side or 128 megapixels and keeps
# the pixels of a picture over 256 MiB in files on disk).
IMAGEMAGICK_POLICY = """<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
"""


def missing_packages():
    """Debian's packages the pictures and the peers need, where missing."""
    missing = [] if shutil.which("cjpeg") and shutil.which("djpeg") else ["libjpeg-turbo-progs"]
    if subprocess.run(["/usr/bin/python3", "-c", "import numpy"], capture_output=True).returncode != 0:
        missing.append("python3-numpy")
    return missing


def picture_name(width, height, kind):
    return os.path.join(CACHE, f"photo-{width}x{height}.{kind}")


def make_pictures():
    """Makes the pictures not yet in the cache, several at a time."""
    wanted = [(w, h) for w, h in SIZES
              if not all(os.path.exists(picture_name(w, h, kind)) for kind in ("jpg", "png"))]
    if not wanted:
        print(f"using the large pictures made before, in {CACHE}", flush=True)
        return
    os.makedirs(CACHE, exist_ok=True)
    source = os.path.join(CACHE, "source.ppm")
    subprocess.run(["convert-im6.q16", SOURCE, "-depth", "8", "ppm:" + source], check=True)
    print(f"making {len(wanted)} large pictures in {CACHE} (once; later runs use them again) ...", flush=True)
    script = os.path.join(ROOT, "bench", "large_pictures.py")
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        jobs = [pool.submit(subprocess.run, ["/usr/bin/python3", script, source, str(w), str(h),
                                             picture_name(w, h, "jpg"), picture_name(w, h, "png")], check=True)
                for w, h in wanted]
        for job in jobs:
            job.result()
    os.remove(source)


def measure(argv, work, runs):
    """The median wall-clock time in seconds and the largest peak resident
    size in KiB (/usr/bin/time's) of `runs` runs of argv; or None and the
    words for a run that fails: "refused" where the picture is too large."""
    seconds, peaks = [], []
    peak_file, messages = os.path.join(work, "peak.txt"), os.path.join(work, "messages.txt")
    for _ in range(runs):
        for name in OUTPUTS:  # so that pixfit writes a new file, not replacing one (and syncing it)
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        with open(messages, "w") as output:
            start = time.perf_counter()
            finished = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=work,
                                      stdin=subprocess.DEVNULL, stdout=output, stderr=output)
            seconds.append(time.perf_counter() - start)
        if finished.returncode != 0:
            with open(messages) as output:
                lines = output.read().strip().splitlines() or ["no message"]
            too_large = any("too large" in line or "exceeds limit" in line for line in lines)
            return None, "refused" if too_large else "failed: " + lines[-1]
        with open(peak_file) as f:
            peaks.append(int(f.read().split()[-1]))
    return statistics.median(seconds), max(peaks)


def programs(build, kind, policy):
    """Each program as a function of the picture giving its argv; None where
    it doesn't take the kind."""
    pixfit = os.path.join(build, "pixfit", "pixfit")
    imagemagick = ["env", "MAGICK_CONFIGURE_PATH=" + policy, "convert-im6.q16"]
    return {
        "pixfit": lambda picture: [pixfit, "-o", "out.256", picture],
        "ImageMagick": lambda picture: imagemagick + [picture, "-resize", "320x200!", "-colors", "256", "out.bmp"],
        "pngquant": (lambda picture: ["pngquant", "--force", "--output", "out.png", "256", picture])
        if kind == "png" else None,
        "djpeg": (lambda picture: ["djpeg", "-outfile", "/dev/null", picture]) if kind == "jpg" else None,
    }


def megapixels(size):
    return size[0] * size[1] / 1e6


def figures(result):
    seconds, peak = result
    return f"{seconds:.3f} s {peak / 1024:.1f} MiB" if seconds is not None else peak


def per_megapixel(result, size):
    seconds, peak = result
    return f"{seconds * 1000 / megapixels(size):.1f} ms {peak / megapixels(size):.0f} KiB" \
        if seconds is not None else "-"


def growth(result, before):
    """The time and the peak memory against the size before's, as factors."""
    if result[0] is None or before[0] is None:
        return "-"
    return f"x{result[0] / before[0]:.1f} x{result[1] / before[1]:.1f}"


def report(kind, names, results):
    """Prints one kind's three tables: the figures, the figures a megapixel,
    and the growth from the size before; returns the goals' lines."""
    print()
    print(f"{KINDS[kind][0]} ({KINDS[kind][1]})")

    def table(title, sizes, first_columns, column):
        print(f"  {title}:")
        print(f"{'':14}{'MP':>6}" + "".join(f"{name:>20}" for name in names))
        for size in sizes:
            print(f"{f'{size[0]} x {size[1]}':14}{first_columns(size):>6}"
                  + "".join(f"{column(size, name):>20}" for name in names))

    table("time and peak RSS", SIZES, lambda size: f"{megapixels(size):.1f}",
          lambda size, name: figures(results[size][name]))
    table("time and peak RSS a megapixel", SIZES, lambda size: f"{megapixels(size):.1f}",
          lambda size, name: per_megapixel(results[size][name], size))
    steps = dict(zip(SERIES[1:], SERIES))  # each size and the one before it
    table("against the size above (MP, time, peak RSS)", steps,
          lambda size: f"x{megapixels(size) / megapixels(steps[size]):.1f}",
          lambda size, name: growth(results[size][name], results[steps[size]][name]))
    goals = []
    for size in SIZES:
        seconds, peak = results[size]["pixfit"]
        text = f"pixfit on the {size[0]} x {size[1]} {KINDS[kind][0]}"
        if seconds is None:
            goals.append((False, f"{text}: {peak}"))
        else:
            goals.append((peak / 1024 < GOAL_PEAK_MIB,
                          f"{text}: peak {peak / 1024:.1f} MiB (goal under {GOAL_PEAK_MIB})"))
    if kind == "jpg":
        seconds, _ = results[GOAL_AGAINST_DJPEG]["pixfit"]
        djpeg, _ = results[GOAL_AGAINST_DJPEG]["djpeg"]
        size = f"{GOAL_AGAINST_DJPEG[0]} x {GOAL_AGAINST_DJPEG[1]}"
        if seconds is None or djpeg is None:
            goals.append((False, f"pixfit on the {size} JPEG against djpeg decoding it whole: not measured"))
        else:
            goals.append((seconds <= djpeg, f"pixfit on the {size} JPEG in {seconds:.3f} s, djpeg decoding it whole"
                                            f" in {djpeg:.3f} s (goal: no more)"))
    return goals


def run_all(build, runs=3):
    """Makes the pictures, measures every program on each and prints the
    tables; returns whether pixfit meets its goals."""
    make_pictures()
    work = tempfile.mkdtemp(prefix="pixbench-large-")
    try:
        policy = os.path.join(work, "policy")
        os.mkdir(policy)
        with open(os.path.join(policy, "policy.xml"), "w") as f:
            f.write(IMAGEMAGICK_POLICY)
        print(f"timing pixfit and its peers on {len(SIZES)} pictures, JPEG and PNG, {runs} runs each ...", flush=True)
        all_goals = []
        for kind in ("jpg", "png"):
            commands = {name: argv for name, argv in programs(build, kind, policy).items() if argv is not None}
            results = {size: {name: measure(argv(picture_name(*size, kind)), work, runs)
                              for name, argv in commands.items()} for size in SIZES}
            all_goals += report(kind, list(commands), results)
    finally:
        shutil.rmtree(work)
    print()
    print("ImageMagick: convert -resize 320x200! -colors 256 to a BMP, its limits lifted (Debian's policy refuses")
    print("over 16384 a side or 128 MP); pngquant: 256 colours for the whole picture, at full size (it doesn't")
    print(f"resize), on {os.cpu_count()} cores; djpeg: the JPEG decoded whole, to /dev/null. Times are medians of"
          f" {runs} runs,")
    print("peak RSS the largest (/usr/bin/time's %M); a growth of x2.0 is twice the size above's figure.")
    for ok, text in all_goals:
        print(f"  {'ok    ' if ok else 'MISSED'} {text}")
    return all(ok for ok, _ in all_goals)
