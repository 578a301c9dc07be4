// A test double of the system calls the Windows host makes, linked into a
// program in place of kernel32's (through their import pointers), for the
// system's answers that Wine never gives: ReplaceFileW's failures, another
// program's handle, a console window of the program's own. What it is to
// do comes from PIXTEST_SYSTEM, entries separated by ';':
//   FUNCTION=ERROR        every call fails with that error
//   FUNCTION=ERROR*N      the first N calls do, the rest are the system's
//   FUNCTION=ERROR+N      the first N calls are the system's, the rest fail
//   FUNCTION:NAME=...     only the calls on a file whose name is NAME
//                         (NAME* and *NAME match its start and its end)
//   FlushFileBuffers=ctrl-c|ctrl-break   the console handler gets the event
//   GetFileAttributesW:NAME=read-only    the file is read-only
//   FindFirstFileExW=reversed            a directory lists its entries in
//                                        the reverse of the system's order
//   Console=own|shared    standard input and output are a console that one
//                         process or two have, whose key is pressed at once,
//                         on Windows itself rather than Wine
// for CreateFileW, ReplaceFileW and MoveFileExW. ReplaceFileW fails as
// documented: with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the old file has gone
// to the backup name first. Sleep only says it was called. Every call the
// double answers is told on standard error, one line each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

std::string Utf8(std::wstring_view wide) {
    std::string text(wide.size() * 3, '\0');
    text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                             text.data(), static_cast<int>(text.size()), nullptr,
                                                             nullptr)));
    return text;
}

std::string LastPart(const wchar_t* path) {
    std::wstring_view name = path == nullptr ? L"" : path;
    if (const std::size_t separator = name.find_last_of(L"\\/"); separator != std::wstring_view::npos)
        name.remove_prefix(separator + 1);
    return Utf8(name);
}

void Tell(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Matches(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (pattern.back() == '*') return name.starts_with(pattern.substr(0, pattern.size() - 1));
    if (pattern.front() == '*') return name.ends_with(pattern.substr(1));
    return name == pattern;
}

// What the entry for `function` says of its call number `call` (from 1)
// on `name`: the error to fail with, or 0.
DWORD Failure(std::string_view function, const std::string& name, int call, std::string* action = nullptr) {
    const char* setting = std::getenv("PIXTEST_SYSTEM");
    std::string_view entries = setting == nullptr ? "" : setting;
    while (!entries.empty()) {
        const std::size_t end = entries.find(';');
        std::string_view entry = entries.substr(0, end);
        entries.remove_prefix(end == std::string_view::npos ? entries.size() : end + 1);
        const std::size_t equals = entry.find('=');
        std::string_view key = entry.substr(0, equals), value = entry.substr(equals + 1);
        std::string_view pattern;
        if (const std::size_t colon = key.find(':'); colon != std::string_view::npos) {
            pattern = key.substr(colon + 1);
            key = key.substr(0, colon);
        }
        if (key != function || !Matches(name, pattern)) continue;
        if (action != nullptr) *action = std::string(value);
        const std::size_t mark = value.find_first_of("*+");
        const DWORD error = static_cast<DWORD>(std::atoi(std::string(value.substr(0, mark)).c_str()));
        if (mark == std::string_view::npos) return error;
        const int count = std::atoi(std::string(value.substr(mark + 1)).c_str());
        return (value[mark] == '*') == (call <= count) ? error : 0;
    }
    return 0;
}

// The system's own function (GetModuleHandleW is one of the double's).
template <typename Function>
Function Real(const char* name) {
    HMODULE kernel32 = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, L"kernel32.dll", &kernel32);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

// The calls so far of `function` on `name`, this one included.
int Count(std::string_view function, const std::string& name) {
    static std::map<std::string, int> calls;
    return ++calls[std::string(function) + " " + name];
}

// Who a new file's security descriptor lets open it: "its user alone"
// where its DACL, shielded from the directory's, allows all access to the
// user who runs the program and nothing else; "the directory's users"
// where it has none of its own.
std::string Access(const SECURITY_ATTRIBUTES* security) {
    if (security == nullptr || security->lpSecurityDescriptor == nullptr) return "the directory's users";
    const PSECURITY_DESCRIPTOR descriptor = security->lpSecurityDescriptor;
    BOOL present = FALSE, defaulted = FALSE;
    ACL* access = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ACCESS_ALLOWED_ACE* entry = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted) || !present || access == nullptr ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision) || (control & SE_DACL_PROTECTED) == 0 ||
        access->AceCount != 1 || !GetAce(access, 0, reinterpret_cast<void**>(&entry)) ||
        entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || entry->Mask != FILE_ALL_ACCESS)
        return "others";
    HANDLE token = nullptr;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    return known && EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &entry->SidStart) ? "its user alone"
                                                                                              : "another user";
}

