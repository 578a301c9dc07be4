// With every failed check, the runs that led to it: their command lines,
// exit statuses, standard output and standard error (under Wine, Wine's
// own messages among it), so that a failure seen once can be understood.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cli.h"

namespace pix::test {
namespace {

class RunReport : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { TakeRunRecord(); }

    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) return;
        const std::string record = TakeRunRecord();
        if (!record.empty()) std::printf("The runs before this failure:\n%s", record.c_str());
        std::fflush(stdout);
    }
};

// Installed as the test program starts, after the printer of the results.
[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunReport);
    return true;
}();

}  // namespace
}  // namespace pix::test
