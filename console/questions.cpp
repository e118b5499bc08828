// The dialogue's shared questions: units, false easting and northing, State
// Plane zones, datums, numbered choices and the paging question.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "console/answer_reader.h"
#include "console/console.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"

using console::ReadStatus;

namespace {

// Null stands for stdin. The stream is borrowed: nothing here closes it, so whoever sets it must
// keep it open for as long as questions are asked.
FILE* g_answers = nullptr;

// Taken as a request for the list only when the answers come from a terminal; from a file, -999 is
// checked like any other number.
constexpr long kListRequest = -999;

// Paging happens after the rows whose index leaves 41 when divided by 44.
bool page_break_after(int index) { return index % 44 == 41; }

}  // namespace

FILE* console_answer_stream() { return g_answers ? g_answers : stdin; }

void console_set_answer_stream(FILE* answers) { g_answers = answers; }

bool console_answers_from_terminal() { return BSB_is_terminal(console_answer_stream()); }

const char* console_unit_name(long code) { return gctp_unit_name(code); }

// Returns only a code whose unit is linear. At a terminal a wrong answer is asked again; from a
// file, an unreadable or unknown code goes to answer_unusable, and a known unit that is not linear
// goes to answer_out_of_range.
long set_units() {
    static const char kQuestion[] = "Select output units:";
    FILE* in = console_answer_stream();
    const bool tty = console_answers_from_terminal();
    for (;;) {
        if (tty) std::printf("%s\n", kQuestion);
        if (isatty(STDIN_FILENO)) {
            for (const GctpUnit& unit : gctp_units()) std::printf("%ld = %s\n", unit.code, unit.name);
        }
        long code = 0;
        const ReadStatus st = console::read_long(in, &code);
        if (st == ReadStatus::end) console::answers_ended(kQuestion);
        if (st == ReadStatus::bad) {
            if (!tty) console::answer_unusable(kQuestion);
            // What is left of the line has to go before the question is put again, or it could be
            // taken for the next answer.
            console::discard_line(in);
            std::fprintf(stderr, "error setting units, try again\n");
            continue;
        }
        // Only the projections ask for units, and their coordinates are lengths.
        const GctpUnit* unit = gctp_unit(code);
        if (unit && unit->linear) return code;
        if (!tty) {
            if (!unit) console::answer_unusable(kQuestion);
            console::answer_out_of_range(kQuestion, "a projected output is in feet or meters: 1, 2 or 5");
        }
        std::fprintf(stderr, "invalid selection, try again\n");
    }
}

// Writes just the two false-origin slots of params, each only after param_range_problem has
// returned an empty text for the value.
void falseEastNorth(double params[15]) {
    const auto ask = [](const ParamDescriptor& row, const char* question) {
        for (;;) {
            const double value = console::ask_double(question);
            const std::string problem = param_range_problem(row, value);
            if (problem.empty()) return value;
            console::answer_out_of_range(question, problem);
        }
    };
    params[GCTP_FALSE_EASTING] = ask({GCTP_FALSE_EASTING, "False Easting", 0}, "False Easting in meters? ");
    params[GCTP_FALSE_NORTHING] =
        ask({GCTP_FALSE_NORTHING, "False Northing", 0}, "False Northing in meters? ");
}

ZoneList zone_list_for(int nad) {
    ZoneList list;
    list.rows = stpln_table(nad, &list.count);
    // With a count of 0, check_zone and list_zones run over no rows and so never touch the null
    // pointer.
    if (!list.rows) list.count = 0;
    return list;
}

int check_zone(long zone, const ZoneList& list) {
    for (int i = 0; i < list.count; ++i) {
        if (list.rows[i].zone == zone) return 0;
    }
    return -1;
}

// Returns 0 when the rows run out, otherwise what ended the paging: -1 for a stop, or the number
// typed at the pause. Two zones share a line, and the pauses come after rows 41, 85, 129 and so
// on, all odd, so a pause never splits a line.
long list_zones(const ZoneList& list) {
    for (int i = 0; i < list.count; ++i) {
        const StplnRecord& row = list.rows[i];
        std::printf("%18.18s %10.10s %6ld  ", row.state, row.zone_name, row.zone);
        if (i % 2 == 1) std::printf("\n");
        if (page_break_after(i)) {
            const long answer = yn_continue();
            if (answer != -2) return answer;
        }
    }
    std::printf("\n");
    return 0;
}

