// The host layer on Windows, on the Win32 API itself: bytes move unchanged
// (no text mode anywhere), and the system's error codes become the C run
// time's error numbers, so that a failure reads as it does on other hosts.
//
// The rest of the code works on 8-bit text, as on every host. Here that
// text is UTF-8: the command line is taken in UTF-16 and handed on in
// UTF-8, and a path turns back into UTF-16 at each system call, so that
// every name a user has works, in any script and of any length.
#include "host_windows.h"

#include <array>
#include <cstring>

#include "host_threads.h"
#include "utf8.h"

namespace pix::host {
namespace {

HANDLE Handle(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

}  // namespace

// The C run time's numbers for the failures a conversion can meet; a
// failure of the disk device itself is 150 plus its device error, as on
// DOS (150: write-protected, 152: drive not ready).
constexpr Status kDeviceFailure = 150;

Status FromSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return kNoSuchFile;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        // ReplaceFileW's, where the old output couldn't be moved aside or
        // the new file into its place.
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
            return kAccessDenied;
        case ERROR_INVALID_HANDLE:
            return kBadDescriptor;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return kExists;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_SEEK_ON_DEVICE:
            return kNotSeekable;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return EIO;
        case ERROR_WRITE_PROTECT:
            return kDeviceFailure;
        case ERROR_NOT_READY:
            return kDeviceFailure + 2;
        default:
            return kNoErrorNumber;
    }
}

Status LastError() { return FromSystemError(GetLastError()); }

namespace {

constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr std::wstring_view kNetworkPrefix = L"\\\\?\\UNC";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

// A path in UTF-16 for the system, and room to make it absolute.
std::array<wchar_t, kLongestPath> givenPath;
std::array<wchar_t, kLongestPath + 8> fullPath;

// Writes UTF-8 text to the console as UTF-16, so that every name shows
// right whatever the console's code page; a piece at a time, each ending on
// a whole character.
Status WriteConsoleText(HANDLE console, std::string_view text) {
    std::array<wchar_t, 512> wide;
    while (!text.empty()) {
        std::size_t piece = text.size() < wide.size() ? text.size() : wide.size();
        while (piece < text.size() && piece > 0 && IsUtf8Continuation(static_cast<unsigned char>(text[piece])))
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

}  // namespace

bool LongForm(std::wstring_view full, wchar_t* to, std::size_t room) {
    const bool network = full.starts_with(L"\\\\");  // \\server\share\...
    const std::wstring_view prefix = network ? kNetworkPrefix : kLongPathPrefix;
    if (network) full.remove_prefix(1);  // \\?\UNC\server\share: one backslash of two kept
    if (prefix.size() + full.size() >= room) return false;
    prefix.copy(to, prefix.size());
    full.copy(to + prefix.size(), full.size());
    to[prefix.size() + full.size()] = L'\0';
    return true;
}

// One that is longer than MAX_PATH once made absolute goes through the
// \\?\ form, which has no such limit but takes the path as it is, so it
// is made absolute first (which also turns slashes into backslashes). A
// \\?\ path, and a device's \\.\ path, pass as given.
const wchar_t* SystemPath(const char* path) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, givenPath.data(), kLongestPath);
    if (length == 0) return nullptr;
    const std::wstring_view given(givenPath.data(), static_cast<std::size_t>(length - 1));
    if (given.starts_with(kLongPathPrefix) || given.starts_with(kDevicePrefix)) return givenPath.data();
    const DWORD fullLength = GetFullPathNameW(givenPath.data(), kLongestPath, fullPath.data(), nullptr);
    if (fullLength == 0 || fullLength >= kLongestPath || fullLength < MAX_PATH) return givenPath.data();
    if (!LongForm({fullPath.data(), fullLength}, givenPath.data(), givenPath.size())) return nullptr;
    return givenPath.data();
}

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

bool WaitForAHandle(DWORD error, const wchar_t* path, std::size_t& waits) {
    if (waits >= kWaitsForAHandle.size()) return false;
    if (error == ERROR_ACCESS_DENIED) {
        // A read-only file or a directory is refused for good; a file
        // being deleted, which a handle keeps, answers as one refused.
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_ACCESS_DENIED) return false;
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
            return false;
    } else if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
        return false;
    }
    Sleep(kWaitsForAHandle[waits++]);
    return true;
}

