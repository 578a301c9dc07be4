// What the two halves of the Windows host share: the system's errors as the
// C run time's numbers, paths in the form the wide file functions take,
// and a file's identity. Only the host's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host.h"
#include "host_windows_rules.h"

namespace pix::host {

Status FromSystemError(DWORD error);
Status LastError();

// The longest path the wide file functions take, in UTF-16 units.
inline constexpr DWORD kLongestPath = 32768;

// The path in UTF-16 as the wide file functions take it: through the \\?\ form
// where it is longer than MAX_PATH once made absolute. Null when it
// doesn't fit even the system's own limit. Each call reuses one buffer.
const wchar_t* SystemPath(const char* path);

// `full`, an absolute path, in the \\?\ form (\\?\UNC\ for a network
// path), which has no MAX_PATH limit: into `to`, false where it doesn't fit.
bool LongForm(std::wstring_view full, wchar_t* to, std::size_t room);

// Whether a refusal of `path` may come of another program's brief handle
// on it (a sharing or lock violation, or access denied to a file that is
// neither read-only nor a directory), after a wait that grows with each
// of `waits`; false, at once, for any other refusal and once the waits
// are spent.
bool WaitForAHandle(DWORD error, const wchar_t* path, std::size_t& waits);

// CreateFileW, tried again while WaitForAHandle says so; its last error
// stays the system's.
HANDLE OpenFile(const wchar_t* path, DWORD access, DWORD sharing, DWORD disposition,
                SECURITY_ATTRIBUTES* security = nullptr);

struct Identity {
    FileId id;
    std::uint64_t size = 0;
    DWORD links = 0;
    DWORD attributes = 0;
};
bool Identify(HANDLE handle, Identity& identity);

Status WriteAll(HANDLE handle, const void* data, std::size_t count);

// Whether `file` is a new file that is to replace an existing output.
bool ReplacesAnOutput(const File& file);

// Removes the new file of an output not yet in place, if there is one.
void RemoveNewFile();
// The new file's handle is closed: its removal goes by its name.
void NewFileClosed();

// The console's events: Ctrl+C and Ctrl+Break end the run with 255; the
// console's closing, a logoff and a shutdown as Windows would end it. A
// new output not yet in place is removed first.
BOOL WINAPI EndOnConsoleEvent(DWORD event);

}  // namespace pix::host
