"""pixfit against the quantizers modders use today, side by side in one run:
pngquant (at its strongest, --speed 1, and told that the output keeps 6 bits,
--posterize 2), ImageMagick and ffmpeg, each making 256 colours of the same
320 x 200 pictures, their palettes cut to 6 bits as pixmake cuts them,
measured as the game shows the colours (bench/quality); and beside them
bench/reference, a slow quantizer that shows what a palette can reach.

Each picture is made without dithering (PSNR and CIEDE2000 against the
picture) and with each quantizer's own Floyd-Steinberg dithering (PSNR of
both blurred with sigma 1 in linear light, as the eye mixes the dots).

The pictures, in five kinds, as many of each: photos, dark smooth gradients,
night skies, flat drawings with soft edges, and pixel art, from Debian's
packages, fitted to 320 x 200 by ImageMagick (pixel art cut out at its own
size), and gradients it draws."""
import concurrent.futures
import os
import shutil
import statistics
import subprocess

# Each picture: its name, and where it comes from: a file fitted to the
# screen by cover, a file whose middle 320 x 200 pixels are cut out as they
# are, or ImageMagick's arguments that draw it.
MATE = "/usr/share/backgrounds/mate"
PLASMA = "/usr/share/wallpapers"
BACKGROUNDS = "/usr/share/backgrounds"
CRAWL = "/usr/share/crawl/dat/tiles"
CATEGORIES = {
    "photos": [(name, "cover", f"{MATE}/nature/{name}.jpg") for name in
               ["Aqua", "Dune", "FreshFlower", "Garden", "LadyBird", "Storm", "TwoWings", "YellowFlower"]],
    "gradients": [
        ("linear", "draw", ["-size", "320x200", "gradient:#102040-#f0c080"]),
        ("radial", "draw", ["-size", "320x200", "radial-gradient:#ffe0a0-#201030"]),
        ("hues", "draw", ["-size", "200x320", "gradient:", "-rotate", "90", "(", "-size", "320x200",
                          "gradient:red-blue", ")", "-compose", "multiply", "-composite"]),
        ("red-ramp", "draw", ["-size", "200x320", "gradient:#000000-#ff2000", "-rotate", "90"]),
        ("dark-blue", "draw", ["-size", "320x200", "radial-gradient:#203a60-#02040a"]),
        ("Elarun", "cover", f"{PLASMA}/Elarun/contents/images/2560x1600.png"),
        ("adwaita-d", "cover", f"{BACKGROUNDS}/gnome/adwaita-d.webp"),
        ("symbolic-d", "cover", f"{BACKGROUNDS}/gnome/symbolic-d.webp"),
    ],
    "night skies": [
        ("MilkyWay", "cover", f"{PLASMA}/MilkyWay/contents/images/5120x2880.png"),
        ("summer_1am", "cover", f"{PLASMA}/summer_1am/contents/images/1920x1080.jpg"),
        ("DarkestHour", "cover", f"{PLASMA}/DarkestHour/contents/images/1920x1080.jpg"),
        ("Infinite-Sea", "cover", f"{BACKGROUNDS}/Infinite-Sea_by_Aury88.jpg"),
        ("Mate-Dark", "cover", f"{MATE}/desktop/Ubuntu-Mate-Dark-no-logo.png"),
        ("Mate-Radioactive", "cover", f"{MATE}/desktop/Ubuntu-Mate-Radioactive-no-logo.png"),
        ("the-mouse", "cover", f"{BACKGROUNDS}/the-mouse.jpg"),
        ("focal", "cover", f"{BACKGROUNDS}/focal-ubuntukylin.png"),
    ],
    "drawings": [
        ("Mate-Warm", "cover", f"{MATE}/desktop/Ubuntu-Mate-Warm-no-logo.png"),
        ("Mate-Cold", "cover", f"{MATE}/desktop/Ubuntu-Mate-Cold-no-logo.png"),
        ("Float-into-MATE", "cover", f"{MATE}/desktop/Float-into-MATE.png"),
        ("Flow", "cover", f"{MATE}/abstract/Flow.png"),
        ("city", "cover", f"{BACKGROUNDS}/city.png"),
        ("desert", "cover", f"{BACKGROUNDS}/desert.png"),
        ("rollpaper", "cover", f"{BACKGROUNDS}/rollpaper.png"),
        ("FlyingKonqui", "cover", f"{PLASMA}/FlyingKonqui/contents/images/1920x1080.png"),
    ],
    "pixel art": [(name, "cut", f"{CRAWL}/title_{name}.png") for name in
                  ["denzi_dragon", "denzi_evil_mage", "denzi_invasion", "denzi_kitchen_duty", "firemage",
                   "froggy_goodgod_tengu_gold", "omndra_zot_demon", "pooryurik_knight"]],
}
# Debian's packages for the peers, and a file of each package of pictures.
PACKAGES = {"pngquant": "pngquant", "convert-im6.q16": "imagemagick", "ffmpeg": "ffmpeg"}
PICTURE_PACKAGES = {
    f"{MATE}/nature/Aqua.jpg": "mate-backgrounds",
    f"{PLASMA}/MilkyWay": "plasma-workspace-wallpapers",
    f"{BACKGROUNDS}/city.png": "ukui-wallpapers",
    f"{BACKGROUNDS}/Infinite-Sea_by_Aury88.jpg": "lomiri-wallpapers-20.04",
    f"{BACKGROUNDS}/gnome/adwaita-d.webp": "gnome-backgrounds",
    f"{CRAWL}/title_firemage.png": "crawl-tiles-data",
}
# pixfit itself is built only where its decoders' headers are.
DECODERS = {"/usr/include/png.h": "libpng-dev", "/usr/include/jpeglib.h": "libjpeg62-turbo-dev"}