// From a file there is one try: an unreadable or unknown zone is reported on stderr and gives -1.
// A terminal is asked until the zone is in the list.
long get_SP_zone(const ZoneList& list) {
    static const char kQuestion[] = "Enter the FIPS zone number, or -999 for a list";
    FILE* in = console_answer_stream();
    const bool tty = console_answers_from_terminal();
    for (;;) {
        if (tty) std::printf("%s\n", kQuestion);
        long zone = 0;
        const ReadStatus st = console::read_long(in, &zone);
        if (st != ReadStatus::ok) {
            if (!tty) {
                std::fprintf(stderr, "Failed to read the input zone number!\n");
                return -1;
            }
            if (st == ReadStatus::end) console::answers_ended(kQuestion);
            console::discard_line(in);
            continue;
        }
        if (tty && zone == kListRequest) {
            // A number typed at a pause replaces the request and is checked like a zone typed
            // directly; 0 (list finished) and -1 (stopped) bring the question back.
            zone = list_zones(list);
            if (zone <= 0) continue;
        }
        if (check_zone(zone, list) == 0) return zone;
        if (!tty) {
            std::fprintf(stderr, "Zone %ld was not found as a valid zone number\n", zone);
            return -1;
        }
        std::printf("Invalid zone! I find no zone #%ld\n", zone);
    }
}

// Covers the table's codes 0 to 140 only; codes handed out by datum_register start at 1000 and are
// refused here.
int check_datum(long code) { return (code >= 0 && code < DATUM_COUNT) ? 0 : -1; }

// The end of the list gives -1, not 0 as in list_zones, because 0 is itself a datum code.
long list_datums() {
    for (int i = 0; i < DATUM_COUNT; ++i) {
        std::printf("%22.22s %6d  ", datum_name(i), i);
        if (i % 2 == 1) std::printf("\n");
        // The last row, 140, pauses too, so a number can still be typed after the short final
        // screen of rows 130 to 140.
        if (page_break_after(i) || i == DATUM_COUNT - 1) {
            const long answer = yn_continue();
            if (answer != -2) return answer;
        }
    }
    std::printf("\n");
    return -1;
}

long get_datum() {
    static const char kQuestion[] = "Enter the datum number, or -999 for a list";
    FILE* in = console_answer_stream();
    const bool tty = console_answers_from_terminal();
    for (;;) {
        if (tty) std::printf("%s\n", kQuestion);
        long code = 0;
        const ReadStatus st = console::read_long(in, &code);
        if (st != ReadStatus::ok) {
            if (!tty) return -1;
            if (st == ReadStatus::end) console::answers_ended(kQuestion);
            console::discard_line(in);
            continue;
        }
        if (tty && code == kListRequest) {
            code = list_datums();
            if (code < 0) continue;
        }
        if (check_datum(code) == 0) return code;
        if (!tty) return -1;
        std::printf("Invalid datum! I find no datum #%ld\n", code);
    }
}

// Gives -2 to go on, the number when the word starts with a digit, and -1 for anything else; "-5"
// therefore stops the list, as its first character is no digit.
long yn_continue() {
    static const char kQuestion[] = "More? (y/n or number) ";
    if (console_answers_from_terminal()) console::prompt(kQuestion);
    std::string word;
    if (console::read_word(console_answer_stream(), &word) == ReadStatus::end) {
        console::answers_ended(kQuestion);
    }
    if (word[0] == 'y' || word[0] == 'Y') return -2;
    // The cast matters: std::isdigit is undefined for negative values, which a plain char may
    // hold.
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return console::leading_number(word);
    return -1;
}

// Both callbacks may be null: without list a request for it just repeats the question, and without
// check every number that can be read is accepted. check returns 0 for a good value.
long get_item(const char* prompt, void (*list)(), int (*check)(long), FILE* stream) {
    const bool tty = BSB_is_terminal(stream);
    for (;;) {
        if (tty) std::printf("%s\n", prompt);
        long value = 0;
        const ReadStatus st = console::read_long(stream, &value);
        if (st != ReadStatus::ok) {
            if (!tty) return -1;
            if (st == ReadStatus::end) console::answers_ended(prompt);
            console::discard_line(stream);
            continue;
        }
        if (tty && value == kListRequest) {
            if (list) list();
            continue;
        }
        if (!check || check(value) == 0) return value;
        if (!tty) return -1;
        std::printf("Invalid value! I don't know #%ld\n", value);
    }
}
