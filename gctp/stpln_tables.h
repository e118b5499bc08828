// The compiled-in State Plane zone tables (generated into stpln_tables.cpp).
#pragma once

#include "gctp/gctp_internal.h"

struct StplnTable {
    const StplnRecord* records;
    int count;
};

// The forward initialiser reads the forward table of its datum and the
// inverse initialiser the inverse one; each pair holds the same records.
extern const StplnTable kStplnNad27Forward;
extern const StplnTable kStplnNad27Inverse;
extern const StplnTable kStplnNad83Forward;
extern const StplnTable kStplnNad83Inverse;
