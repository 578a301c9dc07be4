// The table of picture kinds (picture_kinds.h), each run through pixfit as
// a user runs it: the screen it must show, to the byte, or its refusal,
// with nothing written.
#include <gtest/gtest.h>

#include "cli.h"
#include "picture_kinds.h"
#include "pixfit_fixture.h"

namespace pix::test {
namespace {

TEST_F(Pixfit, GivesEachKindOfPictureItsScreenOrRefusal) {
    for (const PictureKind& kind : PictureKinds()) {
        SCOPED_TRACE(kind.name);
        TempDir here;
        WriteFile(here / kind.name, kind.bytes);
        RunOptions options;
        options.directory = here.path();
        const RunResult run = RunProgram(kProgram, {"-o", "out.256", kind.name}, options);
        if (kind.shown.empty()) {
            EXPECT_EQ(run.output, Line(kind.refusal));
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(here.Entries(), Strings{kind.name});
            continue;
        }
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const Bytes shown = ShownTimesFour(ReadFile(here / "out.256"));
        ASSERT_EQ(shown.size(), kind.shown.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) differ += shown[i] != kind.shown[i];
        EXPECT_EQ(differ, 0u) << "of " << shown.size() << " samples";
    }
}

}  // namespace
}  // namespace pix::test
