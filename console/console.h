// Console dialogue: the questions that choose the output projection, zone,
// datum and units, and the entry of angles and numbers. Answers come from the
// answer stream (a terminal or a parameter file); prompts, lists and retries
// appear only when that stream is a terminal.
#pragma once

#include <cstdio>
#include <memory>

#include "driver/job.h"

struct StplnRecord;

// How the dialogue ended when it gave no projection.
enum class DialogueStatus {
    done,     // a projection was chosen
    no_zone,  // no State Plane zone could be had
    refused,  // an unsupported projection, a refused special zone or unusable
              // answers from a file; the reason is already printed
};

// Runs the whole dialogue for the job, its answers read from opts->in.
// nullptr unless *status (when given) is done.
std::unique_ptr<ProjInfo> get_output_proj_parm(JobOptions* opts, DialogueStatus* status = nullptr);

// Whether answers read from stream come from a terminal (prompts are shown
// only then); false for none.
bool BSB_is_terminal(FILE* stream);
// Reads one whitespace-delimited word of at most max_len characters (the rest
// of a longer word stays in the stream); false at the end of the stream.
bool BSB_read_word(FILE* stream, size_t max_len, std::string* word);

// The answer stream in force (stdin until the dialogue records one).
FILE* console_answer_stream();
void console_set_answer_stream(FILE* answers);
// True when the answer stream is a terminal.
bool console_answers_from_terminal();

// The projection name the dialogue gives a projection code before its own
// questions (Space Oblique Mercator and the specials then name their
// choice); "" outside the menu.
const char* console_proj_name(long code);

// --- angles ----------------------------------------------------------------------
// Asks for an angle in the mode's format (gctp.h: angle_format_name) and
// returns it packed (DDDMMMSSS.SS).
double input_angle(const char* prompt, int mode);

// --- questions of the dialogue ----------------------------------------------------
long set_units();
// The unit names of the units menu, codes 0..5; "" otherwise.
const char* console_unit_name(long code);
void falseEastNorth(double params[15]);

// A State Plane zone list: the rows of stpln_table(27 or 83).
struct ZoneList {
    const StplnRecord* rows = nullptr;
    int count = 0;
};
ZoneList zone_list_for(int nad);
long get_SP_zone(const ZoneList& list);
int check_zone(long zone, const ZoneList& list);
long list_zones(const ZoneList& list);

long get_datum();
int check_datum(long code);
long list_datums();

long yn_continue();
long get_item(const char* prompt, void (*list)(), int (*check)(long), FILE* stream);
