#!/usr/bin/python3
"""Makes one large photo-like picture as a JPEG and a PNG, a band of rows at
a time, in memory that grows with the picture's width only (some 250 MiB
for rows of 30000 pixels):

    large_pictures.py SOURCE.ppm WIDTH HEIGHT OUT.jpg OUT.png

The picture is SOURCE (a photo) laid side by side with itself over WIDTH x
HEIGHT, every other copy mirrored, so that it has a photo's detail at every
size, plus a little noise, as a camera's sensor gives it, so that no file
compresses better for the repeats. The JPEG is what cjpeg makes of
it: baseline, quality 90, 4:2:0, as phones write; the PNG is 8-bit RGB,
each row Paeth-filtered, deflated at zlib's default level. Each file is
written under a name of its own and renamed into place when whole.
Needs numpy (Debian's python3-numpy, for /usr/bin/python3).
"""
import os
import struct
import subprocess
import sys
import zlib

import numpy

BAND_ROWS = 64
NOISE_SIGMA = 2.0  # levels of 255
CHUNK_BYTES = 1 << 20  # of each IDAT chunk, at most


def read_ppm(path):
    """The picture of a binary PPM of 8 bits a sample, as rows x columns x 3."""
    with open(path, "rb") as f:
        data = f.read()
    fields, position = [], 0
    while len(fields) < 4:  # P6, width, height, largest value
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    width, height = int(fields[1]), int(fields[2])
    pixels = numpy.frombuffer(data, numpy.uint8, width * height * 3, position + 1)
    return pixels.reshape(height, width, 3)


def mirrored(out_size, in_size):
    """For each output position, the input position that covers it when the
    input is laid side by side with itself, every other copy mirrored."""
    position = numpy.arange(out_size) % (2 * in_size)
    return numpy.where(position < in_size, position, 2 * in_size - 1 - position)


def bands(source, width, height, rng):
    """The picture's rows, a band at a time, as uint8 arrays of rows x width x 3."""
    columns, rows = mirrored(width, source.shape[1]), mirrored(height, source.shape[0])
    for y in range(0, height, BAND_ROWS):
        band = source[rows[y:y + BAND_ROWS]][:, columns].astype(numpy.float32)
        band += rng.normal(0, NOISE_SIGMA, band.shape).astype(numpy.float32)
        yield numpy.clip(band + 0.5, 0, 255).astype(numpy.uint8)


def paeth_rows(band, above):
    """The band's rows Paeth-filtered, each after its filter byte (4); `above`
    is the row before the band (zeros for the first)."""
    rows = band.reshape(band.shape[0], -1).astype(numpy.int16)
    up = numpy.vstack([above[None, :], rows[:-1]])
    left = numpy.zeros_like(rows)
    left[:, 3:] = rows[:, :-3]
    up_left = numpy.zeros_like(rows)
    up_left[:, 3:] = up[:, :-3]
    to_left, to_up, to_both = numpy.abs(up - up_left), numpy.abs(left - up_left), numpy.abs(left + up - 2 * up_left)
    predicted = numpy.where((to_left <= to_up) & (to_left <= to_both), left,
                            numpy.where(to_up <= to_both, up, up_left))
    filtered = ((rows - predicted) & 0xFF).astype(numpy.uint8)
    out = numpy.empty((rows.shape[0], rows.shape[1] + 1), numpy.uint8)
    out[:, 0] = 4
    out[:, 1:] = filtered
    return out.tobytes(), rows[-1]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    source_path, width, height, jpeg_path, png_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), *sys.argv[4:6]
    source = read_ppm(source_path)
    rng = numpy.random.default_rng(width * 100003 + height)
    jpeg_part, png_part = jpeg_path + ".part", png_path + ".part"
    cjpeg = subprocess.Popen(["cjpeg", "-quality", "90", "-outfile", jpeg_part], stdin=subprocess.PIPE)
    cjpeg.stdin.write(b"P6\n%d %d\n255\n" % (width, height))
    with open(png_part, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        deflate, pending = zlib.compressobj(), b""
        above = numpy.zeros(width * 3, numpy.int16)
        for band in bands(source, width, height, rng):
            cjpeg.stdin.write(band.tobytes())
            rows, above = paeth_rows(band, above)
            pending += deflate.compress(rows)
            while len(pending) >= CHUNK_BYTES:
                png.write(chunk(b"IDAT", pending[:CHUNK_BYTES]))
                pending = pending[CHUNK_BYTES:]
        pending += deflate.flush()
        for start in range(0, len(pending), CHUNK_BYTES):
            png.write(chunk(b"IDAT", pending[start:start + CHUNK_BYTES]))
        png.write(chunk(b"IEND", b""))
    cjpeg.stdin.close()
    if cjpeg.wait() != 0:
        sys.exit("large_pictures.py: cjpeg failed")
    os.replace(jpeg_part, jpeg_path)
    os.replace(png_part, png_path)


if __name__ == "__main__":
    main()
