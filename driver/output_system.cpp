// The output system of -s. vorenza-resolve reads the name with PROJ and
// answers with the engine system; PROJ is loaded by that program only, and
// the name reaches it as one argument, never through a shell.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "datum/datum.h"
#include "driver/driver.h"
#include "gctp/gctp.h"
#include "gctp/text.h"
#include "tools/programs/transform_parse.h"

extern char** environ;

namespace {

// The longest system text passed on (a WKT is a few kilobytes) and the
// most of the answer that is read.
constexpr size_t kSystemLimit = 65536;
constexpr size_t kAnswerLimit = 65536;

// How long the helper may take. PROJ answers from its database in a fraction
// of a second; a name that makes it wait (+init= naming a FIFO, a file on a
// hung network mount) must not keep the run waiting with it.
constexpr int kResolveSeconds = 5;

struct Answer {
    int status = -1;  // the exit status, -1 when it did not exit
    bool timed_out = false;
    std::string text;
};

// Runs the helper with the arguments; false when it cannot be started.
bool run_resolver(const std::string& program, const std::vector<std::string>& args,
                  Answer* answer) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kResolveSeconds);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{out[0], POLLIN, 0};
        const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            answer->timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer->text.size() < kAnswerLimit) answer->text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // The answer ends when the helper closes its output; one that closes it
    // and goes on is stopped at the deadline all the same.
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && Clock::now() >= deadline) {
            answer->timed_out = true;
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done == 0) poll(nullptr, 0, 10);
    }
    answer->status = WIFEXITED(status) && !answer->timed_out ? WEXITSTATUS(status) : -1;
    return true;
}

std::string line(const std::string& text, size_t index) {
    size_t begin = 0;
    for (size_t i = 0; i < index && begin != std::string::npos; ++i) {
        begin = text.find('\n', begin);
        if (begin != std::string::npos) ++begin;
    }
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find('\n', begin) - begin);
}

// "epsg N" as the helper writes it; 0 for anything else.
int epsg_of(const std::string& line) {
    long code = 0;
    std::vector<double> v;
    if (line.rfind("epsg ", 0) != 0 || !transform::parse_numbers(line.substr(5), v) ||
        v.size() != 1 || !transform::as_long(v[0], &code) || code < 0 || code > 32766)
        return 0;
    return static_cast<int>(code);
}

// The system as the conversion will have it: geographic outputs are made
// in degrees whatever the unit asked for.
std::string output_system_text(const ProjInfo& proj) {
    return gctp_system_text(proj.projcode, proj.zone, proj.projcode == GEO ? DEGREE : proj.units,
                            proj.datum, proj.params);
}

}  // namespace

void find_output_epsg(ProjInfo* proj, const Context& context) {
    find_output_epsg(proj, context, companion_program("vorenza-resolve"));
}

void find_output_epsg(ProjInfo* proj, const Context& context, const std::string& resolver) {
    if (!proj) return;
    const std::string system = output_system_text(*proj);
    if (proj->epsg_system == system) return;
    proj->epsg = 0;
    proj->epsg_system = system;
    std::vector<std::string> args{"--identify", system};
    if (const RuntimeDatum* d = runtime_datum(proj->datum)) {
        args.push_back(transform::format_datum(*d));
        args.push_back(d->name);
    }
    Answer answer;
    if (resolver.empty() || !run_resolver(resolver, args, &answer) || answer.status != 0) return;
    proj->epsg = epsg_of(line(answer.text, 0));
    if (proj->epsg != 0)
        context.note("The TIFF names its system %s", shown_name(line(answer.text, 1)).c_str());
}

int output_system_from(const std::string& system, ProjInfo* proj, const Context& context) {
    return output_system_from(system, proj, context, companion_program("vorenza-resolve"));
}

