// The dialogue as the program runs it: vorenza -p answers CHART.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

std::string sample_chart() { return vt::source_dir() + "/samples/sample.kap"; }

// The answers read in order as projection 1, zone 32, n to keep the default datum, and then the
// output name, which is taken from the file because no -o option is given. The name is relative,
// yet the result is looked for in the temporary directory passed as the last argument of
// run_program.
TEST(ConsoleCommandLine, AnswerFileChoosesProjectionAndOutputName) {
    vt::TempDir dir;
    // The output name is asked after the dialogue, from the same answers.
    vt::write_file(dir.file("answers"), "1\n32\nn\nout.kap\n");
    const auto r = vt::run_program({vt::vorenza_bin(), "-p", dir.file("answers"), sample_chart()},
                                   "", dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\noutput filename now set to out.kap\n"), std::string::npos) << r.err;
    EXPECT_TRUE(vt::file_exists(dir.file("out.kap")));
    // No prompt is shown for answers from a file.
    EXPECT_EQ(r.out.find("Please enter the projection number"), std::string::npos);
}

// Bad answers from a file end the run, where a terminal would get the question again. In the last
// case 5 picks the projection and the two zeros answer both angles, so False Easting is the first
// question left without an answer.
TEST(ConsoleCommandLine, UnusableAnswersEndTheSetUpWithStatus1) {
    struct {
        const char* answers;
        const char* message;
    } cases[] = {
        {"2 1 9999\n",
         "Zone 9999 was not found as a valid zone number\n"
         "Cannot recover from errors getting projection information. Exiting.\n"},
        {"2 0 east\n",
         "Failed to read the input zone number!\n"
         "Cannot recover from errors getting projection information. Exiting.\n"},
        {"40\n", "That projection system isn't supported (yet)\n"},
        {"5 0 0\n", "The answers ended while waiting for: False Easting in meters?\n"},
    };
    for (const auto& c : cases) {
        vt::TempDir dir;
        vt::write_file(dir.file("answers"), c.answers);
        const auto r = vt::run_program(
            {vt::vorenza_bin(), "-p", dir.file("answers"), "-o", dir.file("out.kap"), sample_chart()},
            "", dir.path());
        EXPECT_EQ(r.status, 1) << c.answers;
        // The whole error text is compared, so an extra prompt or a second message fails the case
        // too.
        EXPECT_EQ(r.err, c.message) << c.answers;
        EXPECT_FALSE(vt::file_exists(dir.file("out.kap"))) << c.answers;
    }
}

}  // namespace
