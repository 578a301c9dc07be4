// The Windows host's rules that need no system call: which names are
// devices, which arguments are patterns, when a run keeps its window open,
// and how long it waits for another program's handle. Apart from the rest,
// so that the tests of this host's build can check them directly.
#pragma once

#include <array>
#include <string_view>

namespace pix::host {

// Whether the path's last part is one of the names Windows gives its
// devices, which open the device in every directory instead of a file:
// CON, NUL, AUX, PRN, COM0 to COM9, LPT0 to LPT9 (with the superscript
// digits too), CONIN$ and CONOUT$, in any case and with any extension,
// trailing spaces or dots.
bool NamesADevice(std::string_view path);

// Whether an argument holds * or ?, which Windows programs expand
// themselves, the shell leaving them as typed.
bool HoldsWildcard(std::string_view argument);

// What the end of a run finds of its console.
struct ConsoleFacts {
    unsigned processes = 0;  // the processes attached to it, this one among them
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    // Under Wine, whose console is the Unix terminal the program was
    // started in: the shell there shares it, though not as a process that
    // the console lists.
    bool underWine = false;
};

// Whether the run waits for a key before it ends: only in a console window
// of its own (as Explorer opens for a file dropped on the program or a
// double-click), which would otherwise close before its lines can be
// read. Never when started from cmd, PowerShell, a Unix shell or another
// program, which share their console, nor with standard input or output
// redirected.
bool KeepsWindowOpen(const ConsoleFacts& console);

// The waits, in milliseconds, before each new try of an open or a replace
// that another program's handle refused (a scanner's, an indexer's, a
// preview's): growing, about 1.3 seconds in all.
inline constexpr std::array<unsigned, 7> kWaitsForAHandle = {10, 20, 40, 80, 160, 320, 640};

}  // namespace pix::host
