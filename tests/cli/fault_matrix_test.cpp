// Every way a run of each program can end, and every place that checks
// an operation, each produced for real: the last line it prints, its exit
// status, the input's bytes (never changed) and what becomes of a file
// already at the output path. A failure that only the system can make (a
// read, a seek or a close that fails) is injected into the very system call
// by strace; the runs start as a shell starts them, SIGXFSZ at its default.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "encoders.h"
#include "fault_matrix.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

// Makes a row's change that overwrites one 32-bit header field. The offsets used below are those
// of the BMP format: 10 is where the pixels start, 14 the info header's size, 22 the height, 30
// the compression and 34 the image size. Offset 0 holds the two-byte signature, so Field(0, 0)
// wipes that and the two bytes after it.
std::function<void(Bytes&)> Field(std::size_t at, std::uint32_t value) {
    // Captures by value, since the closure is kept in the row and called long after this function
    // has returned. Put32 writes four bytes, which is why the 16-bit depth at offset 28 is changed
    // by a lambda of its own in the matrix below.
    return [=](Bytes& file) { Put32(file, at, value); };
}

// The expected status shows which kind of ending a run had: 1 for a usage or error line, 203 for
// memory not obtained, and otherwise the system's error number, which the fatal report prints in
// three digits. On Linux 5 is EIO, 27 is EFBIG, 28 is ENOSPC and 32 is EPIPE. A run killed by a
// signal has -1 and the signal's number instead.
TEST(FaultMatrix, Pixdump) {
    // The initialisers must follow the order of Row's fields, or the array doesn't compile; a
    // field left out keeps its default, such as an old output of three bytes. In a fault, when=2
    // picks the second matching call on the chosen file: the input's second read is the palette's,
    // and the new file's second write is the pixels', after the headers. "/^rename" is a pattern,
    // so it matches rename, renameat and renameat2 alike. A size limit of 1000 falls within the
    // headers, and one of 40000 within the pixels.
    const Row rows[] = {
        {.way = "argument count not one", .noArgument = true, .lastLine = "Have fun! ;)", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "memory for the pixels not obtained", .failAllocation = 1,
         .lastLine = "Runtime error 203 at 0002:0001.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the output path not obtained", .failAllocation = 2,
         .lastLine = "Runtime error 203 at 0002:0006.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "input missing", .input = Input::Missing, .lastLine = "Error: File not found", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "input a directory", .input = Input::Directory, .lastLine = "Error: File not found",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "error line not written", .input = Input::Missing, .standardOutput = StandardOutput::DevFull,
         .lastLine = "", .exitStatus = 28, .after = After::Unchanged},
        {.way = "a read fails", .input = Input::Unreadable, .lastLine = "Runtime error 005 at 0002:0003.",
         .exitStatus = 5, .after = After::Unchanged},
        {.way = "the palette read fails", .fault = "read:error=EIO:when=2",
         .lastLine = "Runtime error 005 at 0002:0004.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the input's close fails", .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0002:0005.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "output a directory", .output = Output::Directory, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output read-only", .output = Output::ReadOnly, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "output the input itself", .output = Output::SameAsInput,
         .lastLine = "Error: Could not write file", .exitStatus = 1, .after = After::Irrelevant},
        {.way = "error line not written after a refused create", .output = Output::ReadOnly,
         .standardOutput = StandardOutput::ClosedPipe, .lastLine = "", .exitStatus = 32,
         .after = After::Unchanged},
        {.way = "headers cut by the file-size limit", .fileSizeLimit = 1000,
         .lastLine = "Runtime error 027 at 0002:0008.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "pixels cut by the file-size limit", .fileSizeLimit = 40000,
         .lastLine = "Runtime error 027 at 0002:0009.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "output on a full disk", .output = Output::FullDisk,
         .lastLine = "Runtime error 028 at 0002:0008.", .exitStatus = 28, .after = After::Irrelevant},
        {.way = "the pixels' write fails with standard output closed", .standardOutput = StandardOutput::Closed,
         .fault = "write:error=EIO:when=2", .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "the output's close fails", .fault = "close:error=EIO:when=1", .faultOn = FaultOn::NewFile,
         .lastLine = "Runtime error 005 at 0002:000A.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "putting the output in place fails", .fault = "/^rename:error=EIO:when=1", .faultOn = FaultOn::AnyFile,
         .lastLine = "Runtime error 005 at 0002:000C.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "interrupted while the output is written", .fault = "write:signal=SIGINT:when=2",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = 255, .after = After::Unchanged},
        {.way = "terminated while the output is written", .fault = "write:signal=SIGTERM:when=2",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = -1, .after = After::Unchanged, .signal = 15},
        {.way = "its terminal closed while the output is written", .fault = "write:signal=SIGHUP:when=1",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = -1, .after = After::Unchanged, .signal = 1},
        {.way = "quit while the output is written", .fault = "write:signal=SIGQUIT:when=2",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = -1, .after = After::Unchanged, .signal = 3},
        {.way = "output a link to nothing", .output = Output::DanglingLink, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output a link to a file", .output = Output::LinkToFile, .lastLine = "title.256 -> title.bmp",
         .exitStatus = 0, .after = After::Converted},
        {.way = "the error line's write fails", .input = Input::Missing, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0002:0002.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "the refused create's line fails", .output = Output::ReadOnly, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0002:0007.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "the completion line's write fails", .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0002:000B.", .exitStatus = 5,
         .after = After::Converted},
        {.way = "completion line on a full disk", .standardOutput = StandardOutput::DevFull, .lastLine = "",
         .exitStatus = 28, .after = After::Converted},
        {.way = "completion line into a closed pipe", .standardOutput = StandardOutput::ClosedPipe,
         .lastLine = "", .exitStatus = 32, .after = After::Converted},
        {.way = "read from a pipe", .input = Input::FromPipe, .lastLine = "title.256 -> title.bmp", .exitStatus = 0,
         .after = After::Converted},
        {.way = "success", .lastLine = "title.256 -> title.bmp", .exitStatus = 0, .after = After::Converted},
    };
    // RunRow gives each row a directory of its own, so the rows share no files and their order
    // doesn't matter. Its comparisons are EXPECTs, so a row that ends wrongly is reported under
    // its `way` and the rows after it still run.
    for (const Row& row : rows) RunRow(Pixdump(), row);
}

// The memory requests are numbered in the order the program makes them: 1 the pixels and 2 the
// palette in main.cpp, 3 the colour entries in LoadPieces, 4 the output path. From a pipe,
// LoadStream takes the place of LoadPieces and request 3 is the stream's buffer, hence 0001:000A
// where a file gives 0001:0004. A request added or moved in the program shifts these numbers.
TEST(FaultMatrix, Pixmake) {
    // The input's reads are 1 the headers, 2 the colour entries and 3 the pixels. Making the third
    // return 0 looks like the end of the file, so LoadPieces finds too few bytes delivered and
    // refuses it as an invalid size. The seek rows alter a header first: a size of 108 moves the
    // colour table, and an offset of 1000 moves the pixels. The latter row expects its first lseek
    // to be the pixels' one, so the seek to a colour table that directly follows the headers makes
    // no system call.
    const Row rows[] = {
        {.way = "argument count not one", .noArgument = true, .lastLine = "Have fun ;)", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "memory for the pixels not obtained", .failAllocation = 1,
         .lastLine = "Runtime error 203 at 0001:0011.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the palette not obtained", .failAllocation = 2,
         .lastLine = "Runtime error 203 at 0001:0012.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the colour entries not obtained", .failAllocation = 3,
         .lastLine = "Runtime error 203 at 0001:0004.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the output path not obtained", .failAllocation = 4,
         .lastLine = "Runtime error 203 at 0001:0013.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for a stream not obtained", .input = Input::FromPipe, .failAllocation = 3,
         .lastLine = "Runtime error 203 at 0001:000A.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "code 1: input missing", .input = Input::Missing, .lastLine = "Error: File not found",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 1: input a directory", .input = Input::Directory, .lastLine = "Error: File not found",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 2: too large", .change = [](Bytes& file) { file.resize(66001); },
         .lastLine = "Error: Invalid bitmap size", .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 2: a stream too large", .input = Input::FromPipe,
         .change = [](Bytes& file) { file.resize(66001); }, .lastLine = "Error: Invalid bitmap size",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 2: cut short", .change = [](Bytes& file) { file.resize(65000); },
         .lastLine = "Error: Invalid bitmap size", .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 2: a stream cut short", .input = Input::FromPipe,
         .change = [](Bytes& file) { file.resize(65000); }, .lastLine = "Error: Invalid bitmap size",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "a too large input's close fails", .change = [](Bytes& file) { file.resize(66001); },
         .fault = "close:error=EIO:when=1", .lastLine = "Runtime error 005 at 0001:000B.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "code 2: image size", .change = Field(34, 64001), .lastLine = "Error: Invalid bitmap size",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 3", .change = Field(0, 0), .lastLine = "Error: Not a bitmap file", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "code 4", .change = Field(22, static_cast<std::uint32_t>(-200)),
         .lastLine = "Error: Invalid height/width", .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 5", .change = Field(30, 1), .lastLine = "Error: BI_RLE compression not supported",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "code 6", .change = [](Bytes& file) { file[28] = 24; },
         .lastLine = "Error: Only 256 color bitmaps supported", .exitStatus = 1, .after = After::Unchanged},
        {.way = "a rejection's line not written", .change = Field(0, 0),
         .standardOutput = StandardOutput::DevFull, .lastLine = "", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "reading a stream, its size query, fails", .input = Input::FromPipe,
         .fault = "read:error=EIO:when=1", .lastLine = "Runtime error 005 at 0001:0001.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "a rejected input's close fails", .change = Field(0, 0), .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0001:0002.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "a read fails: a file of size 0 is read whole first", .input = Input::Unreadable,
         .lastLine = "Runtime error 005 at 0001:0001.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the headers' read fails", .fault = "read:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0001:0003.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the seek to the colour entries fails", .change = Field(14, 108),
         .fault = "lseek:error=EIO:when=1", .lastLine = "Runtime error 005 at 0001:0005.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "the colour entries' read fails", .fault = "read:error=EIO:when=2",
         .lastLine = "Runtime error 005 at 0001:0006.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the seek to the pixels fails", .change = Field(10, 1000), .fault = "lseek:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0001:0007.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the pixels' read fails", .fault = "read:error=EIO:when=3",
         .lastLine = "Runtime error 005 at 0001:0008.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the input's close fails", .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0001:0009.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "output a directory", .output = Output::Directory, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output read-only", .output = Output::ReadOnly, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "output the input itself", .output = Output::SameAsInput,
         .lastLine = "Error: Could not write file", .exitStatus = 1, .after = After::Irrelevant},
        {.way = "pixels cut by the file-size limit", .fileSizeLimit = 1000,
         .lastLine = "Runtime error 027 at 0001:0014.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "palette cut by the file-size limit", .fileSizeLimit = 64100,
         .lastLine = "Runtime error 027 at 0001:0015.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "output on a full disk", .output = Output::FullDisk,
         .lastLine = "Runtime error 028 at 0001:0014.", .exitStatus = 28, .after = After::Irrelevant},
        {.way = "the palette's write fails with standard output closed",
         .standardOutput = StandardOutput::Closed, .fault = "write:error=EIO:when=2", .faultOn = FaultOn::NewFile,
         .lastLine = "", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the output's close fails", .fault = "close:error=EIO:when=1", .faultOn = FaultOn::NewFile,
         .lastLine = "Runtime error 005 at 0001:0016.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "putting the output in place fails", .fault = "/^rename:error=EIO:when=1", .faultOn = FaultOn::AnyFile,
         .lastLine = "Runtime error 005 at 0001:0018.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "interrupted while the output is written", .fault = "write:signal=SIGINT:when=1",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = 255, .after = After::Unchanged},
        {.way = "terminated while the output is written", .fault = "write:signal=SIGTERM:when=1",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = -1, .after = After::Unchanged, .signal = 15},
        {.way = "the file cut while it is read", .fault = "read:retval=0:when=3",
         .lastLine = "Error: Invalid bitmap size", .exitStatus = 1, .after = After::Unchanged},
        {.way = "output a link to nothing", .output = Output::DanglingLink, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output a link to a file", .output = Output::LinkToFile, .lastLine = "title.bmp -> title.256",
         .exitStatus = 0, .after = After::Converted},
        {.way = "a rejection's line fails, unchecked", .change = Field(0, 0), .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "", .exitStatus = 1, .after = After::Unchanged},
        {.way = "the completion line's write fails", .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0001:0017.", .exitStatus = 5,
         .after = After::Converted},
        {.way = "completion line on a full disk", .standardOutput = StandardOutput::DevFull, .lastLine = "",
         .exitStatus = 28, .after = After::Converted},
        {.way = "completion line into a closed pipe", .standardOutput = StandardOutput::ClosedPipe,
         .lastLine = "", .exitStatus = 32, .after = After::Converted},
        {.way = "read from a pipe", .input = Input::FromPipe, .lastLine = "title.bmp -> title.256", .exitStatus = 0,
         .after = After::Converted},
        {.way = "success", .lastLine = "title.bmp -> title.256", .exitStatus = 0, .after = After::Converted},
    };
    // The two sizes used above lie on either side of what is accepted. With a 40-byte info header
    // and a full colour table, a bitmap takes 14 + 40 + 1024 + 64000 = 65078 bytes, so one cut to
    // 65000 ends inside its pixels, while 66001 is more than the loader takes. The output's limits
    // work alike: 1000 cuts the 64000 bytes of pixels, and 64100 cuts the palette 100 bytes in.
    for (const Row& row : rows) RunRow(Pixmake(), row);
}

// The tool with the most places to fail: it reads options, may read a palette file, and takes
// several kinds of picture. The input is named title.bmp even when a row replaces its contents
// with a PNG, so those rows also show that the kind is told from the bytes and not from the name.
TEST(FaultMatrix, Pixfit) {
    // The same screen in two forms, a screen file and the bitmap expected from it. Both are
    // accepted as a palette, but the bitmap needs one more memory request, for its pixels, which
    // is the third in its row.
    const Bytes screenPalette = MakeScreenFile(53, 63), bitmapPalette = ExpectedBitmap(screenPalette);
    // Three bytes that begin like none of the known kinds. The program has to go back to the
    // file's start before it can refuse them, which gives the failing seek of its own row.
    const auto notAPicture = [](Bytes& file) { file = {'h', 'i', '\n'}; };
    // Zeros added after the good bitmap make it 1572864 bytes, or 1.5 MiB. The picture itself is
    // untouched, so the row that reads this from a pipe still expects the ordinary converted
    // screen.
    const auto longer = [](Bytes& file) { file.resize(1536 << 10, 0); };  // more than a stream's first piece
    // A PNG, which is read in pieces as it is decoded: after its first 8
    // bytes, which tell its kind, the next read is its first piece.
    const auto aPng = [](Bytes& file) {
        // The smallest whole PNG: a header, one row of image data and the empty end chunk, in the
        // order the format demands. Its screen isn't the one Converted gives for the program's
        // usual input, so the row that succeeds with it has After::Irrelevant.
        file = PngFile({{"IHDR", PngHeader(1, 1, 2)}, {"IDAT", PngImageData({9, 9, 9}, 3)}, {"IEND", {}}});
    };
    // The request numbers depend on the row. Without a palette option they run 1 the screens, 2
    // the bitmap's piece, 3 the pixels, 4 the palette, 5 the output path. With one, the given
    // palette takes 1 and its file 2, before any picture is opened. From a pipe, 2 is the
    // picture's buffer and 3 the larger piece it grows into. The close rows differ likewise: the
    // first close of the input is reported at 0003:0003 for a picture that was read, and at
    // 0003:0018 for one refused as too large.
    const Row rows[] = {
        {.way = "no picture", .noArgument = true, .lastLine = "Usage: pixfit [OPTIONS] PICTURE...", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "an unknown option", .options = {"--sideways"}, .lastLine = "Error: Unknown option --sideways",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "an option's line fails", .fault = "write:error=EIO:when=1", .faultOn = FaultOn::StandardOutput,
         .options = {"--sideways"}, .lastLine = "Runtime error 005 at 0003:0001.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "the help's line fails", .fault = "write:error=EIO:when=1", .faultOn = FaultOn::StandardOutput,
         .options = {"--help"}, .lastLine = "Runtime error 005 at 0003:000D.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "memory for the given palette not obtained", .failAllocation = 1, .palette = screenPalette,
         .lastLine = "Runtime error 203 at 0003:0005.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the palette file not obtained", .failAllocation = 2, .palette = screenPalette,
         .lastLine = "Runtime error 203 at 0003:0004.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for a bitmap palette's pixels not obtained", .failAllocation = 3, .palette = bitmapPalette,
         .lastLine = "Runtime error 203 at 0003:0019.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "not a palette file", .palette = Bytes(1000, 1), .lastLine = "Error: Not a palette file",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "the palette's line fails", .fault = "write:error=EIO:when=1", .faultOn = FaultOn::StandardOutput,
         .palette = Bytes(1000, 1), .lastLine = "Runtime error 005 at 0003:0012.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "a bitmap's palette", .palette = bitmapPalette, .lastLine = "title.bmp -> title.256",
         .exitStatus = 0, .after = After::Irrelevant},
        {.way = "memory for the screens not obtained", .failAllocation = 1,
         .lastLine = "Runtime error 203 at 0003:0014.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the picture not obtained", .input = Input::FromPipe, .failAllocation = 2,
         .lastLine = "Runtime error 203 at 0003:0004.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for a bitmap's piece not obtained", .failAllocation = 2,
         .lastLine = "Runtime error 203 at 0003:001D.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for a stream's larger piece not obtained", .input = Input::FromPipe, .change = longer,
         .failAllocation = 3, .lastLine = "Runtime error 203 at 0003:0017.", .exitStatus = 203,
         .after = After::Unchanged},
        {.way = "memory for the pixels not obtained", .failAllocation = 3,
         .lastLine = "Runtime error 203 at 0003:0015.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the palette not obtained", .failAllocation = 4,
         .lastLine = "Runtime error 203 at 0003:0016.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "memory for the output path not obtained", .failAllocation = 5,
         .lastLine = "Runtime error 203 at 0003:0006.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "input missing", .input = Input::Missing, .lastLine = "Error: File not found", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "input a directory", .input = Input::Directory, .lastLine = "Error: File not found",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "the not-found line fails", .input = Input::Missing, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0003:000F.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "a read fails", .input = Input::Unreadable, .lastLine = "Runtime error 005 at 0003:0002.",
         .exitStatus = 5, .after = After::Unchanged},
        {.way = "the input's close fails", .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0003:0003.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "memory for a PNG's piece not obtained", .change = aPng, .failAllocation = 2,
         .lastLine = "Runtime error 203 at 0003:001D.", .exitStatus = 203, .after = After::Unchanged},
        {.way = "a PNG's first read fails", .change = aPng, .fault = "read:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0003:0002.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "a PNG's piece's read fails", .change = aPng, .fault = "read:error=EIO:when=2",
         .lastLine = "Runtime error 005 at 0003:0002.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "a PNG's close fails", .change = aPng, .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0003:0003.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "a PNG's screen", .change = aPng, .lastLine = "title.bmp -> title.256", .exitStatus = 0,
         .after = After::Irrelevant},
        {.way = "an unknown file's seek back to its start fails", .change = notAPicture,
         .fault = "lseek:error=EIO:when=1", .lastLine = "Runtime error 005 at 0003:001C.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "a bitmap's seek to its first piece fails", .fault = "lseek:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0003:0002.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "too large a file", .input = Input::Huge, .lastLine = "Error: Picture too large", .exitStatus = 1,
         .after = After::Unchanged},
        {.way = "too large a file's close fails", .input = Input::Huge, .fault = "close:error=EIO:when=1",
         .lastLine = "Runtime error 005 at 0003:0018.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "the too-large line fails", .input = Input::Huge, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0003:0010.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "not a picture", .change = notAPicture, .lastLine = "Error: Not a PNG, JPEG, GIF or BMP picture",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "the picture's line fails", .change = notAPicture, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0003:0011.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "output a directory", .output = Output::Directory, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output read-only", .output = Output::ReadOnly, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Unchanged},
        {.way = "output the input itself", .output = Output::SameAsInput,
         .lastLine = "Error: Could not write file", .exitStatus = 1, .after = After::Irrelevant},
        {.way = "the refused create's line fails", .output = Output::ReadOnly, .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0003:0013.", .exitStatus = 5,
         .after = After::Unchanged},
        {.way = "pixels cut by the file-size limit", .fileSizeLimit = 1000,
         .lastLine = "Runtime error 027 at 0003:0007.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "palette cut by the file-size limit", .fileSizeLimit = 64100,
         .lastLine = "Runtime error 027 at 0003:0008.", .exitStatus = 27, .after = After::Unchanged},
        {.way = "output on a full disk", .output = Output::FullDisk,
         .lastLine = "Runtime error 028 at 0003:0007.", .exitStatus = 28, .after = After::Irrelevant},
        {.way = "the output's close fails", .fault = "close:error=EIO:when=1", .faultOn = FaultOn::NewFile,
         .lastLine = "Runtime error 005 at 0003:0009.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "putting the output in place fails", .fault = "/^rename:error=EIO:when=1", .faultOn = FaultOn::AnyFile,
         .lastLine = "Runtime error 005 at 0003:000A.", .exitStatus = 5, .after = After::Unchanged},
        {.way = "interrupted while the output is written", .fault = "write:signal=SIGINT:when=1",
         .faultOn = FaultOn::NewFile, .lastLine = "", .exitStatus = 255, .after = After::Unchanged},
        {.way = "output a link to nothing", .output = Output::DanglingLink, .lastLine = "Error: Could not write file",
         .exitStatus = 1, .after = After::Irrelevant},
        {.way = "output a link to a file", .output = Output::LinkToFile, .lastLine = "title.bmp -> title.256",
         .exitStatus = 0, .after = After::Converted},
        {.way = "the completion line's write fails", .fault = "write:error=EIO:when=1",
         .faultOn = FaultOn::StandardOutput, .lastLine = "Runtime error 005 at 0003:000B.", .exitStatus = 5,
         .after = After::Converted},
        {.way = "completion line on a full disk", .standardOutput = StandardOutput::DevFull, .lastLine = "",
         .exitStatus = 28, .after = After::Converted},
        {.way = "completion line into a closed pipe", .standardOutput = StandardOutput::ClosedPipe,
         .lastLine = "", .exitStatus = 32, .after = After::Converted},
        {.way = "read from a pipe", .input = Input::FromPipe, .lastLine = "title.bmp -> title.256", .exitStatus = 0,
         .after = After::Converted},
        {.way = "read from a pipe, in growing pieces", .input = Input::FromPipe, .change = longer,
         .lastLine = "title.bmp -> title.256", .exitStatus = 0, .after = After::Converted},
        {.way = "success", .lastLine = "title.bmp -> title.256", .exitStatus = 0, .after = After::Converted},
    };
    // Several rows fail the first write to standard output. Each error line is checked at a place
    // of its own, so the same fault is reported as 0003:0001 for an option, 0003:000F for a
    // missing file and 0003:0013 for a refused create. When the completion line fails the output
    // is already in place, so those rows expect it converted.
    for (const Row& row : rows) RunRow(Pixfit(), row);
}

// Every signal whose default action ends a process, arriving while the new
// file is written: the new file is removed, the old output stays whole,
// and the run ends as the signal ends any process (the shell's 128 + N).
// One ignored when the run starts stays ignored, and the run goes on.
struct EndingSignal {
    // Goes into strace's fault as it stands, so a real-time signal is written as digits.
    const char* name;
    // Compared with the signal that ended the run, and also given as the one to ignore. These are
    // Linux's numbers on x86 and ARM; some other processors number a few of them differently.
    int number;
};
// The real-time signals by number: strace counts them from the kernel's first,
// two below the C library's SIGRTMIN.
constexpr EndingSignal kEndingSignals[] = {
    {"SIGHUP", 1},    {"SIGQUIT", 3},  {"SIGILL", 4},    {"SIGTRAP", 5},   {"SIGABRT", 6},   {"SIGBUS", 7},
    {"SIGFPE", 8},    {"SIGUSR1", 10}, {"SIGSEGV", 11},  {"SIGUSR2", 12},  {"SIGALRM", 14},  {"SIGTERM", 15},
    {"SIGSTKFLT", 16}, {"SIGXCPU", 24}, {"SIGVTALRM", 26}, {"SIGPROF", 27}, {"SIGIO", 29},    {"SIGPWR", 30},
    {"SIGSYS", 31},   {"34", 34},       {"40", 40},      {"64", 64},
};

// SIGINT isn't in the table, since a run it interrupts ends with exit status 255, as the matrices
// above expect, and not by the signal. SIGPIPE and SIGXFSZ aren't either: a closed pipe and the
// file-size limit are expected to end a run with 32 and 27, the numbers of the errors the write
// gives.
TEST(FaultMatrix, EveryEndingSignalRemovesTheNewFile) {
    SKIP_UNDER_WINE();
    // The programs are tested apart, since each writes its output in pieces of its own; the first
    // write to the new file is one that all of them make.
    for (const Program* program : {&Pixdump(), &Pixmake(), &Pixfit()}) {
        SCOPED_TRACE(program->name);
        for (const EndingSignal& ending : kEndingSignals) {
            // For SIGHUP this gives "write:signal=SIGHUP:when=1". Counting just the new file's
            // writes makes the signal arrive once that file exists and before it takes the
            // output's place, which is when there is something to clean up.
            const std::string fault = std::string("write:signal=") + ending.name + ":when=1";
            // An exit status of -1 together with the signal's number means that the process was
            // killed by it. A program that cleaned up and then called exit(128 + N) would fail
            // this row, although a shell would show the same status.
            const Row ended = {.way = ending.name, .fault = fault, .faultOn = FaultOn::NewFile, .lastLine = "",
                               .exitStatus = -1, .after = After::Unchanged, .signal = ending.number};
            RunRow(*program, ended);
            // The same signal at the same write, but ignored from the start. The program must not
            // put its own handler over that, or the run would end here; instead the whole
            // conversion and its completion line are expected, such as "title.bmp -> title.256"
            // for pixmake.
            const Row ignored = {.way = "ignored at the start", .fault = fault, .faultOn = FaultOn::NewFile,
                                 .lastLine = "title" + program->inputExtension + " -> title" +
                                             program->outputExtension,
                                 .exitStatus = 0, .after = After::Converted, .ignoredSignal = ending.number};
            // A sanitizer's build would put its own handler in place of a
            // SIGSEGV, SIGBUS or SIGFPE the run was handed ignored.
            setenv("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0", 1);
            RunRow(*program, ignored);
            // Taken away again so that the next signal's first run, which has to be ended by it,
            // is made without this setting.
            unsetenv("ASAN_OPTIONS");
        }
    }
}

// Every allocation of a run of `picture` that `variable` counts made to
// fail in turn, on `threads` threads: each run either ends with the fatal
// report's 203 and leaves nothing behind, or, where the code does without
// the memory, converts as a run without a failure does.
void FailEveryAllocation(const TempDir& dir, const char* picture, const char* variable, int threads) {
    // The ASSERTs below leave this function and not the test that called it, so after a failure
    // the caller's remaining pictures and variables are still tried.
    RunOptions options;
    options.directory = dir.path();
    // A run of the ordinary program gives the bytes that a run with a failed request must match if
    // it succeeds. The file also stays in the directory and is one of the entries counted below.
    ASSERT_EQ(RunProgram(Pixfit().path, {"-o", "good.256", picture}, options).exitStatus, 0);
    const Bytes converted = ReadFile(dir / "good.256");
    int failed = 0;
    // The number of requests isn't known beforehand, so the loop stops after five successes in a
    // row. One success isn't enough, as it may be a request the code does without. If a run makes
    // 40 requests and can spare the 12th, then 12 succeeds, 13 fails and sets the count back to 0,
    // and 41 to 45 succeed and end the loop. The bound of 5000 stops it should the successes never
    // come.
    for (int request = 1, succeeded = 0; succeeded < 5 && request < 5000; ++request) {
        SCOPED_TRACE(std::string(picture) + ", " + variable + "=" + std::to_string(request));
        RunOptions failing = options;
        // For the seventh request on one thread this gives "PIX_FAIL_MALLOC=7" and
        // "PIX_THREADS=1". It is set on a copy, so no request number is carried over from one run
        // to the next.
        failing.environment = {std::string(variable) + "=" + std::to_string(request),
                               "PIX_THREADS=" + std::to_string(threads)};
        const RunResult run = RunProgram(Pixfit().failingMemoryPath, {"-o", "out.256", picture}, failing);
        if (run.exitStatus == 0) {
            ++succeeded;
            // Status 0 alone would also be had by a run that lost part of the picture for want of
            // memory, so the whole screen is compared.
            ASSERT_EQ(ReadFile(dir / "out.256"), converted);
            // Removed so that the next failing run, which must leave no out.256, isn't blamed for
            // this one.
            std::filesystem::remove(dir / "out.256");
            continue;
        }
        // The successes have to be consecutive, so a failure starts their count again.
        succeeded = 0;
        ++failed;
        ASSERT_EQ(run.exitStatus, 203) << run.output;
        // The report, and no line before it.
        ASSERT_EQ(run.output.rfind("Runtime error 203 at ", 0), 0u) << run.output;
        // The first newline must be the last character, so the report is the one line printed. For
        // empty output both sides would be npos and agree, but the check of how the output begins
        // has already refused that.
        ASSERT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        // Each successful run's output was removed, so a file here could only come from this
        // failed run.
        ASSERT_FALSE(std::filesystem::exists(dir / "out.256"));
        // The five are picture.ppm, the PNG, JPEG and GIF made from it, and good.256. A sixth
        // would be the new file under its temporary name, which the check of out.256 can't see. A
        // file added to WritePictures changes this number.
        ASSERT_EQ(dir.Entries().size(), 5u) << "a new file was left behind";
    }
    // Guards against a test that tests nothing: if the variable had no effect, the first five runs
    // would all succeed and the loop would end without a complaint.
    EXPECT_GT(failed, 0) << picture << ": no allocation failed";
}

void WritePictures(const TempDir& dir) {
    // The binary PPM header: the kind, 64 by 40 pixels, and 255 as the largest value. After its 13
    // bytes come 64 * 40 * 3 = 7680 bytes of pixels, with nothing between them.
    std::string ppm = "P6\n64 40\n255\n";
    // The three channels change at different rates, so the picture has many colours to choose a
    // palette from. Red wraps round at 256, green climbs from 0 to 2559 / 10 = 255 over the whole
    // picture, and blue runs from 0 to 252 along each row. Pixel 65, for example, has red 455 -
    // 256 = 199, green 6 and blue 4.
    for (int i = 0; i < 64 * 40; ++i) ppm += {static_cast<char>(i * 7), static_cast<char>(i / 10), static_cast<char>(i % 64 * 4)};
    WriteFile(dir / "picture.ppm", Bytes(ppm.begin(), ppm.end()));
    RunOptions options;
    options.directory = dir.path();
    // Each kind is made from the same pixels, and its extension is all that tells the converter
    // which one to write. They go through different decoders and so make different memory
    // requests.
    for (const char* picture : {"picture.png", "picture.jpg", "picture.gif"})
        ASSERT_EQ(RunProgramHere(CONVERT_PROGRAM, {"picture.ppm", picture}, options).exitStatus, 0);
}

// Every allocation of a run made to fail in turn, the C++ library's (a
// failing operator new) and every malloc of the decoders and their
// libraries, on one thread, where the requests come in one order. Never
// an abort, never a message that blames the picture.
TEST(FaultMatrix, EveryAllocationThatFailsEndsWith203) {
    SKIP_UNDER_WINE();
    TempDir dir;
    WritePictures(dir);
    // Six passes, three pictures by two ways of failing. With one thread a request number means
    // the same request from run to run, so counting upwards reaches them one after another.
    for (const char* picture : {"picture.png", "picture.jpg", "picture.gif"})
        for (const char* variable : {"PIX_FAIL_LIBRARY_ALLOCATION", "PIX_FAIL_MALLOC"})
            FailEveryAllocation(dir, picture, variable, 1);
}

// The same with worker threads, whose searches ask for memory of their
// own (and whose requests take their numbers in the order they come).
TEST(FaultMatrix, EveryAllocationThatFailsOnThreadsEndsWith203) {
    SKIP_UNDER_WINE();
    TempDir dir;
    WritePictures(dir);
    // With three threads a number may fall on a different request in each run, so the checks don't
    // depend on which one failed: the run must still end with 203 and nothing left, or with the
    // same screen as without threads' failures. That also requires the screen not to depend on how
    // the work was shared out.
    FailEveryAllocation(dir, "picture.png", "PIX_FAIL_LIBRARY_ALLOCATION", 3);
}

}  // namespace
}  // namespace pix::test
