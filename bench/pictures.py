"""pixfit against the quantizers modders use today, side by side in one run:
pngquant, ImageMagick and ffmpeg, each making 256 colours of the same
320 x 200 pictures without dithering, their palettes cut to 6 bits as
pixmake cuts them, measured as the game shows the colours (bench/quality).

The pictures: photos and drawings from Debian's mate-backgrounds, fitted to
320 x 200 by ImageMagick, and gradients it draws."""
import os
import shutil
import statistics
import subprocess

PHOTOS = "/usr/share/backgrounds/mate/nature"
DRAWINGS = "/usr/share/backgrounds/mate"
PHOTO_NAMES = ["Aqua", "Dune", "FreshFlower", "Garden", "LadyBird", "Storm", "TwoWings", "YellowFlower"]
DRAWING_NAMES = ["desktop/Ubuntu-Mate-Warm-no-logo.png", "desktop/Ubuntu-Mate-Cold-no-logo.png",
                 "desktop/Float-into-MATE.png", "abstract/Flow.png"]
GRADIENTS = {
    "linear": ["-size", "320x200", "gradient:#102040-#f0c080"],
    "radial": ["-size", "320x200", "radial-gradient:#ffe0a0-#201030"],
    "hues": ["-size", "200x320", "gradient:", "-rotate", "90", "(", "-size", "320x200", "gradient:red-blue", ")",
             "-compose", "multiply", "-composite"],
}
# Debian's packages for the peers and the pictures.
PACKAGES = {"pngquant": "pngquant", "convert-im6.q16": "imagemagick", "ffmpeg": "ffmpeg"}
PICTURES_PACKAGE = "mate-backgrounds"
# pixfit itself is built only where its decoders' headers are.
DECODERS = {"/usr/include/png.h": "libpng-dev", "/usr/include/jpeglib.h": "libjpeg62-turbo-dev",
            "/usr/include/gif_lib.h": "libgif-dev"}

TIMED_PHOTO = "photo-LadyBird.png"
GOAL_PSNR_GAIN = 0.5    # dB over pngquant --speed 1, on average, and never below it
GOAL_TIME_VS_PNGQUANT = 0.1  # of a pngquant --speed 3 run on the same 320 x 200 PNG
GOAL_LARGE_JPEG_SECONDS = 0.05  # a 1920 x 1080 JPEG to a screen


def missing_packages():
    missing = [package for tool, package in PACKAGES.items() if shutil.which(tool) is None]
    if not os.path.isdir(PHOTOS):
        missing.append(PICTURES_PACKAGE)
    missing += [package for header, package in DECODERS.items() if not os.path.exists(header)]
    return missing


def run(command, cwd):
    return subprocess.run(command, check=True, text=True, capture_output=True, cwd=cwd)


def make_pictures(work):
    convert = shutil.which("convert-im6.q16")
    names = []
    for name in PHOTO_NAMES:
        run([convert, os.path.join(PHOTOS, name + ".jpg"), "-resize", "320x200^", "-gravity", "center",
             "-extent", "320x200", "-depth", "8", "PNG24:photo-" + name + ".png"], work)
        names.append("photo-" + name)
    for path in DRAWING_NAMES:
        name = "drawing-" + os.path.splitext(os.path.basename(path))[0]
        run([convert, os.path.join(DRAWINGS, path), "-resize", "320x200!", "-depth", "8", "PNG24:" + name + ".png"], work)
        names.append(name)
    for name, drawing in GRADIENTS.items():
        run([convert] + drawing + ["-depth", "8", "PNG24:gradient-" + name + ".png"], work)
        names.append("gradient-" + name)
    run([convert, os.path.join(PHOTOS, "Garden.jpg"), "-resize", "1920x1080!", "-quality", "90", "large.jpg"], work)
    return names


def peers(pixfit):
    """Each quantizer as a command on IN (a 320 x 200 PNG) writing OUT."""
    convert = shutil.which("convert-im6.q16")
    return {
        "pixfit": lambda i, o: [pixfit, "-o", o + ".256", i],
        "pngquant": lambda i, o: ["pngquant", "--speed", "1", "--nofs", "--force", "--output", o + ".png", "256", i],
        "ImageMagick": lambda i, o: [convert, i, "+dither", "-colors", "256", "PNG8:" + o + ".png"],
        "ffmpeg": lambda i, o: ["ffmpeg", "-v", "error", "-y", "-i", i, "-vf",
                                "split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0[p];"
                                "[b][p]paletteuse=dither=none", "-pix_fmt", "pal8", o + ".png"],
    }


