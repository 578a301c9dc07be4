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
#include <shellapi.h>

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

BOOL WINAPI EndOnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    ExitProcess(255);
}

bool Identify(HANDLE handle, FileId& id, std::uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return true;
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
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;  // the C run time's, in the ANSI code page
    std::size_t bytes = static_cast<std::size_t>(count + 1) * sizeof(char*);
    for (int i = 0; i < count; ++i)
        bytes += static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
    // Kept for the whole run.
    auto** utf8 = static_cast<char**>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (utf8 != nullptr) {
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
    LocalFree(wide);
}

Status OpenForReading(const char* path, File& file) {
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return 2;  // ENOENT
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory doesn't open at all.
    const HANDLE handle = CreateFileW(systemPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    // A pipe or a device has no file identity, and no size but its bytes;
    // it can't be the output either.
    file.sizeKnown = GetFileType(handle) == FILE_TYPE_DISK && Identify(handle, file.id, file.size);
    if (!file.sizeKnown) {
        file.id = FileId{};
        file.size = 0;
    }
    return kOk;
}

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return 2;  // ENOENT
    // Opened, not created anew: CREATE_ALWAYS refuses an existing hidden or
    // system file, where OPEN_ALWAYS keeps its attributes. The file is
    // emptied only once it is known not to be the input, in whatever case
    // or spelling the path names it, so that a refusal never touches it.
    const HANDLE handle = CreateFileW(systemPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    FileId id;
    std::uint64_t size = 0;
    Status refusal = kOk;
    // A pipe or a device has no file identity and nothing to empty; nor can
    // it be the input, which then had no identity either.
    if (GetFileType(handle) == FILE_TYPE_DISK && Identify(handle, id, size)) {
        if (keep != FileId{} && id == keep) {
            refusal = 17;  // EEXIST
        } else if (size > 0 && !SetEndOfFile(handle)) {
            refusal = LastError();
        }
    }
    if (refusal != kOk) {
        CloseHandle(handle);
        return refusal;
    }
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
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

void EndProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace pix::host
