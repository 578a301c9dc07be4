// What a run asks of the system, read from strace's trace of it.
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace pix::test {

// Where among all a run's calls of `call` the `nth` on a file that the run
// creates stands, counting from 1, for strace to inject a fault there.
int CallOnNewFile(const std::string& program, const std::vector<std::string>& args, const RunOptions& options,
                  const std::string& call, int nth);

// The reads and writes of a run on the files it opened and on standard
// output, from strace, each as "read NAME ASKED GOT" or "write NAME ASKED
// DONE" (NAME as the program opened it, or "stdout"), with "sync NAME"
// for a file's data written to the disk and "rename NAME" for a new file
// put in place; a new file is named by the place it took. Files outside the
// run's directory, such as the libraries of a dynamically linked program,
// and whatever else the process reads, such as a sanitizer's look at its
// own memory map, are left out.
std::vector<std::string> FileRequests(const std::string& program, const std::vector<std::string>& args,
                                      const RunOptions& options);

}  // namespace pix::test
