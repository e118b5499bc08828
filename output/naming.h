// Output names: the suffix question for several charts, names derived from a
// chart's name, opening KAP and raw outputs with their questions and retries,
// and the guard that keeps the chart being read from being overwritten.
#pragma once

#include <cstdio>
#include <string>

#include "output/staged.h"

// An output written through a stdio stream (KAP, raw): the name it is opened
// under and the temporary (or device) it goes to. Dropped when destroyed
// unfinished.
struct OutputFile {
    std::string name;
    // How name came about; a name typed in answer to the question is given.
    OutputNaming naming = OutputNaming::given;
    StagedFile staged;
    FILE* stream = nullptr;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

char* get_output_suffix(std::string* suffix, int size, FILE* answers);
// The input's name without its extension, then the suffix, then extension
// (nullptr: the input's own); -1 when the input name or the suffix is empty.
int get_outfile_wsuffix(std::string* name, const std::string& input_name,
                        const std::string& suffix, const char* extension);
// The output of input_name in the folder dir: the input's file name up to its
// extension, then extension; "" when either name is empty.
std::string get_outfile_in_dir(const std::string& dir, const std::string& input_name,
                               const char* extension);
// Opens out->name, asking for it first on the answer stream when it is empty;
// from a terminal the name is asked again after one that cannot be opened.
// 0; -1 when no name could be read; 1 when none could be opened
// ("Can't open output file NAME: REASON").
int get_BSB_outfile(OutputFile* out);
// Opens out->name as it is; 0, or 1 after a message.
int open_BSB_outfile(OutputFile* out);
// "Can't open output file NAME: REASON" on standard error.
void report_unopened_output(const std::string& name, const std::string& reason);
// Flushes the output, forces it to the disk, closes it and gives it its final
// name; 0, or -1 when any of that failed (the output is then dropped).
int BSB_finish_outfile(OutputFile* out);
// Closes the output and drops it.
void BSB_abandon_outfile(OutputFile* out);

// The conversion loop names the chart it reads; the output openers refuse a
// name that is that same file (compared by device and inode). "" clears it.
void BSB_set_input_guard(const std::string& path);
bool BSB_is_input_chart(const std::string& name);
// True, after saying so on standard error, when name is the chart being read.
bool refuse_input_chart(const std::string& name);
