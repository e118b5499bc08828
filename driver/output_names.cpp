/*
 * Settles the name of a chart's output and opens the sink under it. open_output chooses the way: a
 * name made from the chart and a suffix, the name already in the request, or a question. The two
 * asking loops try the request's name first and, when the sink turns it down, clear it and ask
 * again as long as someone can answer at a terminal. The request carries the name between these
 * steps, along with whether the program or the user chose it.
 */
#include "driver/output_names.h"

#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "gctp/text.h"
#include "output/sinks.h"
#include "reproject/context.h"

namespace {

// A name typed is one word of at most this many characters.
constexpr size_t kNameLimit = 199;
// Failed reads of a TIFF's name from a terminal before giving up.
constexpr int kTiffNameReads = 5;

// Asked on the answer stream, again from a terminal after a name that
// cannot be written.
int open_asking_on_answers(RasterSink& sink, SinkRequest* request, FILE* answers,
                           const Context& context) {
    // The first pass asks nothing when the request already has a name. Each later pass starts with
    // the name cleared and so asks.
    for (;;) {
        if (request->name.empty()) {
            if (BSB_is_terminal(answers)) {
                std::printf("\n Please enter the name of the output file: ");
                std::fflush(stdout);
            }
            std::string name;
            if (!BSB_read_word(answers, kNameLimit, &name)) return -1;
            request->name = name;
            // A typed name is the user's own choice, no longer one made by the program.
            request->derived_name = false;
            context.note("\noutput filename now set to %s", shown_name(name).c_str());
        }
        const SinkOpen opened = sink.open(*request);
        if (opened == SinkOpen::opened) return 0;
        // A failed open is final. Any other refusal is worth a new name, but only from a terminal:
        // answers from a file or pipe get a single try.
        if (opened == SinkOpen::failed || !BSB_is_terminal(answers)) return -1;
        request->name.clear();
    }
}

// Asked on the answer stream until a name is read, then again on standard
// input while it is a terminal, counting the failed reads there.
int open_asking_on_stdin(RasterSink& sink, SinkRequest* request, FILE* answers,
                         const Context& context) {
    // get_tiff_outname returns 0 at once for a name that is already set, so a given or derived
    // name skips this loop.
    while (get_tiff_outname(&request->name, answers) != 0) {
        // An ended answer stream will never give a name.
        if (!answers || std::feof(answers) || std::ferror(answers)) {
            context.error("No output file name for %s; giving up.",
                          shown_name(request->input).c_str());
            return -1;
        }
        context.error("Error getting the name for some reason, try again.");
    }
    // Counted over the whole call and not reset when a name is read but turned down.
    int failed_reads = 0;
    for (;;) {
        const SinkOpen opened = sink.open(*request);
        if (opened == SinkOpen::opened) return 0;
        if (opened == SinkOpen::failed || !isatty(0)) return -1;
        request->derived_name = false;
        request->name.clear();
        while (get_tiff_outname(&request->name, stdin) != 0) {
            // Failed reads one to four each print a retry line; the fifth gives up without one.
            if (++failed_reads >= kTiffNameReads) return -1;
            context.error("retry getting outfilename #%d", failed_reads);
        }
    }
}

}  // namespace

// Returns a pointer into *suffix, good only until that string is changed or destroyed. When no
// word is read, *suffix keeps what it held.
char* get_output_suffix(std::string* suffix, int size, FILE* answers) {
    if (BSB_is_terminal(answers)) {
        std::printf("\nYou are processing multiple input files, please enter a suffix\n");
        std::printf("to append to the files.  Example: a suffix of _merc and an input\n");
        std::printf("file of 11009_1.kap will produce an output file of 11009_1_merc.kap\n\n");
        std::printf("Desired suffix? ");
        std::fflush(stdout);
    }
    std::string word;
    // size counts a closing null as a C buffer would: 101 allows 100 characters, and 1 or less
    // reads nothing.
    if (size > 1 && BSB_read_word(answers, static_cast<size_t>(size - 1), &word)) *suffix = word;
    return suffix->data();
}

// Returns 0 with a name in place, or -1 for a null pointer or a failed read, which leaves the name
// empty.
int get_tiff_outname(std::string* name, FILE* answers) {
    if (!name) return -1;
    if (!name->empty()) return 0;
    if (isatty(0)) {
        std::printf("\n Please enter name of the output file: ");
        std::fflush(stdout);
    }
    std::string word;
    if (!BSB_read_word(answers, kNameLimit, &word)) return -1;
    *name = word;
    return 0;
}

int open_output(RasterSink& sink, SinkRequest* request, const SinkFormat& format, FILE* answers,
                bool several, const std::string& suffix, const Context& context, bool ask) {
    // With several charts the derived name replaces whatever the request held. A format not named
    // after its charts goes on to the cases below.
    if (several && format.named_after_chart) {
        request->name = several_output_name(format, request->input, suffix);
        request->derived_name = true;
        if (request->name.empty()) return -1;
        // Even a derived name may be turned down by the sink; this way the user can then type
        // another.
        if (format.questions == NameQuestions::image && ask)
            return open_asking_on_stdin(sink, request, answers, context);
        if (format.questions == NameQuestions::image)
            return sink.open(*request) == SinkOpen::opened ? 0 : -1;
        context.note("\noutput filename now set to %s", shown_name(request->name).c_str());
        return sink.open(*request) == SinkOpen::opened ? 0 : -1;
    }
    // Without questions there is one attempt with the name given, and an empty name is an error.
    if (!ask) {
        if (request->name.empty()) {
            context.error("No output file name for %s.", shown_name(request->input).c_str());
            return -1;
        }
        return sink.open(*request) == SinkOpen::opened ? 0 : -1;
    }
    if (format.questions == NameQuestions::image)
        return open_asking_on_stdin(sink, request, answers, context);
    return open_asking_on_answers(sink, request, answers, context);
}