HANDLE WINAPI DoubleCreateFileW(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE from) {
    const std::string name = LastPart(path);
    if (disposition == CREATE_NEW) Tell("CreateFileW a new file, for " + Access(security));
    if (const DWORD error = Failure("CreateFileW", name, Count("CreateFileW", name))) {
        Tell("CreateFileW " + name + " error " + std::to_string(error));
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return Real<decltype(&CreateFileW)>("CreateFileW")(path, access, sharing, security, disposition, flags, from);
}

BOOL WINAPI DoubleMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    const std::string name = LastPart(from);
    if (const DWORD error = Failure("MoveFileExW", name, Count("MoveFileExW", name))) {
        Tell("MoveFileExW " + name + " error " + std::to_string(error));
        SetLastError(error);
        return FALSE;
    }
    return Real<decltype(&MoveFileExW)>("MoveFileExW")(from, to, flags);
}

BOOL WINAPI DoubleReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                               LPVOID reserved) {
    const std::string name = LastPart(replaced);
    Tell("ReplaceFileW " + name);
    if (const DWORD error = Failure("ReplaceFileW", name, Count("ReplaceFileW", name))) {
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && backup != nullptr)
            Real<decltype(&MoveFileExW)>("MoveFileExW")(replaced, backup, MOVEFILE_REPLACE_EXISTING);
        Tell("ReplaceFileW " + name + " error " + std::to_string(error));
        SetLastError(error);
        return FALSE;
    }
    return Real<decltype(&ReplaceFileW)>("ReplaceFileW")(replaced, replacement, backup, flags, exclude, reserved);
}

// With "read-only": the file's attributes say so, which no file says
// under Wine run by root.
DWORD WINAPI DoubleGetFileAttributesW(LPCWSTR path) {
    std::string action;
    Failure("GetFileAttributesW", LastPart(path), 1, &action);
    const DWORD attributes = Real<decltype(&GetFileAttributesW)>("GetFileAttributesW")(path);
    if (action != "read-only" || attributes == INVALID_FILE_ATTRIBUTES) return attributes;
    return attributes | FILE_ATTRIBUTE_READONLY;
}

// With "reversed": a directory's entries come in the reverse of the
// system's order, as another file system may list them.
std::vector<WIN32_FIND_DATAW> entries;
const HANDLE kListing = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x5157));

HANDLE WINAPI DoubleFindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                                     LPVOID filter, DWORD flags) {
    std::string action;
    Failure("FindFirstFileExW", "", 1, &action);
    const auto first = Real<decltype(&FindFirstFileExW)>("FindFirstFileExW");
    if (action != "reversed") return first(pattern, level, data, search, filter, flags);
    WIN32_FIND_DATAW found;
    const HANDLE listing = first(pattern, level, &found, search, filter, flags);
    if (listing == INVALID_HANDLE_VALUE) return listing;
    entries.clear();
    do entries.insert(entries.begin(), found);
    while (Real<decltype(&FindNextFileW)>("FindNextFileW")(listing, &found));
    Real<decltype(&FindClose)>("FindClose")(listing);
    *static_cast<WIN32_FIND_DATAW*>(data) = entries.front();
    entries.erase(entries.begin());
    Tell("FindFirstFileExW, reversed");
    return kListing;
}

BOOL WINAPI DoubleFindNextFileW(HANDLE listing, LPWIN32_FIND_DATAW data) {
    if (listing != kListing) return Real<decltype(&FindNextFileW)>("FindNextFileW")(listing, data);
    if (entries.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = entries.front();
    entries.erase(entries.begin());
    return TRUE;
}

BOOL WINAPI DoubleFindClose(HANDLE listing) {
    return listing == kListing || Real<decltype(&FindClose)>("FindClose")(listing);
}

PHANDLER_ROUTINE handler = nullptr;

BOOL WINAPI DoubleSetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add) {
    if (add) handler = routine;
    return Real<decltype(&SetConsoleCtrlHandler)>("SetConsoleCtrlHandler")(routine, add);
}