def measure(quality, work, reference, result):
    fields = run([quality, reference, result], work).stdout.split()
    return float(fields[1]), float(fields[3]), int(fields[5])


def table(build, work, median_time):
    """Prints the table; returns whether pixfit meets its goals, and the
    time of its run on the timed photo, in seconds."""
    pixfit = os.path.join(build, "pixfit", "pixfit")
    quality = os.path.join(build, "bench", "quality")
    names = make_pictures(work)
    tools = peers(pixfit)
    scores = {tool: {} for tool in tools}
    for name in names:
        for tool, command in tools.items():
            out = f"{tool}-{name}"
            run(command(name + ".png", out), work)
            scores[tool][name] = measure(quality, work, name + ".png", out + (".256" if tool == "pixfit" else ".png"))

    photo = TIMED_PHOTO
    commands = {
        "pixfit": f"{pixfit} -o timed.256 {photo}",
        "pngquant --speed 3": f"pngquant --speed 3 --nofs --force --output timed.png 256 {photo}",
        "ImageMagick": f"{shutil.which('convert-im6.q16')} {photo} +dither -colors 256 PNG8:timed.png",
        "ffmpeg": "ffmpeg -v error -y -i " + photo + " -vf split[a][b];[a]palettegen=max_colors=256:"
                  "reserve_transparent=0[p];[b][p]paletteuse=dither=none -pix_fmt pal8 timed.png",
        "pixfit, 1920 x 1080 JPEG": f"{pixfit} -o large.256 large.jpg",
    }
    times = median_time(commands, work)

    print()
    print("pixfit against other quantizers: 256 colours, no dithering, as the game shows them")
    print(f"{'':16}{'mean PSNR':>11}{'mean CIEDE2000':>16}{'distinct':>10}{'time':>10}")
    timed = {"pixfit": "pixfit", "pngquant": "pngquant --speed 3", "ImageMagick": "ImageMagick", "ffmpeg": "ffmpeg"}
    for tool in tools:
        psnr = statistics.mean(s[0] for s in scores[tool].values())
        ciede = statistics.mean(s[1] for s in scores[tool].values())
        distinct = statistics.mean(s[2] for s in scores[tool].values())
        print(f"{tool:16}{psnr:>8.2f} dB{ciede:>16.3f}{distinct:>10.1f}{times[timed[tool]] * 1000:>8.1f} ms")
    print(f"{len(names)} pictures: {len(PHOTO_NAMES)} photos, {len(DRAWING_NAMES)} drawings, {len(GRADIENTS)} gradients;"
          f" times on {photo}, pngquant at --speed 3 (its quality at --speed 1)")

    gains = {name: scores["pixfit"][name][0] - scores["pngquant"][name][0] for name in names}
    mean_gain = statistics.mean(gains.values())
    worst = min(gains, key=gains.get)
    ciede_ok = statistics.mean(s[1] for s in scores["pixfit"].values()) <= \
        statistics.mean(s[1] for s in scores["pngquant"].values())
    speed = times["pixfit"] / times["pngquant --speed 3"]
    large = times["pixfit, 1920 x 1080 JPEG"]
    checks = {
        f"PSNR {mean_gain:+.2f} dB over pngquant on average (goal +{GOAL_PSNR_GAIN})": mean_gain >= GOAL_PSNR_GAIN,
        f"never below pngquant: least {gains[worst]:+.3f} dB, on {worst}": gains[worst] >= 0,
        "mean CIEDE2000 no worse than pngquant's": ciede_ok,
        f"time {speed:.2f} x pngquant --speed 3 (goal {GOAL_TIME_VS_PNGQUANT})": speed <= GOAL_TIME_VS_PNGQUANT,
        f"a 1920 x 1080 JPEG in {large * 1000:.0f} ms (goal {GOAL_LARGE_JPEG_SECONDS * 1000:.0f})":
            large <= GOAL_LARGE_JPEG_SECONDS,
    }
    for text, ok in checks.items():
        print(f"  {'ok    ' if ok else 'MISSED'} {text}")
    return all(checks.values()), times["pixfit"]