int output_system_from(const std::string& system, ProjInfo* proj, const Context& context,
                       const std::string& resolver) {
    if (system.size() > kSystemLimit) {
        context.error("The output system given with -s is longer than %zu characters.",
                      kSystemLimit);
        return 1;
    }
    Answer answer;
    if (resolver.empty() || !run_resolver(resolver, {system}, &answer)) {
        context.error("-s needs the program vorenza-resolve, which is not installed.");
        return 1;
    }
    if (answer.timed_out) {
        context.error("vorenza-resolve gave no answer on the output system within %d seconds "
                      "and was stopped.",
                      kResolveSeconds);
        return 1;
    }
    if (answer.status == 1 && !line(answer.text, 0).empty()) {
        context.error("%s", shown_name(line(answer.text, 0)).c_str());
        return 1;
    }
    // The answer is the engine system as vorenza-transform reads it, then
    // its name and EPSG code; a datum the table lacks follows, described.
    transform::System s;
    RuntimeDatum described;
    const bool has_datum = transform::parse_datum(line(answer.text, 3), line(answer.text, 4),
                                                  &described);
    const bool parsed =
        answer.status == 0 && transform::parse_system(line(answer.text, 0).c_str(), &s);
    if (parsed && has_datum) s.datum = datum_register(described);
    if (!parsed || *console_proj_name(s.code) == '\0' || *console_unit_name(s.unit) == '\0' ||
        !datum_record(s.datum)) {
        context.error("vorenza-resolve failed on the output system (status %d).", answer.status);
        return 1;
    }
    // What the dialogue fills for the same answers.
    *proj = ProjInfo{};
    proj->projcode = s.code;
    if (s.code == UTM || s.code == SPCS) proj->zone = s.zone;
    for (int i = 0; i < GCTP_NPARMS; ++i) proj->params[i] = s.parm[i];
    proj->units = s.unit;
    proj->datum = s.datum;
    proj->proj_name = console_proj_name(s.code);
    proj->datum_name = datum_name(s.datum);
    proj->units_name = console_unit_name(s.unit);
    proj->epsg = epsg_of(line(answer.text, 2));
    proj->epsg_system = output_system_text(*proj);
    const std::string zone =
        s.code == UTM || s.code == SPCS ? text_printf(" zone %ld", proj->zone) : "";
    context.note("Output system %s: %s%s, %s, %s", shown_name(line(answer.text, 1)).c_str(),
                 proj->proj_name.c_str(), zone.c_str(), proj->datum_name.c_str(),
                 proj->units_name.c_str());
    if (has_datum && !line(answer.text, 5).empty())
        context.note("%s", shown_name(line(answer.text, 5)).c_str());
    return 0;
}

bool resolve_system_text(const std::string& text, transform::System* system, std::string* name,
                         std::string* why, const std::string& program) {
    if (text.size() > kSystemLimit) {
        *why = "the system is longer than " + std::to_string(kSystemLimit) + " characters";
        return false;
    }
    const std::string resolver = program.empty() ? companion_program("vorenza-resolve") : program;
    Answer answer;
    if (resolver.empty() || !run_resolver(resolver, {text}, &answer)) {
        *why = "reading a coordinate system needs the program vorenza-resolve, which is not installed";
        return false;
    }
    if (answer.timed_out) {
        *why = "vorenza-resolve gave no answer within " + std::to_string(kResolveSeconds) +
               " seconds and was stopped";
        return false;
    }
    if (answer.status == 1 && !line(answer.text, 0).empty()) {
        *why = line(answer.text, 0);
        return false;
    }
    transform::System s;
    RuntimeDatum described;
    const bool has_datum = transform::parse_datum(line(answer.text, 3), line(answer.text, 4),
                                                  &described);
    const bool parsed =
        answer.status == 0 && transform::parse_system(line(answer.text, 0).c_str(), &s);
    if (parsed && has_datum) s.datum = datum_register(described);
    if (!parsed || *console_proj_name(s.code) == '\0' || *console_unit_name(s.unit) == '\0' ||
        !datum_record(s.datum)) {
        *why = "vorenza-resolve failed on the system (status " + std::to_string(answer.status) + ")";
        return false;
    }
    *system = s;
    *name = line(answer.text, 1);
    return true;
}

SystemTextResolver program_system_resolver(const std::string& program) {
    return [program](const std::string& text, transform::System* system, std::string* name,
                     std::string* why) {
        return resolve_system_text(text, system, name, why, program);
    };
}
