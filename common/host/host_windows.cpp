// The host layer on Windows, on the Win32 API itself: bytes move unchanged
// (no text mode anywhere), and the system's error codes become the C run
// time's error numbers, so that a failure reads as it does on other hosts.
//
// The rest of the code works on 8-bit text, as on every host. Here that
// text is UTF-8: the command line is taken in UTF-16 and handed on in
// UTF-8, and a path turns back into UTF-16 at each system call, so that
// every name a user has works, in any script and of any length.
#include "host.h"

#include <array>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The C run time's own split of the command line into wide arguments, as
// every C program on Windows has its arguments split.
extern "C" {
struct _startupinfo {
    int newmode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards, _startupinfo* info);
}

namespace pix::host {
namespace {

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The C run time's numbers for the failures a conversion can meet; a
// failure of the disk device itself is 150 plus its device error, as on
// DOS (150: write-protected, 152: drive not ready).
Status FromSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return 2;  // ENOENT
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return 13;  // EACCES
        case ERROR_INVALID_HANDLE:
            return 9;  // EBADF
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return 12;  // ENOMEM
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return 17;  // EEXIST
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
            return 22;  // EINVAL
        case ERROR_FILE_TOO_LARGE:
            return 27;  // EFBIG
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return 28;  // ENOSPC
        case ERROR_SEEK_ON_DEVICE:
            return 29;  // ESPIPE
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return 32;  // EPIPE
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return 5;  // EIO
        case ERROR_WRITE_PROTECT:
            return 150;
        case ERROR_NOT_READY:
            return 152;
        default:
            return kNoErrorNumber;
    }
}

Status LastError() { return FromSystemError(GetLastError()); }

// The longest path the wide file functions take, in UTF-16 units.
constexpr DWORD kLongestPath = 32768;
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

// A path in UTF-16 for the system, and room to make it absolute.
std::array<wchar_t, kLongestPath> givenPath;
std::array<wchar_t, kLongestPath + 8> fullPath;

// The path as the wide file functions take it. One that is longer than
// MAX_PATH once made absolute goes through the \\?\ form, which has no
// such limit but takes the path as it is, so it is made absolute first
// (which also turns slashes into backslashes). A \\?\ path, and a device's
// \\.\ path, pass as given.
// Null when the path doesn't fit even the system's own limit.
const wchar_t* SystemPath(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, givenPath.data(), kLongestPath);
    if (length == 0) return nullptr;
    const std::wstring_view given(givenPath.data(), static_cast<std::size_t>(length - 1));
    if (given.starts_with(kLongPathPrefix) || given.starts_with(kDevicePrefix)) return givenPath.data();

    // Made absolute behind room for the prefix, which is then put before it.
    wchar_t* full = fullPath.data() + 8;
    const DWORD fullLength = GetFullPathNameW(givenPath.data(), kLongestPath, full, nullptr);
    if (fullLength == 0 || fullLength >= kLongestPath || fullLength < MAX_PATH) return givenPath.data();
    const bool network = full[0] == L'\\' && full[1] == L'\\';  // \\server\share\...
    const std::wstring_view prefix = network ? L"\\\\?\\UNC" : kLongPathPrefix;
    wchar_t* start = network ? full + 1 - prefix.size() : full - prefix.size();
    prefix.copy(start, prefix.size());
    return start;
}

// Writes UTF-8 text to the console as UTF-16, so that every name shows
// right whatever the console's code page; a piece at a time, each ending on
// a whole character.
Status WriteConsoleText(HANDLE console, std::string_view text) {
    std::array<wchar_t, 512> wide;
    while (!text.empty()) {
        std::size_t piece = text.size() < wide.size() ? text.size() : wide.size();
        while (piece < text.size() && piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80)
            --piece;
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(piece), wide.data(),
                                              static_cast<int>(wide.size()));
        if (units == 0) return LastError();
        for (int done = 0; done < units;) {
            DWORD written = 0;
            if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(units - done), &written, nullptr))
                return LastError();
            if (written == 0) return kNoErrorNumber;
            done += static_cast<int>(written);
        }
        text.remove_prefix(piece);
    }
    return kOk;
}

// The new file an output is being written to, until it is in place, and
// the output it is to replace: the interrupt and every end of the process
// remove the new file. It is opened to be shared for deletion, so that the
// console handler's thread can remove it while the main thread writes.
std::array<wchar_t, kLongestPath + 32> newFile;
std::array<wchar_t, kLongestPath + 8> outputPath;
bool outputExisted = false;
DWORD outputAttributes = 0;
volatile LONG newFilePending = 0;

void RemoveNewFile() {
    if (InterlockedExchange(&newFilePending, 0) != 0) DeleteFileW(newFile.data());
}

