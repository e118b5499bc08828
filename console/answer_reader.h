// Reading answers from the console answer stream the way the dialogue needs
// it: numbers as scanf would take them (but without overflow surprises),
// bounded words and lines, and the policy for bad or missing answers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace console {

enum class ReadStatus { ok, bad, end };

// A one-word answer keeps at most this many characters; the rest of the word
// is read and dropped.
constexpr size_t kWordLimit = 31;
// A typed angle line keeps at most this many characters.
constexpr size_t kLineLimit = 99;

// Skips white space (line ends too) and reads an integer: optional sign and
// digits. Out-of-range values saturate. On `bad` the offending character is
// left in the stream.
ReadStatus read_long(FILE* in, long* value);
// Same for a real: sign, digits, optional fraction and exponent. Results that
// are not finite count as bad.
ReadStatus read_double(FILE* in, double* value);
// Skips white space and reads one word, cut to `limit` characters.
ReadStatus read_word(FILE* in, std::string* word, size_t limit = kWordLimit);
// Reads the rest of the current line without its line end, cut to `limit`.
ReadStatus read_line(FILE* in, std::string* line, size_t limit = kLineLimit);
// Drops everything up to and including the next line end.
void discard_line(FILE* in);

// Parses a real at the start of text (after white space) with the grammar of
// read_double; false when there is none.
bool parse_double(const std::string& text, double* value);
// The number that a word beginning with digits stands for (saturating).
long leading_number(const std::string& word);

// Thrown once the answers cannot be used and the reason is printed; the
// dialogue's entry catches it and reports a status, so the program (not the
// dialogue) decides to end.
struct AnswersRefused {};

// Print why the answers cannot be used (on stderr) and throw AnswersRefused.
[[noreturn]] void answers_ended(const char* question);
[[noreturn]] void answer_unusable(const char* question);
[[noreturn]] void refuse_answers();
// An answer that reads but is outside what the question takes: from a file
// "Unusable answer to: QUESTION (PROBLEM)" on stderr and AnswersRefused, as
// for an unreadable answer; on a terminal "Out of range: PROBLEM; try again"
// and a return, for the question to be asked again.
void answer_out_of_range(const char* question, const std::string& problem);

// Prints a prompt on standard output and flushes it.
void prompt(const char* text);

// Questions on the answer stream. The question text is printed (as it is,
// line end included when it has one) only on a terminal, where an unreadable
// answer drops the rest of its line and the question is asked again. From a
// file an unreadable answer ends the dialogue; so does the end of the answers
// anywhere.
double ask_double(const char* question);
long ask_long(const char* question);
// One word, cut to kWordLimit characters.
std::string ask_word(const char* question);

}  // namespace console
