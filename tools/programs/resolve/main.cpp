// vorenza-resolve SYSTEM: the program's reader of output systems named by
// EPSG code, PROJ string or WKT. It prints the engine system on one line and
// the system's name on the next (status 0), or one line saying why the
// system cannot be had (status 1). vorenza starts it for -s, so that the
// program itself never loads PROJ. With --search QUERY it lists the systems
// matching a code or words instead (the window's finder).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/programs/resolve/resolve.h"
#include "tools/programs/resolve/search.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--search") == 0) return search_main(argv[2]);
    if (argc != 2) {
        std::fputs("usage: vorenza-resolve SYSTEM | --search QUERY\n", stderr);
        return 2;
    }
    ResolvedSystem r;
    std::string why;
    if (!resolve_system(argv[1], &r, &why)) {
        std::printf("%s\n", why.c_str());
        return 1;
    }
    std::printf("%s\n%s\n", format_system(r.system).c_str(), r.name.c_str());
    return 0;
}
