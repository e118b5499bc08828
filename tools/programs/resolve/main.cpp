// vorenza-resolve SYSTEM: the program's reader of output systems named by
// EPSG code, PROJ string or WKT. It prints the engine system on one line,
// the system's name on the next and "epsg N" (0 without a code) on the
// third; for a datum the table lacks three more: the datum's line, its name
// and how it is shifted (status 0). Otherwise one line saying why the system
// cannot be had (status 1).
//
// vorenza-resolve --identify SYSTEM [DATUM NAME]: the EPSG system an engine
// system is (DATUM and NAME describe a datum code beyond the table, as the
// first form gives them): "epsg N" and its name (status 0), or one line
// saying there is none (status 1).
//
// vorenza starts it for -s and to name a TIFF's system, so that the program
// itself never loads PROJ.
//
// vorenza-resolve --search QUERY: the systems matching a code or words (the
// window's finder), one a line.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/programs/resolve/resolve.h"
#include "tools/programs/resolve/search.h"

namespace {

int identify(int argc, char** argv) {
    transform::System system;
    RuntimeDatum datum;
    const bool described = argc == 5;
    if ((argc != 3 && argc != 5) || !transform::parse_system(argv[2], &system) ||
        (described && !transform::parse_datum(argv[3], argv[4], &datum))) {
        std::fputs("usage: vorenza-resolve --identify SYSTEM [DATUM NAME]\n", stderr);
        return 2;
    }
    if (described) {
        system.datum = datum_register(datum);
    } else if (system.datum >= DATUM_RUNTIME_FIRST) {
        std::fputs("vorenza-resolve: the system's datum needs its description\n", stderr);
        return 2;
    }
    std::string name;
    const int code = identify_system(system, described ? &datum : nullptr, &name);
    if (code == 0) {
        std::printf("no EPSG system is the system\n");
        return 1;
    }
    std::printf("epsg %d\n%s\n", code, name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--identify") == 0) return identify(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--search") == 0) return search_main(argv[2]);
    if (argc != 2) {
        std::fputs("usage: vorenza-resolve SYSTEM\n       vorenza-resolve --identify SYSTEM [DATUM NAME]\n"
                   "       vorenza-resolve --search QUERY\n",
                   stderr);
        return 2;
    }
    ResolvedSystem r;
    std::string why;
    if (!resolve_system(argv[1], &r, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    std::printf("%s\n%s\nepsg %d\n", format_system(r.system).c_str(), r.name.c_str(), r.epsg);
    if (r.datum)
        std::printf("%s\n%s\n%s\n", transform::format_datum(*r.datum).c_str(),
                    r.datum->name.c_str(), r.datum_note.c_str());
    return 0;
}
