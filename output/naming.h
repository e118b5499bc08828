// Output names: names derived from a chart's name, opening KAP and raw
// outputs, and the check that keeps the chart being read from being
// overwritten. The questions for a name are the front ends'.
#pragma once

#include <cstdio>
#include <string>

#include "output/staged.h"

class Context;

// An output written through a stdio stream (KAP, raw): the name it is opened
// under and the temporary (or device) it goes to. Dropped when destroyed
// unfinished.
struct OutputFile {
    std::string name;
    OutputNaming naming = OutputNaming::given;
    StagedFile staged;
    FILE* stream = nullptr;

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

// The input's name without its extension, then the suffix, then extension
// (nullptr: the input's own); -1 when the input name or the suffix is empty.
int get_outfile_wsuffix(std::string* name, const std::string& input_name,
                        const std::string& suffix, const char* extension);
// The output of input_name in the folder dir: the input's file name up to its
// extension, then extension; "" when either name is empty.
std::string get_outfile_in_dir(const std::string& dir, const std::string& input_name,
                               const char* extension);
// Opens out->name as it is, refusing the chart being read (input); 0, or 1
// after an error line ("Can't open output file NAME: REASON").
int open_BSB_outfile(OutputFile* out, const std::string& input, const Context& context);
// "Can't open output file NAME: REASON", an error line.
void report_unopened_output(const std::string& name, const std::string& reason,
                            const Context& context);
// Flushes the output, forces it to the disk, closes it and gives it its final
// name; 0, or -1 when any of that failed (the output is then dropped).
int BSB_finish_outfile(OutputFile* out);
// Closes the output and drops it.
void BSB_abandon_outfile(OutputFile* out);

// Whether name is the chart file input (compared by device and inode).
bool BSB_is_input_chart(const std::string& name, const std::string& input);
// True, after an error line saying so, when name is the chart being read.
bool refuse_input_chart(const std::string& name, const std::string& input,
                        const Context& context);
