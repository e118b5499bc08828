/*
 * Filters and formats the lines a conversion has to say. The printf-style methods go through sayv,
 * and it and say ask wants before they reach the callback. The word lookup for the grid fit stands
 * apart from this.
 */
#include "reproject/context.h"

#include "gctp/text.h"

// The match is exact, case included. On false *fit is left as it was, so a caller's default
// survives.
bool grid_fit_from_name(const std::string& name, GridFit* fit) {
    static const struct {
        const char* name;
        GridFit fit;
    } kNames[] = {{"best", GridFit::best}, {"all", GridFit::all}, {"header", GridFit::header}};
    for (const auto& n : kNames) {
        if (name != n.name) continue;
        *fit = n.fit;
        return true;
    }
    return false;
}

bool Context::wants(Severity severity) const {
    // Without a callback even errors are dropped, and calling an empty std::function would throw.
    if (!diagnostics) return false;
    switch (severity) {
        // Independent of quiet: with both set, debug lines come through while notes and warnings
        // do not.
        case Severity::debug: return options.debug;
        case Severity::note:
        case Severity::warning: return !options.quiet;
        case Severity::error: return true;
    }
    return true;
}

void Context::say(Severity severity, const std::string& line) const {
    if (wants(severity)) diagnostics(severity, line);
}

void Context::sayv(Severity severity, const char* format, va_list args) const {
    // The text is built only once the line is wanted, so a muted line costs no formatting.
    if (wants(severity)) diagnostics(severity, text_vprintf(format, args));
}

void Context::sayf(Severity severity, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    sayv(severity, format, args);
    va_end(args);
}

#define CONTEXT_SAY(name, severity)                  \
    void Context::name(const char* format, ...) const { \
        va_list args;                                \
        va_start(args, format);                      \
        sayv(severity, format, args);                \
        va_end(args);                                \
    }
CONTEXT_SAY(note, Severity::note)
CONTEXT_SAY(warning, Severity::warning)
CONTEXT_SAY(error, Severity::error)
CONTEXT_SAY(debug, Severity::debug)
#undef CONTEXT_SAY
