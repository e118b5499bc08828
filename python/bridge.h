// What the module's files share: its exception, where the lines a call says
// go, and the options read from keywords.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "reproject/context.h"

namespace vorenza_python {

namespace py = pybind11;

// vorenza.Error, made when the module is loaded.
extern PyObject* error_type;

// The program's line for a refused chart or conversion as an exception:
// FileNotFoundError when name stands for no file, else vorenza.Error.
[[noreturn]] void raise_refusal(const std::string& line, const std::string& name);

// The lines one call says, from any thread; the first error is the line an
// exception carries.
class SaidLines {
public:
    void add(Severity severity, const std::string& line);
    std::vector<std::pair<Severity, std::string>> take();
    std::string first_error() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Severity, std::string>> lines_;
    std::string first_error_;
};

// Where a call's lines go: the callable given (severity name, line), or the
// logging module's logger "vorenza" for None. Needs the GIL.
py::object diagnostics_target(const py::object& given);
// One line to the target; the GIL held. A line's leading line ends (kept
// apart from a progress line on a terminal) are dropped.
void deliver(const py::object& target, Severity severity, const std::string& line);

// A str, bytes or os.PathLike path as the program takes names.
std::string path_text(const py::object& path);

// The keyword values of --fit and -b: "best", "all", "header"; "western",
// "eastern", "none". ValueError for others.
GridFit grid_fit_of(const std::string& name);
int dateline_of(const std::string& name);

// vorenza-resolve beside this module (the build tree) or where the
// installation puts it; "" when there is none.
std::string resolver_program();

void add_chart(py::module_& module);
void add_convert(py::module_& module);

}  // namespace vorenza_python