TIMED_PHOTO = "photos-LadyBird.png"
LARGE_JPEG = f"{MATE}/nature/Garden.jpg"
GOAL_TIME_VS_PNGQUANT = 0.1  # of a pngquant --speed 3 run on the same 320 x 200 PNG
GOAL_LARGE_JPEG_SECONDS = 0.05  # a 1920 x 1080 JPEG to a screen
GOAL_DITHER_MARGIN = 0.5  # dB below the best peer's blurred PSNR, at most, on any picture


def missing_packages():
    missing = [package for tool, package in PACKAGES.items() if shutil.which(tool) is None]
    missing += [package for path, package in PICTURE_PACKAGES.items() if not os.path.exists(path)]
    missing += [package for header, package in DECODERS.items() if not os.path.exists(header)]
    return missing


def run(command, cwd):
    return subprocess.run(command, check=True, text=True, capture_output=True, cwd=cwd)


def file_name(category, name):
    return category.replace(" ", "-") + "-" + name


def make_picture(convert, work, category, name, how, source):
    out = "PNG24:" + file_name(category, name) + ".png"
    if how == "cover":
        command = [convert, source, "-resize", "320x200^", "-gravity", "center", "-extent", "320x200"]
    elif how == "cut":
        command = [convert, source, "-background", "black", "-flatten", "-gravity", "center", "-extent", "320x200"]
    else:
        command = [convert] + source
    run(command + ["-depth", "8", out], work)


def make_pictures(work, pool):
    convert = shutil.which("convert-im6.q16")
    jobs = [pool.submit(make_picture, convert, work, category, name, how, source)
            for category, pictures in CATEGORIES.items() for name, how, source in pictures]
    jobs.append(pool.submit(run, [convert, LARGE_JPEG, "-resize", "1920x1080!", "-quality", "90", "large.jpg"], work))
    for job in jobs:
        job.result()


