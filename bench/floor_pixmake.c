/* The least a program can do for pixmake's job: the system calls it needs
 * (open, three reads, close, create, two writes, close, one line) and the
 * conversion in memory, with no checks; with -r, it replaces its output as
 * floor_output.h says. It sets the floor the benchmark
 * measures pixmake against; it is not a substitute for it. */
#include "floor_output.h"

static unsigned char head[54], colours[1024], pixels[64000], palette[768], row[320];

int main(int argc, char** argv) {
    int replacing;
    const char* path = floor_arguments(argc, argv, &replacing);
    if (path == NULL) return 1;
    int in = open(path, O_RDONLY);
    if (in < 0) return 1;
    read(in, head, sizeof head);
    read(in, colours, sizeof colours);
    read(in, pixels, sizeof pixels);
    close(in);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = colours[4 * i + 2] >> 2;
        palette[3 * i + 1] = colours[4 * i + 1] >> 2;
        palette[3 * i + 2] = colours[4 * i] >> 2;
    }
    for (int r = 99; r >= 0; --r) {
        memcpy(row, pixels + 320 * r, 320);
        memcpy(pixels + 320 * r, pixels + 320 * (199 - r), 320);
        memcpy(pixels + 320 * (199 - r), row, 320);
    }
    size_t n = strlen(path);
    char out[4096 + 8];
    if (n > 4096) return 1;
    memcpy(out, path, n + 1);
    char* dot = strrchr(out, '.');
    strcpy(dot ? dot : out + n, ".256");
    int fd = floor_create(out, replacing);
    if (fd < 0) return 1;
    write(fd, pixels, sizeof pixels);
    write(fd, palette, sizeof palette);
    floor_finish(fd, out, replacing);
    write(1, "title.bmp -> title.256\n", 23);
    return 0;
}