HANDLE OpenFile(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition, SECURITY_ATTRIBUTES* security) {
    for (std::size_t waits = 0;;) {
        const HANDLE handle = CreateFileW(path, access, sharing, security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        if (!WaitForAHandle(error, path, waits)) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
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

void Start() {
    // Broken pipes already come back as write errors here.
    SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE);
}

namespace {

// A handle open for reading, taken into `file`. A pipe or a console has no
// identity, and no size but its bytes; nor has a file that reports size 0.
void TakeForReading(HANDLE handle, const Identity& identity, File& file) {
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.id = identity.id;
    file.size = identity.size;
    file.sizeKnown = identity.size > 0;
}

}  // namespace

Status OpenForReading(const char* path, File& file) {
    if (NamesADevice(path)) return kNoSuchFile;  // no file of that name can be read
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return kNoSuchFile;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory doesn't open at all.
    const HANDLE handle =
        OpenFile(systemPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    // A file on disk or a pipe; whatever else the system opened (a console,
    // a serial port, a printer) is no file, though its name didn't say so.
    const DWORD type = GetFileType(handle);
    Identity identity;
    if (type != FILE_TYPE_PIPE && (type != FILE_TYPE_DISK || !Identify(handle, identity))) {
        CloseHandle(handle);
        return kNoSuchFile;
    }
    TakeForReading(handle, identity, file);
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
    if (GetFileType(Handle(file)) != FILE_TYPE_DISK) return kNotSeekable;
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
    // A new file that is to take an old output's place reaches the disk
    // before it does.
    Status flushed = kOk;
    if (ReplacesAnOutput(file) && !FlushFileBuffers(handle)) flushed = LastError();
    if (file.replacing) NewFileClosed();
    if (!CloseHandle(handle) && flushed == kOk) flushed = LastError();
    return flushed;
}

namespace {

HANDLE StandardHandle(Stream stream) {
    return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// A handle of a standard stream's own, so that its close leaves the
// stream open; null where the parent gave the stream none.
HANDLE DuplicateStandard(DWORD which) {
    const HANDLE standard = GetStdHandle(which);
    HANDLE own = nullptr;
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) return nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, standard, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
    return own;
}

}  // namespace

Status OpenStandardInput(File& file) {
    const HANDLE handle = DuplicateStandard(STD_INPUT_HANDLE);
    if (handle == nullptr) return kBadDescriptor;
    // Whatever the parent gave: a file on disk, a pipe or a console.
    Identity identity;
    if (GetFileType(handle) != FILE_TYPE_DISK || !Identify(handle, identity)) identity = Identity{};
    TakeForReading(handle, identity, file);
    return kOk;
}

Status OpenStandardOutput(File& file) {
    const HANDLE handle = DuplicateStandard(STD_OUTPUT_HANDLE);
    if (handle == nullptr) return kBadDescriptor;
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return kOk;
}

Status IdentifyStandardOutput(FileId& id) {
    const HANDLE handle = StandardHandle(Stream::Output);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kBadDescriptor;
    Identity identity;
    if (GetFileType(handle) != FILE_TYPE_DISK || !Identify(handle, identity)) return kNoSuchFile;
    id = identity.id;
    return kOk;
}

Status WriteText(Stream stream, std::string_view text) {
    const HANDLE handle = StandardHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kBadDescriptor;
    // A console shows UTF-16; a file or a pipe takes the UTF-8 bytes.
    DWORD mode;
    if (GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, text);
    return WriteAll(handle, text.data(), text.size());
}

bool IsTerminal(Stream stream) {
    DWORD mode;
    return GetConsoleMode(StandardHandle(stream), &mode) != 0;
}

namespace {

// A console window of the run's own (Explorer's, for a file dropped on the
// program) closes as the run ends: it waits for a key first, one pressed
// after the line that asks for it.
void WaitForAKeyInAWindowOfItsOwn() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD processes[2];
    ConsoleFacts console;
    console.processes = GetConsoleProcessList(processes, 2);
    console.inputIsConsole = GetConsoleMode(input, &mode) != 0;
    console.outputIsConsole = GetConsoleMode(output, &mode) != 0;
    console.underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!KeepsWindowOpen(console)) return;
    if (WriteConsoleText(output, "Press a key to close this window.\r\n") != kOk) return;
    FlushConsoleInputBuffer(input);
    INPUT_RECORD event;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &event, 1, &read) && read == 1)
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) return;
}

}  // namespace

void EndProcess(int status) {
    RemoveNewFile();
    WaitForAKeyInAWindowOfItsOwn();
    AwaitThreadStarts();
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace pix::host
