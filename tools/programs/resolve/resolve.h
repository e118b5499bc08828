// The output system named as a GIS names it (EPSG code, PROJ string or WKT),
// read with PROJ and mapped onto the engine system that computes the same
// coordinates: projection code, zone, unit, datum and the 15 parameters.
// PROJ only reads the name; every conversion runs on the engine.
#pragma once

#include <string>

#include "tools/programs/transform_parse.h"

struct ResolvedSystem {
    transform::System system;  // zone 0 except for UTM and State Plane
    std::string name;          // the system's own name, with its EPSG code when it has one
};

// False with one line in *why naming what is unknown or what the engine
// lacks (method, datum, unit, parameter) when no engine system computes the
// named one exactly.
bool resolve_system(const std::string& text, ResolvedSystem* out, std::string* why);

// "CODE ZONE UNIT DATUM P0 ... P14", the system syntax vorenza-transform takes.
std::string format_system(const transform::System& system);
