/* The least a program can do for pixdump's job: the system calls it needs
 * (open, two reads, close, create, two writes, close, one line) and the
 * conversion in memory, with no checks; with -r, it replaces its output as
 * floor_output.h says. It sets the floor the benchmark
 * measures pixdump against; it is not a substitute for it. */
#include "floor_output.h"

static unsigned char pixels[64000], palette[768], row[320], head[1078] = {
    0x42, 0x4D, 0x36, 0xFE, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0, 0x28, 0, 0, 0, 0x40, 0x01, 0, 0,
    0xC8, 0, 0, 0, 0x01, 0, 0x08, 0, 0, 0, 0, 0, 0, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

int main(int argc, char** argv) {
    int replacing;
    const char* path = floor_arguments(argc, argv, &replacing);
    if (path == NULL) return 1;
    int in = open(path, O_RDONLY);
    if (in < 0) return 1;
    read(in, pixels, sizeof pixels);
    read(in, palette, sizeof palette);
    close(in);
    for (int r = 99; r >= 0; --r) {
        memcpy(row, pixels + 320 * r, 320);
        memcpy(pixels + 320 * r, pixels + 320 * (199 - r), 320);
        memcpy(pixels + 320 * (199 - r), row, 320);
    }
    for (int i = 0; i < 256; ++i) {
        head[54 + 4 * i] = (unsigned char)(palette[3 * i + 2] * 4);
        head[55 + 4 * i] = (unsigned char)(palette[3 * i + 1] * 4);
        head[56 + 4 * i] = (unsigned char)(palette[3 * i] * 4);
    }
    size_t n = strlen(path);
    char out[4096 + 8];
    if (n > 4096) return 1;
    memcpy(out, path, n + 1);
    char* dot = strrchr(out, '.');
    strcpy(dot ? dot : out + n, ".bmp");
    int fd = floor_create(out, replacing);
    if (fd < 0) return 1;
    write(fd, head, sizeof head);
    write(fd, pixels, sizeof pixels);
    floor_finish(fd, out, replacing);
    write(1, "title.256 -> title.bmp\n", 23);
    return 0;
}
