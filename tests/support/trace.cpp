// What a run asks of the system, read from strace's trace of it.
#include "trace.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <utility>

namespace pix::test {
namespace fs = std::filesystem;

// Found by a rehearsal in a copy of the directory, since the new file's
// name is the run's own choice.
int CallOnNewFile(const std::string& program, const std::vector<std::string>& args, const RunOptions& options,
                  const std::string& call, int nth) {
    // Both names stand beside the run's directory, not in it, so neither is copied or taken for a
    // file of the run.
    const fs::path copy = options.directory.string() + ".rehearsal";
    const fs::path trace = options.directory.string() + ".rehearsal.trace";
    // A copy left by an earlier rehearsal would make the copying below fail on files that exist,
    // and would hide new files among the old.
    fs::remove_all(copy);
    fs::copy(options.directory, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<std::string> before;
    // Full paths, since strace's are compared with them; what is in the copy now can't be a file
    // the run creates.
    for (const auto& entry : fs::directory_iterator(copy)) before.push_back(entry.path().string());

    RunOptions rehearsal = options;
    rehearsal.directory = copy;
    // The rehearsal has to run without the fault, as its purpose is to find the place for it.
    rehearsal.injectedFault.clear();
    // With -y strace writes a descriptor's path after its number, as in
    // write(3</tmp/run.rehearsal/new>, ...), which is how a call is tied to a file.
    std::vector<std::string> straceArgs = {"-qq", "-y", "-e", "trace=" + call, "-o", trace.string(), program};
    straceArgs.insert(straceArgs.end(), args.begin(), args.end());
    RunProgramHere(STRACE_PROGRAM, straceArgs, rehearsal);

    const std::regex onFile("^" + call + R"re(\(\d+<([^>]*)>)re");
    std::ifstream in(trace);
    int index = 0, found = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(call + "(", 0) != 0) continue;
        // Counted before the file is looked at, because the place is among all calls of this name:
        // after one write to standard output, the second write on the new file is number 3.
        ++index;
        std::smatch m;
        if (!std::regex_search(line, m, onFile)) continue;
        const std::string path = m[1].str();
        // The order of the conditions matters: `found` goes up only for a path inside the copy
        // that wasn't there before. At the nth such call the loop stops with `index` still at it.
        if (path.rfind(copy.string() + "/", 0) == 0 &&
            std::find(before.begin(), before.end(), path) == before.end() && ++found == nth)
            break;
    }
    // Removed before the check below, so a rehearsal that finds nothing leaves nothing behind
    // either.
    fs::remove_all(copy);
    fs::remove(trace);
    if (found != nth) throw std::runtime_error("the rehearsal made no such call on a new file");
    return index;
}

std::vector<std::string> FileRequests(const std::string& program, const std::vector<std::string>& args,
                                      const RunOptions& options) {
    const fs::path trace = options.directory.string() + ".trace";
    // The renames are asked for by pattern because strace refuses the name of a call that the
    // architecture lacks, and some have no plain rename.
    std::vector<std::string> straceArgs = {"-qq", "-e", "trace=openat,read,write,close,fdatasync,/^rename", "-o",
                                           trace.string(), program};
    straceArgs.insert(straceArgs.end(), args.begin(), args.end());
    const RunResult run = RunProgram(STRACE_PROGRAM, straceArgs, options);
    if (run.exitStatus != 0) throw std::runtime_error("strace run failed: " + run.output);

    // Each pattern asks for a result of digits alone, so a call that failed with -1 names no file
    // and makes no request.
    const std::regex opened(R"re(^openat\((?:AT_FDCWD|\d+), "([^"]*)", .*\) = (\d+)$)re");
    // The greedy middle runs to the last number before the closing parenthesis, so commas in the
    // data strace prints don't disturb the size asked for.
    const std::regex moved(R"re(^(read|write)\((\d+), .*, (\d+)\) += (\d+)$)re");
    const std::regex closed(R"re(^close\((\d+)\) += 0$)re");
    const std::regex synced(R"re(^fdatasync\((\d+)\) += 0$)re");
    const std::regex renamed(R"re(^rename(?:at)?\((?:AT_FDCWD, |\d+, )?"([^"]*)", (?:AT_FDCWD, |\d+, )?"([^"]*)"\) += 0$)re");
    // Standard output is open from the start, with no openat to name it.
    std::map<std::string, std::string> names = {{"1", "stdout"}};
    // Each request with the name of its file, filled in at the end: a new
    // file renamed into place is named by the place it took.
    std::vector<std::pair<std::string, std::string>> requests;
    std::map<std::string, std::string> placed;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, opened)) {
            // Only the run's own files: not the libraries a dynamic loader opens.
            const std::string path = m[1].str();
            // A relative path counts as the run's own, an absolute one only under its directory.
            // Any other descriptor stays without a name, and the lookups below pass over its reads
            // and writes.
            if (path.front() != '/' || path.rfind(options.directory.string(), 0) == 0) names[m[2].str()] = path;
        } else if (std::regex_match(line, m, moved) && names.count(m[2].str())) {
            requests.emplace_back(m[1].str() + " ", names[m[2].str()] + " " + m[3].str() + " " + m[4].str());
        } else if (std::regex_match(line, m, synced) && names.count(m[1].str())) {
            requests.emplace_back("sync ", names[m[1].str()]);
        } else if (std::regex_match(line, m, closed)) {
            // The system hands out a closed number again; without this a library opened next would
            // be reported under the old file's name.
            names.erase(m[1].str());
        } else if (std::regex_match(line, m, renamed)) {
            // Writes come before the rename that tells their file's final name, so the move is
            // noted here and applied after the whole trace is read.
            placed[m[1].str()] = m[2].str();
            requests.emplace_back("rename ", m[2].str());
        }
    }
    fs::remove(trace);
    std::vector<std::string> named;
    for (auto& [request, what] : requests) {
        // The name ends at the first space; a sync or rename has none, and then the whole text is
        // the name.
        const std::string file = what.substr(0, what.find(' '));
        // With tmp1 renamed to out.256, "tmp1 100 100" becomes "out.256 100 100": only the name in
        // front is replaced, the sizes stay.
        if (placed.count(file)) what = placed[file] + what.substr(file.size());
        named.push_back(request + what);
    }
    return named;
}

}  // namespace pix::test
