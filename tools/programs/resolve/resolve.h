// The output system named as a GIS names it (EPSG code, PROJ string or WKT),
// read with PROJ and mapped onto the engine system that computes the same
// coordinates: projection code, zone, unit, datum and the 15 parameters.
// PROJ only reads the name (and the parameters of its datum's shift to
// WGS 84); every conversion runs on the engine.
#pragma once

#include <optional>
#include <string>

#include "datum/datum.h"
#include "tools/programs/transform_parse.h"

struct ResolvedSystem {
    transform::System system;  // zone 0 except for UTM and State Plane
    std::string name;          // the system's own name, with its EPSG code when it has one
    int epsg = 0;              // the system's EPSG code; 0 when it has none
    // A datum the table lacks, described by PROJ and registered in this
    // process under system.datum; with one line on how it is shifted.
    std::optional<RuntimeDatum> datum;
    std::string datum_note;
};

// False with one line in *why naming what is unknown or what the engine
// lacks (method, datum, unit, parameter) when no engine system computes the
// named one exactly.
bool resolve_system(const std::string& text, ResolvedSystem* out, std::string* why);

// The EPSG system whose coordinates are those of the engine system (datum
// included): PROJ's identification of the system, each candidate read back
// as the engine system it is and checked against the given one at points
// of its area. 0 when none is. `datum` describes a registered datum code.
int identify_system(const transform::System& system, const RuntimeDatum* datum,
                    std::string* name);

using transform::format_system;
