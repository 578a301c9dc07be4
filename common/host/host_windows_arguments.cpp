// The arguments on Windows: taken anew from the UTF-16 command line and
// handed on in UTF-8, and, for a program that takes many inputs, patterns
// expanded as the shell leaves them to the program.
#include <cstring>

#include "host_windows.h"

// The C run time's own split of the command line into wide arguments, as
// every C program on Windows has its arguments split.
extern "C" {
struct _startupinfo {
    int newmode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards, _startupinfo* info);
}

namespace pix::host {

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

namespace {

// The argument list being made, in the process heap, kept for the whole
// run; null after an allocation failed.
struct Arguments {
    char** items = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

bool Add(Arguments& list, char* argument) {
    if (list.count + 1 >= list.room) {
        const std::size_t room = list.room == 0 ? 16 : list.room * 2;
        void* grown = list.items == nullptr ? HeapAlloc(GetProcessHeap(), 0, room * sizeof(char*))
                                            : HeapReAlloc(GetProcessHeap(), 0, list.items, room * sizeof(char*));
        if (grown == nullptr) return false;
        list.items = static_cast<char**>(grown);
        list.room = room;
    }
    list.items[list.count++] = argument;
    list.items[list.count] = nullptr;
    return true;
}

// `directory` and then `name`, in UTF-8.
char* Joined(std::string_view directory, const wchar_t* name) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    auto* joined = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, directory.size() + static_cast<std::size_t>(bytes)));
    if (joined == nullptr) return nullptr;
    std::memcpy(joined, directory.data(), directory.size());
    WideCharToMultiByte(CP_UTF8, 0, name, -1, joined + directory.size(), bytes, nullptr, nullptr);
    return joined;
}

// Whether the file name `a` comes before `b` (both after `skip` bytes of
// the same directory part): by name, without regard to case, as NTFS keeps
// a directory and dir lists it.
bool Before(const char* a, const char* b, std::size_t skip) {
    wchar_t first[MAX_PATH], second[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, a + skip, -1, first, MAX_PATH) == 0 ||
        MultiByteToWideChar(CP_UTF8, 0, b + skip, -1, second, MAX_PATH) == 0)
        return false;
    return CompareStringOrdinal(first, -1, second, -1, TRUE) == CSTR_LESS_THAN;
}

// The files `pattern` matches, added in order; false where it matches
// none (directories are no inputs) or the list couldn't grow.
bool AddMatches(Arguments& list, const char* pattern) {
    const wchar_t* systemPath = SystemPath(pattern);
    if (systemPath == nullptr) return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(systemPath, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    const std::string_view given = pattern;
    const std::size_t separator = given.find_last_of("\\/:");
    const std::string_view directory = given.substr(0, separator == std::string_view::npos ? 0 : separator + 1);
    const std::size_t first = list.count;
    bool added = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        char* const match = Joined(directory, found.cFileName);
        added = match != nullptr && Add(list, match);
        for (std::size_t i = list.count - 1; added && i > first && Before(list.items[i], list.items[i - 1], directory.size()); --i)
            std::swap(list.items[i], list.items[i - 1]);
    } while (added && FindNextFileW(search, &found));
    FindClose(search);
    return added && list.count > first;
}

}  // namespace

void ExpandWildcards(int& argc, char**& argv) {
    bool any = false;
    for (int i = 1; i < argc; ++i) any = any || HoldsWildcard(argv[i]);
    if (!any) return;
    Arguments list;
    for (int i = 0; i < argc; ++i) {
        const std::size_t before = list.count;
        if (i > 0 && HoldsWildcard(argv[i]) && AddMatches(list, argv[i])) continue;
        list.count = before;  // what a failed expansion added goes
        if (!Add(list, argv[i])) return;  // the arguments as given
    }
    argc = static_cast<int>(list.count);
    argv = list.items;
}

}  // namespace pix::host
