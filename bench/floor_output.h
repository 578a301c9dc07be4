/* The floor programs' output, in either of the two ways the real programs
 * write one: a new output created in place, or, with -r, an existing one
 * replaced the least way that keeps it whole (a new file beside it, its
 * data synced, then renamed over it). No checks. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char floor_new_name[4096 + 16];

/* The output named `out`, opened for writing. */
static int floor_create(const char* out, int replacing) {
    if (!replacing) return open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    snprintf(floor_new_name, sizeof floor_new_name, ".floor-%s", out);
    return open(floor_new_name, O_WRONLY | O_CREAT | O_EXCL, 0666);
}

static void floor_finish(int fd, const char* out, int replacing) {
    if (replacing) fdatasync(fd);
    close(fd);
    if (replacing) rename(floor_new_name, out);
}

/* argv as `[-r] FILE`: the file, and whether the output is replaced. */
static const char* floor_arguments(int argc, char** argv, int* replacing) {
    *replacing = argc == 3 && strcmp(argv[1], "-r") == 0;
    if (argc != 2 + *replacing) return NULL;
    return argv[1 + *replacing];
}
