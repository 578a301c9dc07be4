// The frame's one way of reading an input whole up to a limit, which
// pixfit's pictures and palette files and pixmake's streams take: a file
// of known size in one request or not at all, a stream in growing pieces
// up to one byte past the limit and never further.
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "frame.h"

namespace pix::test {
namespace {

constexpr frame::ReadPlaces kPlaces = {{9, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}};

Bytes Numbered(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// `size` bytes read back through the frame, as a file or through a FIFO,
// with `limit`: the bytes, or none for one too large, and how many bytes
// were taken from the input.
struct Read {
    bool tooLarge;
    Bytes bytes;
    std::uint64_t taken;
};

Read ReadBack(const Bytes& content, std::uint64_t limit, bool stream) {
    TempDir dir;
    const std::string path = (dir / "input").string();
    std::thread writer;
    if (stream) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer = std::thread([&] {
            const int fifo = open(path.c_str(), O_WRONLY);
            // The reader may stop before the end: a write then fails, as a pipe's does.
            for (std::size_t at = 0; at < content.size();) {
                const ssize_t wrote = write(fifo, content.data() + at, content.size() - at);
                if (wrote <= 0) break;
                at += static_cast<std::size_t>(wrote);
            }
            close(fifo);
        });
    } else {
        WriteFile(path, content);
    }
    host::File file;
    EXPECT_EQ(host::OpenForReading(path.c_str(), file), host::kOk);
    EXPECT_EQ(file.sizeKnown, !stream && !content.empty());  // an empty file tells no size
    const frame::WholeInput whole = frame::ReadWhole(file, limit, kPlaces);
    if (writer.joinable()) writer.join();
    Read read = {whole.tooLarge, Bytes(whole.bytes, whole.bytes + whole.size), file.position};
    if (whole.bytes != nullptr) frame::Release(whole.bytes);
    EXPECT_EQ(whole.tooLarge, whole.bytes == nullptr);
    return read;
}

TEST(ReadWhole, TakesAnInputUpToItsLimitAndNoByteMore) {
    signal(SIGPIPE, SIG_IGN);  // the writer of a FIFO left before its end
    struct Case {
        std::size_t size;
        std::uint64_t limit;
    };
    // Streams beyond the first piece (1 MiB) grow; one of exactly the
    // limit is taken, one byte more is too large, and of one far larger
    // no byte past that one is read.
    const Case cases[] = {{1, 1},           {66000, 66000},     {66001, 66000},           {70000, 66000},
                          {5000000, 5000000}, {5000001, 5000000}, {5000100, 5000000},     {3 << 20, 1 << 22},
                          {(1 << 20) + 1, 1 << 20}, {(1 << 20) + 100, 1 << 20}, {0, 10}};
    for (const bool stream : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit) +
                         (stream ? ", a stream" : ", a file"));
            const Bytes content = Numbered(c.size);
            const Read read = ReadBack(content, c.limit, stream);
            EXPECT_EQ(read.tooLarge, c.size > c.limit);
            EXPECT_EQ(read.bytes, c.size > c.limit ? Bytes{} : content);
            // A file too large is never read; a stream only to the byte that tells it so.
            const std::uint64_t taken = c.size <= c.limit ? c.size : stream ? c.limit + 1 : 0;
            EXPECT_EQ(read.taken, taken);
        }
}

}  // namespace
}  // namespace pix::test