BOOL WINAPI DoubleFlushFileBuffers(HANDLE file) {
    Tell("FlushFileBuffers");
    std::string action;
    Failure("FlushFileBuffers", "", 1, &action);
    if (handler != nullptr && (action == "ctrl-c" || action == "ctrl-break"))
        handler(action == "ctrl-c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
    return Real<decltype(&FlushFileBuffers)>("FlushFileBuffers")(file);
}

VOID WINAPI DoubleSleep(DWORD milliseconds) { Tell("Sleep " + std::to_string(milliseconds)); }

// The console, where the test asks for one.
std::string Console() {
    std::string action;
    Failure("Console", "", 1, &action);
    return action;
}

bool IsStandard(HANDLE handle) {
    return handle == GetStdHandle(STD_INPUT_HANDLE) || handle == GetStdHandle(STD_OUTPUT_HANDLE) ||
           handle == GetStdHandle(STD_ERROR_HANDLE);
}

DWORD WINAPI DoubleGetConsoleProcessList(LPDWORD list, DWORD room) {
    const std::string console = Console();
    if (console.empty()) return Real<decltype(&GetConsoleProcessList)>("GetConsoleProcessList")(list, room);
    const DWORD processes = console == "own" ? 1 : 2;
    for (DWORD i = 0; i < processes && i < room; ++i) list[i] = GetCurrentProcessId() + i;
    return processes;
}

// With a console, no Wine: Wine's ntdll isn't found.
HMODULE WINAPI DoubleGetModuleHandleW(LPCWSTR name) {
    if (!Console().empty() && name != nullptr && std::wstring_view(name) == L"ntdll.dll") {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return Real<decltype(&GetModuleHandleW)>("GetModuleHandleW")(name);
}

BOOL WINAPI DoubleGetConsoleMode(HANDLE handle, LPDWORD mode) {
    if (Console().empty() || !IsStandard(handle)) return Real<decltype(&GetConsoleMode)>("GetConsoleMode")(handle, mode);
    *mode = ENABLE_PROCESSED_INPUT;
    return TRUE;
}

// The console's text goes on to the standard stream as UTF-8.
BOOL WINAPI DoubleWriteConsoleW(HANDLE handle, const VOID* text, DWORD units, LPDWORD written, LPVOID reserved) {
    if (Console().empty()) return Real<decltype(&WriteConsoleW)>("WriteConsoleW")(handle, text, units, written, reserved);
    const std::string bytes = Utf8({static_cast<const wchar_t*>(text), units});
    DWORD done = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    *written = units;
    return TRUE;
}

BOOL WINAPI DoubleReadConsoleInputW(HANDLE handle, PINPUT_RECORD records, DWORD room, LPDWORD read) {
    if (Console().empty()) return Real<decltype(&ReadConsoleInputW)>("ReadConsoleInputW")(handle, records, room, read);
    Tell("ReadConsoleInputW");
    static int calls = 0;
    // A key's release first, which is no key pressed, then its press.
    records[0] = INPUT_RECORD{};
    records[0].EventType = KEY_EVENT;
    records[0].Event.KeyEvent.bKeyDown = ++calls > 1;
    records[0].Event.KeyEvent.uChar.UnicodeChar = L' ';
    *read = 1;
    return TRUE;
}

BOOL WINAPI DoubleFlushConsoleInputBuffer(HANDLE handle) {
    if (Console().empty()) return Real<decltype(&FlushConsoleInputBuffer)>("FlushConsoleInputBuffer")(handle);
    return TRUE;
}

}  // namespace

// The import pointers the program's calls go through, taken here in place
// of kernel32's.
#define PIX_DOUBLE(function) decltype(&function) __imp_##function = Double##function
extern "C" {
PIX_DOUBLE(CreateFileW);
PIX_DOUBLE(MoveFileExW);
PIX_DOUBLE(GetFileAttributesW);
PIX_DOUBLE(FindFirstFileExW);
PIX_DOUBLE(FindNextFileW);
PIX_DOUBLE(FindClose);
PIX_DOUBLE(ReplaceFileW);
PIX_DOUBLE(SetConsoleCtrlHandler);
PIX_DOUBLE(FlushFileBuffers);
PIX_DOUBLE(Sleep);
PIX_DOUBLE(GetConsoleProcessList);
PIX_DOUBLE(GetConsoleMode);
PIX_DOUBLE(GetModuleHandleW);
PIX_DOUBLE(WriteConsoleW);
PIX_DOUBLE(ReadConsoleInputW);
PIX_DOUBLE(FlushConsoleInputBuffer);
}
