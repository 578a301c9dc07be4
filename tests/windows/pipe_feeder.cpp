// A test helper for Windows (run under Wine): serves a file's bytes through
// a named pipe to one of the programs, as a writer that then closes.
//   pipe_feeder PIPE FILE PROGRAM
// makes \\.\pipe\PIPE, runs PROGRAM with that path as its argument and its
// standard output left as this helper's, writes FILE's bytes into the pipe
// in pieces, closes its end, and ends with the program's exit status.
//   pipe_feeder -o PIPE FILE PROGRAM INPUT
// is its reader instead: runs PROGRAM -o \\.\pipe\PIPE INPUT and writes
// what comes through the pipe to FILE.
#include <cstdio>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "pipe_feeder: %s failed (%lu)\n", what, GetLastError());
    return 120;
}

// Starts `command`, false where it can't be.
bool Run(std::wstring command, PROCESS_INFORMATION& process) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    return CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
}

int StatusOf(const PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}

int Drain(wchar_t** argv) {
    const std::wstring pipe = std::wstring(L"\\\\.\\pipe\\") + argv[2];
    const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return Fail("CreateNamedPipeW");
    PROCESS_INFORMATION process = {};
    if (!Run(std::wstring(L"\"") + argv[4] + L"\" -o " + pipe + L" " + argv[5], process)) return Fail("CreateProcessW");
    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return Fail("ConnectNamedPipe");
    FILE* out = _wfopen(argv[3], L"wb");
    if (out == nullptr) return Fail("creating the file");
    char piece[1000];
    for (DWORD got = 0; ReadFile(server, piece, sizeof piece, &got, nullptr) && got > 0;) std::fwrite(piece, 1, got, out);
    std::fclose(out);
    CloseHandle(server);
    return StatusOf(process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 6 && std::wstring(argv[1]) == L"-o") return Drain(argv);
    if (argc != 4) return Fail("the arguments");
    const std::wstring pipe = std::wstring(L"\\\\.\\pipe\\") + argv[1];

    std::vector<char> bytes;
    if (FILE* in = _wfopen(argv[2], L"rb")) {
        char piece[4096];
        for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, in)) > 0;) bytes.insert(bytes.end(), piece, piece + got);
        std::fclose(in);
    } else {
        return Fail("reading the file");
    }

    const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return Fail("CreateNamedPipeW");

    PROCESS_INFORMATION process = {};
    if (!Run(std::wstring(L"\"") + argv[3] + L"\" " + pipe, process)) return Fail("CreateProcessW");

    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return Fail("ConnectNamedPipe");
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD piece = static_cast<DWORD>(bytes.size() - done < 1000 ? bytes.size() - done : 1000);
        DWORD written = 0;
        if (!WriteFile(server, bytes.data() + done, piece, &written, nullptr)) break;  // the reader stopped
        done += written;
    }
    FlushFileBuffers(server);
    CloseHandle(server);

    return StatusOf(process);
}
