#!/usr/bin/env python3
"""Measures pixdump and pixmake against cp of the same file and against the
floor programs, and pixfit against other quantizers, and prints every figure
side by side in one run.

    python3 bench/run.py [--rounds N] [--runs N] [--pixfit-only | --converters-only | --large]
                         [--build-type TYPE] [--flags=FLAGS] [--ldflags=FLAGS] [--dynamic]

It installs what it needs and a Debian machine may lack (when run as root),
builds the bench preset, and converts the sample picture in a scratch
directory; with --large it measures only pixfit and its peers on large
photos (bench/large.py). With --build-type, --flags (compiler flags, for the
programs and the floor programs alike), --ldflags or --dynamic it measures
a build made that way instead, in a directory of its own, for example as a distribution
builds the programs:

    python3 bench/run.py --build-type RelWithDebInfo --dynamic \
        --flags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        --ldflags="$(dpkg-buildflags --get LDFLAGS)"
 Times are medians of many runs, the commands interleaved round by
round so that a change in the machine's load falls on all of them alike.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

import large as large_photos
import pictures

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")  # another, for a build made with given flags
TOOLS = {"hyperfine": "hyperfine", "valgrind": "valgrind", "strace": "strace",
         "/usr/bin/time": "time", "cmake": "cmake", "g++": "g++", "gcc": "gcc"}

# The goals, as ratios; None where a figure has no goal of its own.
GOAL_TIME_VS_CP = 0.6
GOAL_INSTRUCTIONS_VS_FLOOR = 1.1
GOAL_EXTRA_SYSCALLS = 14
# Replacing an existing output, against the floor that replaces it the
# same way (a new file, synced, renamed over the old one).
GOAL_REPLACING_VS_FLOOR = 1.1
GOAL_PEAK_KIB = 1536
GOAL_FLIP_VS_MEMCPY = 2.0
# An aim rather than a goal: a conversion in the web page, against the same
# conversion's steps in memory in the native program.
AIM_PAGE_VS_NATIVE = 3.0
WEB_BUILD = os.path.join(ROOT, "build", "web")


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, capture_output=True, **kwargs)


def install_missing(args):
    missing = sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None}
                     | set(pictures.missing_packages()) | set(large_photos.missing_packages() if args.large else []))
    if not os.path.exists("/usr/include/benchmark/benchmark.h"):
        missing.append("libbenchmark-dev")
    if not missing:
        return
    if os.geteuid() != 0 or shutil.which("apt-get") is None:
        sys.exit("bench/run.py: please install " + " ".join(missing))
    print("bench/run.py: installing with apt-get, as root: " + " ".join(missing), flush=True)
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), stdout=subprocess.DEVNULL)


def build(args):
    """Builds the bench preset, or a build of it made with the given flags."""
    global BUILD
    settings = []
    if args.build_type:
        settings.append("-DCMAKE_BUILD_TYPE=" + args.build_type)
    if args.flags is not None:
        settings += ["-DCMAKE_C_FLAGS=" + args.flags, "-DCMAKE_CXX_FLAGS=" + args.flags]
    if args.ldflags is not None:
        settings.append("-DCMAKE_EXE_LINKER_FLAGS=" + args.ldflags)
    if args.dynamic:
        settings.append("-DPIX_STATIC=OFF")
    if settings:
        BUILD = os.path.join(ROOT, "build", "bench-flags")
        run(["cmake", "--preset", "bench", "--fresh", "-B", BUILD] + settings, cwd=ROOT)
        print("measuring a build with " + " ".join(settings), flush=True)
    else:
        run(["cmake", "--preset", "bench"], cwd=ROOT)
    run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], cwd=ROOT)


def median_times(commands, work, rounds, runs):
    """Median wall-clock time of each command, in seconds. A command is a
    string, or a pair of it and a command run before each of its runs."""
    samples = {name: [] for name in commands}
    names = list(commands)
    for round_number in range(rounds):
        order = names[round_number % len(names):] + names[:round_number % len(names)]
        for name in order:
            out = os.path.join(work, "hyperfine.json")
            command, prepare = commands[name] if isinstance(commands[name], tuple) else (commands[name], None)
            run(["hyperfine", "-N", "--warmup", "5", "--runs", str(runs), "--export-json", out]
                + (["--prepare", prepare] if prepare else []) + [command], cwd=work)
            with open(out) as f:
                samples[name] += json.load(f)["results"][0]["times"]
    return {name: statistics.median(times) for name, times in samples.items()}


def instructions(argv, work):
    result = run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv, cwd=work)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def system_calls(argv, work):
    trace = os.path.join(work, "strace.txt")
    run(["strace", "-f", "-qq", "-o", trace] + argv, cwd=work)
    with open(trace) as f:
        return sum(1 for line in f if re.match(r"^(\d+ +)?\w+\(", line))


def peak_kib(argv, work):
    result = run(["/usr/bin/time", "-f", "%M"] + argv, cwd=work)
    return int(result.stderr.strip().splitlines()[-1])


def micro():
    out = run([os.path.join(BUILD, "bench", "micro_bench"), "--benchmark_format=json",
               "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
               "--benchmark_min_time=0.2"])
    medians = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]
    return medians


def page_costs(picture, batch):
    """What the web page costs, in milliseconds: its load from disk, one pixdump
    conversion, one picture through pixfit, and with `batch` a batch of 200
    pictures, a 40-megapixel one and five rounds of Clear; None where the page
    or its browser tests' tools can't be had here."""
    page = os.path.join(WEB_BUILD, "index.html")
    script = os.path.join(ROOT, "web", "tests", "bench.mjs")
    if not os.path.isdir(os.path.join(ROOT, "web", "tests", "node_modules")) or shutil.which("node") is None:
        return None
    try:
        run(["cmake", "--preset", "web"], cwd=ROOT)
        run(["cmake", "--build", WEB_BUILD, "--target", "web_page"], cwd=ROOT)
        out = run(["node", script, *(["--batch"] if batch else []), page,
                   os.path.join(ROOT, "examples", "testcard.256"), picture], cwd=ROOT)
    except subprocess.CalledProcessError:
        return None
    return json.loads(out.stdout)


def verdict(ok):
    return "ok" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--build-type", help="CMAKE_BUILD_TYPE, e.g. RelWithDebInfo for -O2 -g")
    parser.add_argument("--flags", help="compiler flags for the programs and the floor programs")
    parser.add_argument("--ldflags", help="linker flags for both")
    parser.add_argument("--dynamic", action="store_true", help="link both dynamically")
    parser.add_argument("--pixfit-only", action="store_true", help="only pixfit's table against the other quantizers")
    parser.add_argument("--converters-only", action="store_true", help="only pixdump's and pixmake's figures")
    parser.add_argument("--large", action="store_true",
                        help="only pixfit and its peers on photos of 1 to 200 megapixels and a panorama")
    parser.add_argument("--page-batch", action="store_true",
                        help="also a batch of 200 pictures, a 40-megapixel one and five rounds of Clear in the web page")
    args = parser.parse_args()

    install_missing(args)
    build(args)
    if args.large:
        return 0 if large_photos.run_all(BUILD) else 1
    work = tempfile.mkdtemp(prefix="pixbench-")
    try:
        pixfit_ok, pixfit_seconds = True, None
        if not args.converters_only:
            pixfit_ok, pixfit_seconds = pictures.table(BUILD, work, lambda commands, where: median_times(commands, where, 3, 20))
        if args.pixfit_only:
            return 0 if pixfit_ok else 1
        shutil.copy(os.path.join(ROOT, "examples", "testcard.256"), work)
        programs = {
            "pixdump": os.path.join(BUILD, "pixdump", "pixdump"),
            "pixmake": os.path.join(BUILD, "pixmake", "pixmake"),
        }
        floors = {
            "pixdump": os.path.join(BUILD, "bench", "floor_pixdump"),
            "pixmake": os.path.join(BUILD, "bench", "floor_pixmake"),
        }
        # Inputs of names of their own, so that no output of one program is
        # the other's input.
        inputs = {"pixdump": "testcard.256", "pixmake": "bitmap.bmp"}
        outputs = {"pixdump": "testcard.bmp", "pixmake": "bitmap.256"}
        run([programs["pixdump"], "testcard.256"], cwd=work)
        shutil.move(os.path.join(work, "testcard.bmp"), os.path.join(work, "bitmap.bmp"))  # the bitmap pixmake reads

        # A new output (removed before each run), against cp to a new file
        # and the floor; and an existing one replaced, against the floor
        # that replaces it the same way.
        commands = {}
        for name in programs:
            remove = f"rm -f {outputs[name]} .floor-{outputs[name]}"
            commands[name] = (f"{programs[name]} {inputs[name]}", remove)
            commands[name + " floor"] = (f"{floors[name]} {inputs[name]}", remove)
            commands[name + " cp"] = (f"cp {inputs[name]} copy-of-{inputs[name]}", f"rm -f copy-of-{inputs[name]}")
            commands[name + " replacing"] = f"{programs[name]} {inputs[name]}"
            commands[name + " floor replacing"] = f"{floors[name]} -r {inputs[name]}"
        print(f"timing {len(commands)} commands, {args.rounds} rounds of {args.runs} runs each ...",
              flush=True)
        times = median_times(commands, work, args.rounds, args.runs)

        def fresh(name, argv):
            """argv, to be run where the program's output isn't."""
            for path in (outputs[name], ".floor-" + outputs[name]):
                if os.path.exists(os.path.join(work, path)):
                    os.remove(os.path.join(work, path))
            return argv

        print()
        print("A new output:")
        print(f"{'':10}{'time/cp':>10}{'time/floor':>12}{'instr/floor':>13}{'syscalls':>14}"
              f"{'peak RSS':>12}")
        all_ok = True
        for name in programs:
            argv, floor_argv = [programs[name], inputs[name]], [floors[name], inputs[name]]
            vs_cp = times[name] / times[name + " cp"]
            vs_floor = times[name] / times[name + " floor"]
            instr, floor_instr = instructions(fresh(name, argv), work), instructions(fresh(name, floor_argv), work)
            calls, floor_calls = system_calls(fresh(name, argv), work), system_calls(fresh(name, floor_argv), work)
            peak = peak_kib(fresh(name, argv), work)
            print(f"{name:10}{vs_cp:>10.2f}{vs_floor:>12.2f}{instr / floor_instr:>13.3f}"
                  f"{f'{calls} ({calls - floor_calls:+d})':>14}{f'{peak} KiB':>12}")
            checks = [vs_cp <= GOAL_TIME_VS_CP, instr / floor_instr <= GOAL_INSTRUCTIONS_VS_FLOOR,
                      calls - floor_calls <= GOAL_EXTRA_SYSCALLS, peak <= GOAL_PEAK_KIB]
            print(f"{'':10}{verdict(checks[0]):>10}{'':>12}{verdict(checks[1]):>13}"
                  f"{verdict(checks[2]):>14}{verdict(checks[3]):>12}")
            print(f"{'':10}instructions {instr} against {floor_instr}; "
                  f"system calls {calls} against {floor_calls}")
            all_ok = all_ok and all(checks)

        print()
        print("An existing output replaced:")
        print(f"{'':10}{'time/floor':>12}{'syscalls':>14}{'time/new':>10}")
        for name in programs:
            argv, floor_argv = [programs[name], inputs[name]], [floors[name], "-r", inputs[name]]
            vs_floor = times[name + " replacing"] / times[name + " floor replacing"]
            calls, floor_calls = system_calls(argv, work), system_calls(floor_argv, work)
            print(f"{name:10}{vs_floor:>12.2f}{f'{calls} ({calls - floor_calls:+d})':>14}"
                  f"{times[name + ' replacing'] / times[name]:>10.2f}")
            checks = [vs_floor <= GOAL_REPLACING_VS_FLOOR, calls - floor_calls <= GOAL_EXTRA_SYSCALLS]
            print(f"{'':10}{verdict(checks[0]):>12}{verdict(checks[1]):>14}")
            all_ok = all_ok and all(checks)

        m = micro()
        flip_ratio = m["FlipRows64000"] / m["Memcpy64000"]
        print()
        print(f"FlipRows on 64000 bytes:        {flip_ratio:.2f} x memcpy of 64000 bytes  "
              f"{verdict(flip_ratio <= GOAL_FLIP_VS_MEMCPY)}")
        print(f"ScreenToBitmapPalette (1024 B): {m['ScreenToBitmap'] / m['Memcpy1024']:.1f} x memcpy of 1024 bytes")
        print(f"BitmapToScreenPalette (768 B):  {m['BitmapToScreen'] / m['Memcpy1024']:.1f} x memcpy of 1024 bytes")
        all_ok = all_ok and flip_ratio <= GOAL_FLIP_VS_MEMCPY
        page = None if args.converters_only else page_costs(os.path.join(work, pictures.TIMED_PHOTO), args.page_batch)
        native = m["PixdumpInMemory"] / 1000
        if page is None and not args.converters_only:
            print("In the web page: not measured (needs the web preset's toolchain, node and web/tests/node_modules)")
        elif page is not None:
            ratio = page["pixdump_ms"] * 1000 / native
            print(f"In the web page: loaded from disk in {page['load_ms']:.0f} ms; one pixdump conversion "
                  f"{page['pixdump_ms'] * 1000:.0f} us, against {native:.1f} us for its steps in memory in the native "
                  f"program: {ratio:.0f} x  "
                  f"{'within the aim' if ratio <= AIM_PAGE_VS_NATIVE else 'above the aim'} of {AIM_PAGE_VS_NATIVE:.0f} x")
            print(f"  {pictures.TIMED_PHOTO} through the page (pixfit, its decoding included, and pixdump) in "
                  f"{page['picture_ms']:.1f} ms, against {pixfit_seconds * 1000:.1f} ms for the whole pixfit run")
            if "batch" in page:
                batch, large, left = page["batch"], page["large"], page["after_rounds"]
                print(f"  200 pictures of 640 x 480: the first row filled in after {batch['first_ms']:.0f} ms, "
                      f"the last after {batch['all_ms'] / 1000:.1f} s; one of 8000 x 5000 in {large['all_ms'] / 1000:.2f} s; "
                      f"the longest task on the page's thread meanwhile {batch['longest_task_ms']:.0f} and "
                      f"{large['longest_task_ms']:.0f} ms (0: none over 50 ms)")
                print(f"  after five rounds of the batch and Clear: {left['nodes']} DOM nodes, {left['listeners']} "
                      f"listeners, {left['heap_mb']:.1f} MB of JavaScript heap")
        print()
        print("goals: time <= %.1f x cp for a new output and <= %.1f x floor for a replaced one, "
              "instructions <= %.1f x floor, system calls <= floor + %d, "
              "peak RSS <= %d KiB, FlipRows <= %.0f x memcpy" % (
                  GOAL_TIME_VS_CP, GOAL_REPLACING_VS_FLOOR, GOAL_INSTRUCTIONS_VS_FLOOR, GOAL_EXTRA_SYSCALLS,
                  GOAL_PEAK_KIB, GOAL_FLIP_VS_MEMCPY))
        all_ok = all_ok and pixfit_ok
        print("all goals met" if all_ok else "SOME GOALS MISSED")
        return 0 if all_ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
