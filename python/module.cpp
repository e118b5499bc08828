// The module vorenza: open(path) gives a chart, convert(...) writes what
// the command line writes.
#include <sys/stat.h>

#include <cerrno>

#include "python/bridge.h"

namespace vorenza_python {

// The exception class raise_refusal sets. It is null until the module's initialisation creates it,
// and from then on this pointer holds a reference of its own.
PyObject* error_type = nullptr;

// Does not return: both paths set a Python error and throw error_already_set, so the caller must
// hold the interpreter lock. The file is looked at now, not when the refusal arose; an empty name
// skips that test and gives the module's own Error.
void raise_refusal(const std::string& line, const std::string& name) {
    struct stat st;
    if (!name.empty() && stat(name.c_str(), &st) != 0 && errno == ENOENT) {
        PyErr_SetString(PyExc_FileNotFoundError, line.c_str());
        throw py::error_already_set();
    }
    PyErr_SetString(error_type, line.c_str());
    throw py::error_already_set();
}

void SaidLines::add(Severity severity, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An error made only of newlines leaves first_error_ empty, so the next error can still fill
    // it. From "\n\nbad" it keeps "bad", while lines_ gets the line untrimmed.
    if (severity == Severity::error && first_error_.empty()) {
        const size_t start = line.find_first_not_of('\n');
        if (start != std::string::npos) first_error_ = line.substr(start);
    }
    lines_.emplace_back(severity, line);
}

std::vector<std::pair<Severity, std::string>> SaidLines::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The exchange empties lines_ under the lock, so each line is handed out once; first_error_
    // stays for a later first_error().
    return std::exchange(lines_, {});
}

std::string SaidLines::first_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_error_;
}

py::object diagnostics_target(const py::object& given) {
    if (!given.is_none()) {
        if (!PyCallable_Check(given.ptr()))
            throw py::type_error("diagnostics must be a callable (severity, line) or None");
        return given;
    }
    return py::module_::import("logging").attr("getLogger")("vorenza");
}

namespace {

const char* severity_name(Severity severity) {
    switch (severity) {
        case Severity::debug: return "debug";
        case Severity::note: return "note";
        case Severity::warning: return "warning";
        // Leaves the switch for the final return, which also answers for a value outside the enum.
        case Severity::error: break;
    }
    return "error";
}

// The logging method of each severity.
const char* log_method(Severity severity) {
    switch (severity) {
        case Severity::debug: return "debug";
        case Severity::note: return "info";
        case Severity::warning: return "warning";
        case Severity::error: break;
    }
    return "error";
}

}  // namespace

void deliver(const py::object& target, Severity severity, const std::string& line) {
    const size_t start = line.find_first_not_of('\n');
    const std::string text = start == std::string::npos ? "" : line.substr(start);
    const py::module_ logging = py::module_::import("logging");
    // deliver() tells the two kinds of target apart here. The logger gets a fixed "%s" with the
    // text as its argument, so a percent sign in the text stays plain text.
    if (py::isinstance(target, logging.attr("Logger")))
        target.attr(log_method(severity))("%s", text);
    else
        target(severity_name(severity), text);
}

GridFit grid_fit_of(const std::string& name) {
    GridFit fit = GridFit::best;
    if (!grid_fit_from_name(name, &fit))
        throw py::value_error("Invalid grid fit '" + name + "': give best, all or header.");
    return fit;
}

int dateline_of(const std::string& name) {
    if (name == "western") return kDatelineWestern;
    if (name == "eastern") return kDatelineEastern;
    if (name == "none") return kDatelineNone;
    throw py::value_error("Invalid date line '" + name + "': give western, eastern or none.");
}

}  // namespace vorenza_python

PYBIND11_MODULE(vorenza, module) {
    namespace vp = vorenza_python;
    module.doc() =
        "Raster nautical charts (BSB/KAP) read and converted to other projections: "
        "open(path) gives a chart, convert(path, out, system, format) writes what the "
        "vorenza command writes.";
    // Made before the chart and conversion parts are added, so the class exists by the time a
    // caller can reach raise_refusal.
    vp::error_type = PyErr_NewException("vorenza.Error", PyExc_RuntimeError, nullptr);
    // Borrowing adds a reference for the attribute; stealing would leave error_type without one.
    module.attr("Error") = pybind11::reinterpret_borrow<pybind11::object>(vp::error_type);
    vp::add_chart(module);
    vp::add_convert(module);
}