def peers(build):
    """Each quantizer as a command on IN (a 320 x 200 PNG) writing OUT, and
    its result's file: without dithering, and with its Floyd-Steinberg
    dithering (None for the reference, which only chooses palettes)."""
    pixfit = os.path.join(build, "pixfit", "pixfit")
    convert = shutil.which("convert-im6.q16")
    pngquant = ["pngquant", "--speed", "1", "--force"]
    posterize = pngquant + ["--posterize", "2"]

    def ffmpeg(dither):
        return lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-vf",
                             "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0[p];"
                             f"[b][p]paletteuse=dither={dither}", "-pix_fmt", "pal8", o + ".png"]
    return {
        "pixfit": (lambda i, o: [pixfit, "-o", o + ".256", i],
                   lambda i, o: [pixfit, "--dither=floyd-steinberg", "-o", o + ".256", i], ".256"),
        "reference": (lambda i, o: [os.path.join(build, "bench", "reference"), i, o + ".256"], None, ".256"),
        "pngquant": (lambda i, o: pngquant + ["--nofs", "--output", o + ".png", "256", i],
                     lambda i, o: pngquant + ["--output", o + ".png", "256", i], ".png"),
        "--posterize 2": (lambda i, o: posterize + ["--nofs", "--output", o + ".png", "256", i],
                          lambda i, o: posterize + ["--output", o + ".png", "256", i], ".png"),
        "ImageMagick": (lambda i, o: [convert, i, "+dither", "-colors", "256", "PNG8:" + o + ".png"],
                        lambda i, o: [convert, i, "-dither", "FloydSteinberg", "-colors", "256", "PNG8:" + o + ".png"],
                        ".png"),
        "ffmpeg": (ffmpeg("none"), ffmpeg("floyd_steinberg"), ".png"),
    }


def measure(quality, work, picture, command, out, suffix):
    """PSNR, CIEDE2000, distinct colours and blurred PSNR of one result."""
    run(command(picture, out), work)
    fields = run([quality, picture, out + suffix], work).stdout.split()
    return float(fields[1]), float(fields[3]), int(fields[5]), float(fields[7])


def score_all(build, work, pool):
    """scores[tool][dithered][picture] = (psnr, ciede2000, distinct, blurred psnr)."""
    quality = os.path.join(build, "bench", "quality")
    tools = peers(build)
    jobs = {}
    for category, pictures in CATEGORIES.items():
        for name, _, _ in pictures:
            picture = file_name(category, name)
            for tool, (plain, dithered, suffix) in tools.items():
                for kind, command in (("plain", plain), ("dithered", dithered)):
                    if command is not None:
                        out = f"{kind}-{tool.replace(' ', '').replace('-', '')}-{picture}"
                        jobs[tool, kind, picture] = pool.submit(measure, quality, work, picture + ".png", command, out,
                                                                suffix)
    scores = {tool: {"plain": {}, "dithered": {}} for tool in tools}
    for (tool, kind, picture), job in jobs.items():
        scores[tool][kind][picture] = job.result()
    return scores