BOOL WINAPI EndOnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    RemoveNewFile();
    ExitProcess(255);
}

struct Identity {
    FileId id;
    std::uint64_t size = 0;
    DWORD links = 0;
    DWORD attributes = 0;
};

bool Identify(HANDLE handle, Identity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.id.volume = info.dwVolumeSerialNumber;
    identity.id.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    identity.links = info.nNumberOfLinks;
    identity.attributes = info.dwFileAttributes;
    return true;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// Whether the path's last part is one of the names Windows gives its
// devices (CON, NUL, AUX, PRN, COM0 to COM9, LPT0 to LPT9, with the
// superscript digits too, CONIN$, CONOUT$), in any case and with any
// extension, trailing spaces or dots: such a path opens the device, in
// every directory, instead of a file.
bool NamesADevice(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/:");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsIgnoringCase(name, device)) return true;
    if (name.size() < 4 || !(EqualsIgnoringCase(name.substr(0, 3), "COM") || EqualsIgnoringCase(name.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = name.substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

Status WriteAll(HANDLE handle, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(handle, next, piece, &written, nullptr)) return LastError();
        if (written == 0) return kNoErrorNumber;
        next += written;
        count -= written;
    }
    return kOk;
}

}  // namespace

void Start() {
    // Broken pipes already come back as write errors here.
    SetConsoleCtrlHandler(EndOnInterrupt, TRUE);
}

void TakeArguments(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    _startupinfo info = {0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &info) != 0 || wide == nullptr) return;
    std::size_t bytes = static_cast<std::size_t>(count + 1) * sizeof(char*);
    for (int i = 0; i < count; ++i)
        bytes += static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
    // Kept for the whole run.
    auto** utf8 = static_cast<char**>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (utf8 == nullptr) return;  // the C run time's, in the ANSI code page
    char* next = reinterpret_cast<char*>(utf8 + count + 1);
    char* const end = reinterpret_cast<char*>(utf8) + bytes;
    for (int i = 0; i < count; ++i) {
        utf8[i] = next;
        next += WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, next, static_cast<int>(end - next), nullptr, nullptr);
    }
    utf8[count] = nullptr;
    argc = count;
    argv = utf8;
}

