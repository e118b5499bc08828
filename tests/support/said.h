// A context whose lines are kept as the console prints them, for tests of
// what a conversion says.
#pragma once

#include <string>

#include "reproject/context.h"

namespace vt {

struct Said {
    Context context;
    std::string text;  // every line said, each with its line end

    explicit Said(const ConversionOptions& options = {}) {
        context.options = options;
        context.diagnostics = [this](Severity, const std::string& line) { text += line + "\n"; };
    }
    Said(const Said&) = delete;
    Said& operator=(const Said&) = delete;
    // What was said since the last call.
    std::string take() {
        std::string t;
        t.swap(text);
        return t;
    }
};

}  // namespace vt
