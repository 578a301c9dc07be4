// Writing an output on Windows: a new file beside it that ReplaceFileW
// puts in its place (which keeps the old one's security and attributes),
// or the output itself, emptied, where output_way.h says so.
#include <array>

#include "host_windows.h"
#include "output_way.h"

namespace pix::host {
namespace {

// The new file an output is being written to, until it is in place: its
// path, and the handle it is written through until its close. Opened with
// the right to delete it and shared for deletion, so that the console
// handler's thread can remove it while the main thread writes, and so that
// no other program can hold it open without letting it go.
struct NewFile {
    std::array<wchar_t, kLongestPath + 32> path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    volatile LONG pending = 0;
} newFile;

// The output the new file is to take the place of, as an absolute path in
// the \\?\ form, and whether an old one stands there, with its attributes.
struct Replaced {
    std::array<wchar_t, kLongestPath + 8> path;
    bool existed = false;
    DWORD attributes = 0;
} replaced;

// A path in the \\.\ form, which names a device (a named pipe among them):
// taken as it is given.
bool IsDevicePath(const wchar_t* path) { return std::wstring_view(path).starts_with(L"\\\\.\\"); }

// `path` made absolute, in the \\?\ form, into `to`: the form that takes
// any length, for the new file's path and the rename. False where it
// doesn't fit.
template <std::size_t kRoom>
bool AbsoluteLongForm(const wchar_t* path, std::array<wchar_t, kRoom>& to) {
    std::array<wchar_t, kLongestPath> full;
    const DWORD length = GetFullPathNameW(path, kLongestPath, full.data(), nullptr);
    if (length == 0 || length >= kLongestPath) return false;
    const std::wstring_view absolute(full.data(), length);
    if (!absolute.starts_with(L"\\\\?\\") && !IsDevicePath(absolute.data())) return LongForm(absolute, to.data(), kRoom);
    if (length >= kRoom) return false;
    absolute.copy(to.data(), length);
    to[length] = L'\0';
    return true;
}

// The new file goes as soon as it can: at once where nothing holds it;
// through its own handle, while it is open, when the last handle closes;
// and where another program holds it without sharing its deletion (an
// indexer, a scanner), by trying again for a while.
void DeleteNewFile() {
    if (newFile.handle != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        if (SetFileInformationByHandle(newFile.handle, FileDispositionInfo, &disposition, sizeof disposition)) return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (DeleteFileW(newFile.path.data())) return;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return;
        Sleep(20);
    }
}

// The output, opened for writing (without emptying it) where it can be:
// the proof that it may be written. A read-only output, a link that leads
// nowhere, and the input itself by another spelling of its name fail here
// or are found here.
HANDLE OpenExisting(const wchar_t* path) {
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What stands at the output's path, for output_way.h, with the output open
// for writing in `handle` where it is. A symbolic link (or any other
// reparse point) stands for its target: the output's path becomes the
// target's, so that the target is replaced in its own directory and the
// link stays a link.
OutputFacts LookAtOutput(const wchar_t* path, const FileId& keep, HANDLE& handle) {
    OutputFacts facts;
    handle = OpenExisting(path);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        facts.notWritable = FromSystemError(error);
        // Nothing there, or a link to nothing, which has attributes of its
        // own. (A device's path is never asked: the asking would open it.)
        facts.exists = (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ||
                       (!IsDevicePath(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES);
        return facts;
    }
    facts.exists = facts.writable = true;
    const DWORD type = GetFileType(handle);
    Identity identity;
    if (type == FILE_TYPE_PIPE) return facts;  // a named pipe: written in place
    if (type != FILE_TYPE_DISK || !Identify(handle, identity)) {
        facts.writable = false;  // a device, though its name didn't say so
        facts.notWritable = kAccessDenied;
        return facts;
    }
    facts.regular = true;
    facts.links = identity.links;
    facts.isInput = keep != FileId{} && identity.id == keep;
    const DWORD attributes = identity.attributes;
    replaced.attributes = attributes;
    // A link's target, by the handle that followed it.
    std::array<wchar_t, kLongestPath> target;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link) {
        const DWORD length = GetFinalPathNameByHandleW(handle, target.data(), kLongestPath, FILE_NAME_NORMALIZED);
        if (length == 0 || length >= kLongestPath) {
            facts.writable = false;
            facts.notWritable = LastError();
            return facts;
        }
        path = target.data();
    }
    if (!AbsoluteLongForm(path, replaced.path)) {
        facts.writable = false;
        facts.notWritable = kNameTooLong;
    }
    return facts;
}

// The output, open for writing, emptied where it stands.
Status WriteInPlace(HANDLE handle, File& file) {
    if (GetFileType(handle) == FILE_TYPE_DISK && !SetEndOfFile(handle)) {
        const Status failure = LastError();
        CloseHandle(handle);
        return failure;
    }
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    return kOk;
}

// Names the new file ".pix" and twelve letters drawn from the process and
// the clock, in the output's directory: a name no output of the programs'
// own naming has, short enough to fit wherever the output's name does; a
// clash (CREATE_NEW refuses it) only makes a try again.
Status CreateNewFile(HANDLE& handle) {
    const std::wstring_view output(replaced.path.data());
    const std::size_t directory = output.find_last_of(L'\\') + 1;
    if (directory + 17 >= newFile.path.size()) return kNameTooLong;
    output.copy(newFile.path.data(), directory);
    LARGE_INTEGER clock;
    QueryPerformanceCounter(&clock);
    std::uint64_t random = static_cast<std::uint64_t>(clock.QuadPart) ^ GetCurrentProcessId();
    for (int attempt = 0; attempt < 16; ++attempt) {
        random = (random ^ static_cast<std::uint64_t>(attempt)) * 0x9E3779B97F4A7C15u + 1;
        wchar_t* next = newFile.path.data() + directory;
        for (const wchar_t c : {L'.', L'p', L'i', L'x'}) *next++ = c;
        std::uint64_t letters = random;
        for (int i = 0; i < 12; ++i, letters >>= 5) *next++ = L"abcdefghijklmnopqrstuvwxyz234567"[letters & 31];
        *next = L'\0';
        InterlockedExchange(&newFile.pending, 1);
        handle = CreateFileW(newFile.path.data(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            newFile.handle = handle;
            return kOk;
        }
        const DWORD error = GetLastError();
        InterlockedExchange(&newFile.pending, 0);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FromSystemError(error);
    }
    return kExists;
}

// The new file takes the old output's name, or a new output's. Where
// ReplaceFileW gives up after the old output is gone, the new file has
// only to be moved; it is never deleted then, since it is the one copy.
Status Rename() {
    if (replaced.existed) {
        if (ReplaceFileW(replaced.path.data(), newFile.path.data(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr))
            return kOk;
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            InterlockedExchange(&newFile.pending, 0);
        } else if (error != ERROR_FILE_NOT_FOUND) {
            return FromSystemError(error);  // nothing changed: both files as they were
        }
    }
    if (!MoveFileExW(newFile.path.data(), replaced.path.data(), MOVEFILE_REPLACE_EXISTING)) return LastError();
    return kOk;
}

// The old output's hidden and system attributes, which not every
// ReplaceFileW carries over (Wine's doesn't); where it did, setting them
// again changes nothing.
Status KeepAttributes() {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((replaced.attributes & kKept) == 0) return kOk;
    if (!SetFileAttributesW(replaced.path.data(), replaced.attributes & (kKept | FILE_ATTRIBUTE_ARCHIVE)))
        return LastError();
    return kOk;
}

}  // namespace

void RemoveNewFile() {
    if (InterlockedExchange(&newFile.pending, 0) != 0) DeleteNewFile();
}

bool ReplacesAnOutput(const File& file) { return file.replacing && replaced.existed; }

void NewFileClosed() { newFile.handle = INVALID_HANDLE_VALUE; }

BOOL WINAPI EndOnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            RemoveNewFile();
            ExitProcess(255);
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RemoveNewFile();
            ExitProcess(STATUS_CONTROL_C_EXIT);  // as Windows ends a console program on them
        default:
            return FALSE;
    }
}

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    if (NamesADevice(path)) return kAccessDenied;
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return kNoSuchFile;
    HANDLE existing = INVALID_HANDLE_VALUE;
    const OutputFacts facts = LookAtOutput(systemPath, keep, existing);
    const OutputChoice choice = ChooseOutputWay(facts);
    if (choice.way == OutputWay::InPlace) return WriteInPlace(existing, file);
    if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
    if (choice.way == OutputWay::Refuse) return choice.refusal;
    replaced.existed = facts.exists;
    if (!facts.exists) {
        if (!AbsoluteLongForm(systemPath, replaced.path)) return kNameTooLong;
        replaced.attributes = 0;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    const Status created = CreateNewFile(handle);
    if (created != kOk && facts.exists && FallsBackInPlace(created)) {
        handle = OpenExisting(replaced.path.data());
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        return WriteInPlace(handle, file);
    }
    if (created != kOk) return created;
    file = File{};
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.replacing = true;
    return kOk;
}

Status IdentifyFile(const char* path, FileId& id) {
    if (NamesADevice(path)) return kNoSuchFile;
    const wchar_t* systemPath = SystemPath(path);
    if (systemPath == nullptr) return kNoSuchFile;
    // Opened for no access at all, which a file in use by another program allows.
    const HANDLE handle = CreateFileW(systemPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    Identity identity;
    const bool identified = GetFileType(handle) == FILE_TYPE_DISK && Identify(handle, identity);
    CloseHandle(handle);
    if (!identified) return kNoSuchFile;
    id = identity.id;
    return kOk;
}

Status PutInPlace(File& file, bool& writeAgain) {
    writeAgain = false;
    if (!file.replacing) return kOk;
    const Status renamed = Rename();
    if (renamed == kOk) {
        InterlockedExchange(&newFile.pending, 0);
        return KeepAttributes();
    }
    // Refused although the output is writable, a sharing violation among
    // the causes (another program has it open): written in place instead.
    if (!replaced.existed || !FallsBackInPlace(renamed) || newFile.pending == 0) return renamed;
    RemoveNewFile();
    const HANDLE handle = OpenExisting(replaced.path.data());
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    const Status opened = WriteInPlace(handle, file);
    writeAgain = opened == kOk;
    return opened;
}

}  // namespace pix::host