Status OpenForReading(const char* path, File& file) {
    if (NamesADevice(path)) return 2;  // ENOENT: no file of that name can be read
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return 2;  // ENOENT
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory doesn't open at all.
    const HANDLE handle = CreateFileW(systemPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    // A file on disk or a pipe; whatever else the system opened (a console,
    // a serial port, a printer) is no file, though its name didn't say so.
    const DWORD type = GetFileType(handle);
    Identity identity;
    if (type != FILE_TYPE_PIPE && (type != FILE_TYPE_DISK || !Identify(handle, identity))) {
        CloseHandle(handle);
        return 2;  // ENOENT
    }
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    // A pipe has no identity, and no size but its bytes; nor has a file
    // that reports size 0.
    file.id = identity.id;
    file.size = identity.size;
    file.sizeKnown = identity.size > 0;
    return kOk;
}

namespace {

// Names the new file ".NAME.XXXXXXXXXXXX" beside the output, with twelve
// letters drawn from the process and the clock: a name no output ever
// has, and one that a clash (CREATE_NEW refuses it) only makes a try again.
bool NameNewFile(std::wstring_view output, std::uint64_t random) {
    const std::size_t separator = output.find_last_of(L"\\/:");
    const std::size_t directory = separator == std::wstring_view::npos ? 0 : separator + 1;
    if (output.size() + 16 >= newFile.size() || output.size() >= outputPath.size()) return false;
    output.copy(outputPath.data(), output.size());
    outputPath[output.size()] = L'\0';
    wchar_t* next = newFile.data() + output.copy(newFile.data(), directory);
    *next++ = L'.';
    next += output.substr(directory).copy(next, output.size() - directory);
    *next++ = L'.';
    for (int i = 0; i < 12; ++i, random >>= 5) *next++ = L"abcdefghijklmnopqrstuvwxyz234567"[random & 31];
    *next = L'\0';
    return true;
}

// Both names are made absolute first: ReplaceFileW works out the directory
// from the path it is given, and some versions of it find none in a bare
// name.
Status CreateNewFile(const wchar_t* path, HANDLE& handle) {
    static std::array<wchar_t, kLongestPath + 8> full;
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) return 36;  // ENAMETOOLONG
    const std::wstring_view output(full.data(), length);
    LARGE_INTEGER clock;
    QueryPerformanceCounter(&clock);
    std::uint64_t random = static_cast<std::uint64_t>(clock.QuadPart) ^ GetCurrentProcessId();
    for (int attempt = 0; attempt < 16; ++attempt) {
        random = (random ^ static_cast<std::uint64_t>(attempt)) * 0x9E3779B97F4A7C15u + 1;
        if (!NameNewFile(output, random)) return 36;  // ENAMETOOLONG
        InterlockedExchange(&newFilePending, 1);
        handle = CreateFileW(newFile.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return kOk;
        const DWORD error = GetLastError();
        InterlockedExchange(&newFilePending, 0);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FromSystemError(error);
    }
    return 17;  // EEXIST
}

// An existing output, opened for writing, emptied where it stands.
Status WriteInPlace(HANDLE handle, const Identity& identity, File& file) {
    if (identity.size > 0 && !SetEndOfFile(handle)) {
        const Status failure = LastError();
        CloseHandle(handle);
        return failure;
    }
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return kOk;
}

HANDLE OpenExisting(const wchar_t* path) {
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    if (NamesADevice(path)) return 13;  // EACCES
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return 2;  // ENOENT
    const DWORD attributes = GetFileAttributesW(systemPath);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
    Identity identity;
    if (exists) {
        // Opened for writing, without emptying it, so that a read-only
        // output and the input itself (in whatever case or spelling the
        // path names it) are refused before anything is written. A link
        // that leads nowhere fails here too.
        const HANDLE handle = OpenExisting(systemPath);
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        const DWORD type = GetFileType(handle);
        if (type == FILE_TYPE_PIPE) return WriteInPlace(handle, identity, file);
        Status refusal = kOk;
        if (type != FILE_TYPE_DISK || !Identify(handle, identity)) {
            refusal = 13;  // EACCES: a device
        } else if (keep != FileId{} && identity.id == keep) {
            refusal = 17;  // EEXIST
        }
        if (refusal != kOk) {
            CloseHandle(handle);
            return refusal;
        }
        // A link is written through, and a file with other names keeps them.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || identity.links > 1)
            return WriteInPlace(handle, identity, file);
        CloseHandle(handle);
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Status created = CreateNewFile(systemPath, handle);
    if (created == 13 && exists) {
        // The directory takes no new file, though the output is writable.
        handle = OpenExisting(systemPath);
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        return WriteInPlace(handle, identity, file);
    }
    if (created != kOk) return created;
    outputExisted = exists;
    outputAttributes = exists ? attributes : 0;
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.replacing = true;
    return kOk;
}

Status PutInPlace(const File& file) {
    if (!file.replacing) return kOk;
    // ReplaceFileW keeps the old output's attributes and security; an
    // output that is new, or went meanwhile, is given its name by a move.
    bool placed = false;
    if (outputExisted) {
        placed = ReplaceFileW(outputPath.data(), newFile.data(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr);
        if (!placed && GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
    }
    if (!placed && !MoveFileExW(newFile.data(), outputPath.data(), MOVEFILE_REPLACE_EXISTING)) return LastError();
    InterlockedExchange(&newFilePending, 0);
    // Not every ReplaceFileW carries a hidden or system file's attributes
    // over (Wine's doesn't); where it did, setting them again changes nothing.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((outputAttributes & kKept) != 0 &&
        !SetFileAttributesW(outputPath.data(), outputAttributes & (kKept | FILE_ATTRIBUTE_ARCHIVE)))
        return LastError();
    return kOk;
}

Status Read(File& file, void* buffer, std::size_t count) {
    char* next = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD got = 0;
        if (!ReadFile(Handle(file), next, piece, &got, nullptr)) {
            // The far end of a pipe closing is its end of file.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return LastError();
        }
        if (got == 0) break;
        next += got;
        count -= got;
        file.position += got;
    }
    std::memset(next, 0, count);
    return kOk;
}

Status Write(File& file, const void* data, std::size_t count) {
    const Status status = WriteAll(Handle(file), data, count);
    if (status == kOk) file.position += count;
    return status;
}

Status Seek(File& file, std::uint64_t offset) {
    if (offset == file.position) return kOk;
    // A pipe or a device can't seek, which the system doesn't always say.
    if (GetFileType(Handle(file)) != FILE_TYPE_DISK) return 29;  // ESPIPE
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) return LastError();
    file.position = offset;
    return kOk;
}

Status QuerySize(const File& file, std::uint64_t& size) {
    size = file.size;
    return kOk;
}

Status Close(File& file) {
    const HANDLE handle = Handle(file);
    file.handle = -1;
    if (!CloseHandle(handle)) return LastError();
    return kOk;
}

Status WriteStandardOutput(std::string_view text) {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 9;  // EBADF
    // A console shows UTF-16; a file or a pipe takes the UTF-8 bytes.
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, text);
    return WriteAll(handle, text.data(), text.size());
}

bool StandardOutputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void EndProcess(int status) {
    RemoveNewFile();
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace pix::host
