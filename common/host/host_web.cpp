// The host layer in a web page: the program is WebAssembly, and the page is
// its system. Files are byte arrays the page holds (the file dropped on it,
// and those the program creates, which the page offers for download);
// standard output is text the page shows; the end of the process returns to
// the page. The page's side of each call is in web/pixtools.js.
#include <cstdlib>

#include "host.h"

namespace pix::host {
namespace {

// The page's functions, imported by the WebAssembly module. A file is a
// number the page gives out, one per name; a failure is a negative error
// number.
#define PAGE_FUNCTION(name) __attribute__((import_module("pixweb"), import_name(#name)))
extern "C" {
PAGE_FUNCTION(open) int page_open(const char* name, std::size_t length);
PAGE_FUNCTION(open_for_writing) int page_open_for_writing(const char* name, std::size_t length);
// A file's size as a double, which holds any size a file has exactly
// (below 2^53 bytes), as the page's File objects tell it.
PAGE_FUNCTION(size) double page_size(int file);
PAGE_FUNCTION(truncate) void page_truncate(int file);
// A read's count of bytes, or a negative error number where the browser
// can't read the file (changed or removed since it was chosen).
PAGE_FUNCTION(read) int page_read(int file, double offset, void* into, std::size_t count);
PAGE_FUNCTION(write) int page_write(int file, std::uint32_t offset, const void* from, std::size_t count);
PAGE_FUNCTION(output) void page_output(const char* text, std::size_t length);
}

std::size_t Length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

int Number(const File& file) { return static_cast<int>(file.handle); }

// The page's file numbers, made identities: equal for one name.
FileId IdentityOf(int number) { return {1, static_cast<std::uint64_t>(number) + 1}; }

}  // namespace

void Start() {}

void TakeArguments(int&, char**&) {}

Status OpenForReading(const char* path, File& file) {
    const int number = page_open(path, Length(path));
    if (number < 0) return -number;
    file = File{};
    file.handle = number;
    file.id = IdentityOf(number);
    file.size = static_cast<std::uint64_t>(page_size(number));
    file.sizeKnown = file.size > 0;
    return kOk;
}

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    // As on the other hosts: opened first, emptied only once it is known
    // not to be the input.
    const int number = page_open_for_writing(path, Length(path));
    if (number < 0) return -number;
    if (IdentityOf(number) == keep) return kExists;
    page_truncate(number);
    file = File{};
    file.handle = number;
    return kOk;
}

Status IdentifyFile(const char* path, FileId& id) {
    const int number = page_open(path, Length(path));
    if (number < 0) return -number;
    id = IdentityOf(number);
    return kOk;
}

// Standard output is the page's text, no file.
Status IdentifyStandardOutput(FileId&) { return kBadDescriptor; }

// The page's files are whole byte arrays that it offers only once the
// program has ended, so an output is written where it stands.
Status PutInPlace(File&, bool& writeAgain) {
    writeAgain = false;
    return kOk;
}

Status Read(File& file, void* buffer, std::size_t count) {
    const int got = page_read(Number(file), static_cast<double>(file.position), buffer, count);
    if (got < 0) return -got;
    file.position += static_cast<std::uint64_t>(got);
    // What the file doesn't supply is 0, as on the other hosts.
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (auto i = static_cast<std::size_t>(got); i < count; ++i) bytes[i] = 0;
    return kOk;
}

Status Write(File& file, const void* data, std::size_t count) {
    const int failure = page_write(Number(file), static_cast<std::uint32_t>(file.position), data, count);
    if (failure < 0) return -failure;
    file.position += count;
    return kOk;
}

Status Seek(File& file, std::uint64_t offset) {
    file.position = offset;
    return kOk;
}

Status QuerySize(const File& file, std::uint64_t& size) {
    size = file.size;
    return kOk;
}

Status Close(File& file) {
    file.handle = -1;
    return kOk;
}

// The page gives its programs files only: no stream takes a file's place.
Status OpenStandardInput(File&) { return kNoSuchFile; }
Status OpenStandardOutput(File&) { return kBadDescriptor; }

// Every line is the page's to show, whichever stream it is for.
Status WriteText(Stream, std::string_view text) {
    page_output(text.data(), text.size());
    return kOk;
}

bool IsTerminal(Stream) { return false; }

// WebAssembly here has no threads: every part on the one, in order.
std::size_t WorkThreads() { return 1; }
void UseWorkThreads(std::size_t) {}
void StartWorkThreads() {}
void PrepareMemory(std::size_t) {}
void RunParts(std::size_t parts, PartOfWork work, void* context) {
    for (std::size_t part = 0; part < parts; ++part) work(context, part, 0);
}

bool StartInBackground(std::size_t, PartOfWork, void*) { return false; }

void EndProcess(int status) { std::_Exit(status); }

}  // namespace pix::host
