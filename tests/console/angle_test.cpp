// Angle entry and the answer reader.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "console/answer_reader.h"
#include "console/console.h"
#include "console/dialogue_helpers.h"

namespace {

using console::ReadStatus;

// Mode 2 reads decimal degrees, mode 1 packed DDDMMSS, and mode 0 the packed DDDMMMSSS form that
// the result uses. So -75.5 is 75 degrees 30 minutes, or -75030000, and 45000000 passes unchanged.
TEST(InputAngle, FromAFileConvertsOnce) {
    ct::AnswerFile file("-75.5\n-1203000\n45000000");
    console_set_answer_stream(file.get());
    EXPECT_DOUBLE_EQ(input_angle("A? ", 2), -75030000.0);
    EXPECT_DOUBLE_EQ(input_angle("B? ", 1), -120030000.0);
    EXPECT_DOUBLE_EQ(input_angle("C? ", 0), 45000000.0);
    // The stream is global, so it is cleared before the file goes away.
    console_set_answer_stream(nullptr);
}

// Reading helpers on a string's worth of answers.
class Reader : public ::testing::Test {
protected:
    void feed(const std::string& text) { file_ = std::make_unique<ct::AnswerFile>(text); }
    FILE* in() { return file_->get(); }
    std::string rest() {
        std::string r;
        for (int c = std::getc(in()); c != EOF; c = std::getc(in())) r.push_back(static_cast<char>(c));
        return r;
    }

private:
    std::unique_ptr<ct::AnswerFile> file_;
};

TEST_F(Reader, LongsReadLikeScanfAndSaturate) {
    feed("  12abc -7\n+3 99999999999999999999999 -99999999999999999999999 - 5");
    long v = 0;
    ASSERT_EQ(console::read_long(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(console::read_long(in(), &v), ReadStatus::bad);  // "abc" stays
    // The waiting "abc" would fail the next read too. Dropping the line also removes the -7, so 3
    // comes next.
    console::discard_line(in());
    ASSERT_EQ(console::read_long(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, 3);
    ASSERT_EQ(console::read_long(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, LONG_MAX);
    ASSERT_EQ(console::read_long(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, LONG_MIN);
    // The failed read uses up the sign, otherwise the 5 could not be read next.
    EXPECT_EQ(console::read_long(in(), &v), ReadStatus::bad);  // a lone sign
    ASSERT_EQ(console::read_long(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(console::read_long(in(), &v), ReadStatus::end);
}

TEST_F(Reader, RealsTakeFractionAndExponent) {
    feed("-75.0 .5 1e3 2.5E-1x 7e 1e999 . 12");
    const double expected[] = {-75.0, 0.5, 1000.0, 0.25};
    double v = 0;
    for (double e : expected) {
        ASSERT_EQ(console::read_double(in(), &v), ReadStatus::ok);
        EXPECT_DOUBLE_EQ(v, e);
    }
    EXPECT_EQ(console::read_double(in(), &v), ReadStatus::bad);  // the x
    std::string word;
    // The x is still waiting after the failed read and has to be taken as a word first.
    console::read_word(in(), &word);
    ASSERT_EQ(console::read_double(in(), &v), ReadStatus::ok);  // "7e": the e is dropped
    EXPECT_EQ(v, 7.0);
    // 1e999 overflows a double. It is refused but consumed, and so is the lone point after it,
    // which is how the 12 is reached.
    EXPECT_EQ(console::read_double(in(), &v), ReadStatus::bad);  // not finite
    EXPECT_EQ(console::read_double(in(), &v), ReadStatus::bad);  // "." alone
    ASSERT_EQ(console::read_double(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, 12.0);
    EXPECT_EQ(console::read_double(in(), &v), ReadStatus::end);
}

// 5000 nines lie far beyond the largest double, about 1.8e308. The refused number must be consumed
// to its last digit, or the second read would meet leftover nines instead of the 4.
TEST_F(Reader, HugeNumbersAreRefusedNotStored) {
    feed(std::string(5000, '9') + " 4");
    double v = 0;
    EXPECT_EQ(console::read_double(in(), &v), ReadStatus::bad);
    ASSERT_EQ(console::read_double(in(), &v), ReadStatus::ok);
    EXPECT_EQ(v, 4.0);
}

// Letters beyond the limit are discarded, not left for the next read, while the newline stays in
// the stream.
TEST_F(Reader, WordsAreCutAndTheLineEndStays) {
    const std::string longword(100, 'w');
    feed("  " + longword + "\nnext line");
    std::string word;
    ASSERT_EQ(console::read_word(in(), &word), ReadStatus::ok);
    EXPECT_EQ(word, std::string(console::kWordLimit, 'w'));
    EXPECT_EQ(rest(), "\nnext line");
}

// An empty line is an answer with status ok, and so is a last line without a newline; end comes
// after that.
TEST_F(Reader, LinesAreCutAndEndAtTheLineEnd) {
    feed(std::string(150, 'x') + "\r\n\nlast");
    std::string line;
    ASSERT_EQ(console::read_line(in(), &line), ReadStatus::ok);
    EXPECT_EQ(line, std::string(console::kLineLimit, 'x'));
    ASSERT_EQ(console::read_line(in(), &line), ReadStatus::ok);
    EXPECT_EQ(line, "");
    ASSERT_EQ(console::read_line(in(), &line), ReadStatus::ok);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(console::read_line(in(), &line), ReadStatus::end);
}

// Text without digits gives 0, the same result as a real 0.
TEST(LeadingNumber, TakesTheDigitsAtTheStart) {
    EXPECT_EQ(console::leading_number("8"), 8);
    EXPECT_EQ(console::leading_number("120abc"), 120);
    EXPECT_EQ(console::leading_number("abc"), 0);
}

}  // namespace
