// Writing an output on Windows: a new file beside it that ReplaceFileW
// puts in its place (which keeps the old one's security and attributes),
// or the output itself, emptied, where output_way.h says so.
#include <algorithm>
#include <array>

#include "host_windows.h"
#include "output_way.h"

namespace pix::host {
namespace {

// The new file an output is being written to, until it is in place: its
// path, and the handle it is written through until its close. Opened with
// the right to delete it and shared for deletion, so that the console
// handler's thread can remove it while the main thread writes, and so that
// no other program can hold it open without letting it go. `backup` is
// the name the old output goes under while ReplaceFileW puts the new file
// in its place, so that where it gives up halfway the old one is found
// and put back; `backupPending` says the replace has begun.
struct NewFile {
    std::array<wchar_t, kLongestPath + 32> path;
    std::array<wchar_t, kLongestPath + 33> backup;
    HANDLE handle = INVALID_HANDLE_VALUE;
    volatile LONG pending = 0;
    volatile LONG backupPending = 0;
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

// The new file goes as soon as it can. While it is open (only as the run
// ends, on the fatal report or a console event), through its own handle,
// marked for deletion and closed, so that it is gone before the process
// is (Wine's server would remove it only after). Otherwise by its name,
// and where another program holds it without sharing its deletion (an
// indexer, a scanner), by trying again for a while.
void DeleteNewFile() {
    if (newFile.handle != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        const bool marked =
            SetFileInformationByHandle(newFile.handle, FileDispositionInfo, &disposition, sizeof disposition);
        CloseHandle(newFile.handle);
        newFile.handle = INVALID_HANDLE_VALUE;
        if (marked) return;
    }
    for (std::size_t waits = 0; !DeleteFileW(newFile.path.data());)
        if (!WaitForAHandle(GetLastError(), newFile.path.data(), waits)) return;
}

// The output, opened for writing (without emptying it) where it can be:
// the proof that it may be written. A read-only output, a link that leads
// nowhere, and the input itself by another spelling of its name fail here
// or are found here.
HANDLE OpenExisting(const wchar_t* path) { return OpenFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING); }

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

// For a new file that is to replace an existing output: a DACL that
// grants the user who runs the program all access and no one else any,
// shielded from the directory's, so that no other program opens the new
// file while it is written; ReplaceFileW then gives it the old output's.
// Null where it can't be made, and the new file has the directory's.
SECURITY_ATTRIBUTES* UserOnly() {
    static struct {
        SECURITY_ATTRIBUTES attributes;
        SECURITY_DESCRIPTOR descriptor;
        alignas(DWORD) std::array<BYTE, sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE> acl;
        alignas(TOKEN_USER) std::array<BYTE, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> user;
    } made;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenUser, made.user.data(), made.user.size(), &size);
    CloseHandle(token);
    if (!known) return nullptr;
    auto* acl = reinterpret_cast<ACL*>(made.acl.data());
    const PSID user = reinterpret_cast<TOKEN_USER*>(made.user.data())->User.Sid;
    if (!InitializeAcl(acl, made.acl.size(), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&made.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&made.descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&made.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return nullptr;
    made.attributes = {sizeof made.attributes, &made.descriptor, FALSE};
    return &made.attributes;
}

// Names the new file ".pix" and twelve letters drawn from the process and
// the clock, in the output's directory, and the old output's backup the
// same with "~": names no output of the programs' own naming has, short
// enough to fit wherever the output's name does; a clash (CREATE_NEW
// refuses it) only makes a try again.
Status CreateNewFile(HANDLE& handle) {
    const std::wstring_view output(replaced.path.data());
    const std::size_t directory = output.find_last_of(L'\\') + 1;
    if (directory + 17 >= newFile.path.size()) return kNameTooLong;
    output.copy(newFile.path.data(), directory);
    SECURITY_ATTRIBUTES* const security = replaced.existed ? UserOnly() : nullptr;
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
        handle = CreateFileW(newFile.path.data(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, security,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            newFile.handle = handle;
            const std::size_t length = static_cast<std::size_t>(next - newFile.path.data());
            std::copy_n(newFile.path.data(), length, newFile.backup.data());
            newFile.backup[length] = L'~';
            newFile.backup[length + 1] = L'\0';
            return kOk;
        }
        const DWORD error = GetLastError();
        InterlockedExchange(&newFile.pending, 0);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FromSystemError(error);
    }
    return kExists;
}

// The old output, out of the way under the backup name, goes once the new
// file is in its place.
void DeleteBackup() {
    for (std::size_t waits = 0; !DeleteFileW(newFile.backup.data());)
        if (!WaitForAHandle(GetLastError(), newFile.backup.data(), waits)) break;
    InterlockedExchange(&newFile.backupPending, 0);
}

// The new file, the one copy of the output, moved to the output's name.
Status MoveIntoPlace(DWORD flags) {
    if (!MoveFileExW(newFile.path.data(), replaced.path.data(), flags)) return LastError();
    InterlockedExchange(&newFile.pending, 0);
    return kOk;
}

// The same where no old output stands in the way, the move being all there
// is to the replace: tried again for a moment where another program's
// handle on the new file (a scanner's, looking at it once it is closed)
// refuses it.
Status MoveNewOutputIntoPlace() {
    for (std::size_t waits = 0;;) {
        const Status moved = MoveIntoPlace(MOVEFILE_REPLACE_EXISTING);
        if (moved == kOk || !WaitForAHandle(GetLastError(), newFile.path.data(), waits)) return moved;
    }
}

// The new file takes the old output's place. ReplaceFileW moves the old
// one to the backup name first; where it gives up after that
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) the old one is put back, or where
// that fails the new one moved in, or where neither can be renamed the old
// one copied back, so that the output's name holds one of the two. Its
// other refusals leave both files as they were; those that
// another program's brief handle may cause are tried again for a moment.
// Where the old output is gone meanwhile, the new file has only to move.
Status Replace() {
    for (std::size_t waits = 0;;) {
        InterlockedExchange(&newFile.backupPending, 1);
        if (ReplaceFileW(replaced.path.data(), newFile.path.data(), newFile.backup.data(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            InterlockedExchange(&newFile.pending, 0);
            DeleteBackup();
            return kOk;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && !MoveFileExW(newFile.backup.data(), replaced.path.data(), 0)) {
            if (MoveIntoPlace(0) == kOk) {
                DeleteBackup();
                return kOk;
            }
            // The old one kept under the backup name where even its copy fails.
            if (!CopyFileW(newFile.backup.data(), replaced.path.data(), TRUE)) return FromSystemError(error);
            DeleteBackup();
        }
        InterlockedExchange(&newFile.backupPending, 0);
        if (error == ERROR_FILE_NOT_FOUND) return MoveNewOutputIntoPlace();
        const bool leftAsTheyWere = error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                                    error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
        if (!WaitForAHandle(leftAsTheyWere ? ERROR_SHARING_VIOLATION : error, replaced.path.data(), waits))
            return FromSystemError(error);
    }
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
    // Ended in the midst of the replace: the old output back where its
    // name holds nothing, or gone where the new one took its place.
    if (InterlockedExchange(&newFile.backupPending, 0) != 0 &&
        !MoveFileExW(newFile.backup.data(), replaced.path.data(), 0) &&
        GetFileAttributesW(replaced.path.data()) != INVALID_FILE_ATTRIBUTES)
        DeleteFileW(newFile.backup.data());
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
    const Status renamed = replaced.existed ? Replace() : MoveNewOutputIntoPlace();
    if (renamed == kOk) return KeepAttributes();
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
