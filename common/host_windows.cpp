// The host layer on Windows, on the Win32 API itself: bytes move unchanged
// (no text mode anywhere), and the system's error codes become the C run
// time's error numbers, so that a failure reads as it does on other hosts.
#include "host.h"

#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

Status OpenForReading(const char* path, File& file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory doesn't open at all.
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    // A path that leads back to the input, in whatever case or spelling, is
    // refused before the create could empty it.
    const HANDLE existing = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        FileId id;
        std::uint64_t size = 0;
        // An input without an identity (a pipe) is no file the output can be.
        const bool same = Identify(existing, id, size) && keep != FileId{} && id == keep;
        CloseHandle(existing);
        if (same) return 17;  // EEXIST
    }
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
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
    return WriteAll(handle, text.data(), text.size());
}

void EndProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace pix::host
