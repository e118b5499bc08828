// The output system of -s. vorenza-resolve reads the name with PROJ and
// answers with the engine system; PROJ is loaded by that program only, and
// the name reaches it as one argument, never through a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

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

struct Answer {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string text;
};

// Runs the helper with the system as its only argument; false when it
// cannot be started.
bool run_resolver(const std::string& program, const std::string& system, Answer* answer) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(system.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer->text.size() < kAnswerLimit) answer->text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    answer->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

}  // namespace

int output_system_from(const std::string& system, ProjInfo* proj) {
    if (system.size() > kSystemLimit) {
        std::fprintf(stderr, "The output system given with -s is longer than %zu characters.\n",
                     kSystemLimit);
        return 1;
    }
    const std::string resolver = companion_program("vorenza-resolve");
    Answer answer;
    if (resolver.empty() || !run_resolver(resolver, system, &answer)) {
        std::fprintf(stderr, "-s needs the program vorenza-resolve, which is not installed.\n");
        return 1;
    }
    if (answer.status == 1 && !line(answer.text, 0).empty()) {
        std::fprintf(stderr, "%s\n", shown_name(line(answer.text, 0)).c_str());
        return 1;
    }
    // The answer is the engine system as vorenza-transform reads it.
    transform::System s;
    if (answer.status != 0 || !transform::parse_system(line(answer.text, 0).c_str(), &s) ||
        *console_proj_name(s.code) == '\0' || *console_unit_name(s.unit) == '\0' ||
        !datum_record(s.datum)) {
        std::fprintf(stderr, "vorenza-resolve failed on the output system (status %d).\n",
                     answer.status);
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
    const std::string zone =
        s.code == UTM || s.code == SPCS ? text_printf(" zone %ld", proj->zone) : "";
    note_printf("Output system %s: %s%s, %s, %s\n", shown_name(line(answer.text, 1)).c_str(),
                proj->proj_name.c_str(), zone.c_str(), proj->datum_name.c_str(),
                proj->units_name.c_str());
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
    if (resolver.empty() || !run_resolver(resolver, text, &answer)) {
        *why = "reading a coordinate system needs the program vorenza-resolve, which is not installed";
        return false;
    }
    if (answer.status == 1 && !line(answer.text, 0).empty()) {
        *why = line(answer.text, 0);
        return false;
    }
    transform::System s;
    if (answer.status != 0 || !transform::parse_system(line(answer.text, 0).c_str(), &s) ||
        *console_proj_name(s.code) == '\0' || *console_unit_name(s.unit) == '\0' ||
        !datum_record(s.datum)) {
        *why = "vorenza-resolve failed on the system (status " + std::to_string(answer.status) + ")";
        return false;
    }
    *system = s;
    *name = line(answer.text, 1);
    return true;
}