def category_report(category, scores):
    """Prints the category's table; returns its goals and whether each is met."""
    pictures = [file_name(category, name) for name, _, _ in CATEGORIES[category]]
    tools = list(scores)
    rivals = [tool for tool in tools if tool not in ("pixfit", "reference")]

    def mean(tool, kind, field):
        return statistics.mean(scores[tool][kind][p][field] for p in pictures)

    print()
    print(f"{category} ({len(pictures)} pictures)")
    print(f"{'':16}{'PSNR':>10}{'CIEDE2000':>11}{'distinct':>10}{'dithered, blurred PSNR':>24}")
    for tool in tools:
        dithered = f"{mean(tool, 'dithered', 3):>21.2f} dB" if scores[tool]["dithered"] else f"{'':>24}"
        print(f"{tool:16}{mean(tool, 'plain', 0):>7.2f} dB{mean(tool, 'plain', 1):>11.3f}"
              f"{mean(tool, 'plain', 2):>10.1f}{dithered}")

    # The least margin on any picture over the best peer there, without and
    # with dithering.
    plain_margin = {p: scores["pixfit"]["plain"][p][0] - max(scores[t]["plain"][p][0] for t in rivals) for p in pictures}
    dither_margin = {p: scores["pixfit"]["dithered"][p][3] - max(scores[t]["dithered"][p][3] for t in rivals)
                     for p in pictures}
    least_plain = min(plain_margin, key=plain_margin.get)
    least_dither = min(dither_margin, key=dither_margin.get)
    best_ciede = min(rivals, key=lambda t: mean(t, "plain", 1))
    best_dither = max(rivals, key=lambda t: mean(t, "dithered", 3))
    return {
        f"mean PSNR {mean('pixfit', 'plain', 0) - mean('reference', 'plain', 0):+.2f} dB over the reference":
            mean("pixfit", "plain", 0) >= mean("reference", "plain", 0),
        f"PSNR above every peer on every picture: least {plain_margin[least_plain]:+.3f} dB, on {least_plain}":
            plain_margin[least_plain] >= 0,
        f"mean CIEDE2000 {mean('pixfit', 'plain', 1):.3f}, the best peer's {mean(best_ciede, 'plain', 1):.3f}"
        f" ({best_ciede})": mean("pixfit", "plain", 1) <= mean(best_ciede, "plain", 1),
        f"dithered: mean blurred PSNR {mean('pixfit', 'dithered', 3) - mean(best_dither, 'dithered', 3):+.2f} dB"
        f" over the best peer's ({best_dither})": mean("pixfit", "dithered", 3) >= mean(best_dither, "dithered", 3),
        f"dithered: at most {GOAL_DITHER_MARGIN} dB below the best peer on any picture: least"
        f" {dither_margin[least_dither]:+.3f} dB, on {least_dither}": dither_margin[least_dither] >= -GOAL_DITHER_MARGIN,
    }


def table(build, work, median_time):
    """Prints the tables; returns whether pixfit meets its goals, and the
    time of its run on the timed photo, in seconds."""
    pixfit = os.path.join(build, "pixfit", "pixfit")
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(8, (os.cpu_count() or 2) // 2))) as pool:
        make_pictures(work, pool)
        scores = score_all(build, work, pool)

    photo = TIMED_PHOTO
    commands = {
        "pixfit": f"{pixfit} -o timed.256 {photo}",
        "pngquant --speed 3": f"pngquant --speed 3 --nofs --force --output timed.png 256 {photo}",
        "pixfit, 1920 x 1080 JPEG": f"{pixfit} -o large.256 large.jpg",
    }
    times = median_time(commands, work)

    print()
    print("pixfit against other quantizers: 256 colours as the game shows them; pngquant at --speed 1, and with")
    print("--posterize 2; the reference is bench/reference; dithered, each with its own Floyd-Steinberg")
    checks = {}
    for category in CATEGORIES:
        for text, ok in category_report(category, scores).items():
            checks[f"{category}: {text}"] = ok
    speed = times["pixfit"] / times["pngquant --speed 3"]
    large = times["pixfit, 1920 x 1080 JPEG"]
    checks[f"time {times['pixfit'] * 1000:.1f} ms, {speed:.3f} x pngquant --speed 3 on {photo}"
           f" (goal {GOAL_TIME_VS_PNGQUANT})"] = speed <= GOAL_TIME_VS_PNGQUANT
    checks[f"a 1920 x 1080 JPEG in {large * 1000:.0f} ms (goal {GOAL_LARGE_JPEG_SECONDS * 1000:.0f})"] = \
        large <= GOAL_LARGE_JPEG_SECONDS
    print()
    for text, ok in checks.items():
        print(f"  {'ok    ' if ok else 'MISSED'} {text}")
    return all(checks.values()), times["pixfit"]
