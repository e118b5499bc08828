#!/usr/bin/env python3
"""Writes gctp/stpln_tables.cpp, the compiled-in State Plane zone tables.

The zone definitions come from the PROJ init files shipped by Debian's
proj-data package (/usr/share/proj/nad27 and nad83): one entry per zone with
the projection, its angles, scale and false origin. This script puts them in
the engine's record layout: angles as DDDMMSS.SS, distances in metres, the
zone names and the table order of the engine, plus the NAD83 placeholder
records (type 0) for zones that exist only on NAD27.

Usage: tools/generators/stplane_tables_gen.py [--proj-dir DIR] [--out FILE]
"""

import argparse
import os
import re
import sys
from decimal import Decimal

NAD27_A = "6378206.4"
NAD27_ES = "0.006768657997291094"
NAD83_A = "6378137.0"
NAD83_ES = "0.0066943800229"
MICHIGAN27_A = "6378450.047"  # the enlarged spheroid of the NAD27 Michigan Lambert zones

# NAD27 table order with state and zone names as stored. An empty zone name
# is kept for the areas that have none.
NAD27_ZONES = [
    (101, "ALABAMA", "EAST"), (102, "ALABAMA", "WEST"),
    (5010, "ALASKA", "ZONE NO. 10"), (5300, "AMERICAN SAMOA", ""),
    (201, "ARIZONA", "EAST"), (202, "ARIZONA", "CENTRAL"), (203, "ARIZONA", "WEST"),
    (301, "ARKANSAS", "NORTH"), (302, "ARKANSAS", "SOUTH"),
    (401, "CALIFORNIA", "I"), (402, "CALIFORNIA", "II"), (403, "CALIFORNIA", "III"),
    (404, "CALIFORNIA", "IV"), (405, "CALIFORNIA", "V"), (406, "CALIFORNIA", "VI"),
    (407, "CALIFORNIA", "VII"),
    (501, "COLORADO", "NORTH"), (502, "COLORADO", "CENTRAL"), (503, "COLORADO", "SOUTH"),
    (600, "CONNECTICUT", "---"), (700, "DELAWARE", "---"),
    (901, "FLORIDA", "EAST"), (902, "FLORIDA", "WEST"), (903, "FLORIDA", "NORTH"),
    (1001, "GEORGIA", "EAST"), (1002, "GEORGIA", "WEST"),
    (5101, "HAWAII", "1"), (5102, "HAWAII", "2"), (5103, "HAWAII", "3"),
    (5104, "HAWAII", "4"), (5105, "HAWAII", "5"),
    (1101, "IDAHO", "EAST"), (1102, "IDAHO", "CENTRAL"), (1103, "IDAHO", "WEST"),
    (1201, "ILLINOIS", "EAST"), (1202, "ILLINOIS", "WEST"),
    (1301, "INDIANA", "EAST"), (1302, "INDIANA", "WEST"),
    (1401, "IOWA", "NORTH"), (1402, "IOWA", "SOUTH"),
    (1501, "KANSAS", "NORTH"), (1502, "KANSAS", "SOUTH"),
    (1601, "KENTUCKY", "NORTH"), (1602, "KENTUCKY", "SOUTH"),
    (1701, "LOUISIANA", "NORTH"), (1702, "LOUISIANA", "SOUTH"),
    (1703, "LOUISIANA", "OFFSHORE"),
    (1801, "MAINE", "EAST"), (1802, "MAINE", "WEST"),
    (1900, "MARYLAND", "---"),
    (2001, "MASSACHUSETTS", "MAINLAND"), (2002, "MASSACHUSETTS", "ISLAND"),
    (2101, "MICHIGAN", "EAST"), (2102, "MICHIGAN", "CENTRAL/M"), (2103, "MICHIGAN", "WEST"),
    (2111, "MICHIGAN", "NORTH"), (2112, "MICHIGAN", "CENTRAL/L"), (2113, "MICHIGAN", "SOUTH"),
    (2201, "MINNESOTA", "NORTH"), (2202, "MINNESOTA", "CENTRAL"), (2203, "MINNESOTA", "SOUTH"),
    (2301, "MISSISSIPPI", "EAST"), (2302, "MISSISSIPPI", "WEST"),
    (2401, "MISSOURI", "EAST"), (2402, "MISSOURI", "CENTRAL"), (2403, "MISSOURI", "WEST"),
    (2501, "MONTANA", "NORTH"), (2502, "MONTANA", "CENTRAL"), (2503, "MONTANA", "SOUTH"),
    (2601, "NEBRASKA", "NORTH"), (2602, "NEBRASKA", "SOUTH"),
    (2701, "NEVADA", "EAST"), (2702, "NEVADA", "CENTRAL"), (2703, "NEVADA", "WEST"),
    (2800, "NEW HAMPSHIRE", "---"), (2900, "NEW JERSEY", "---"),
    (3001, "NEW MEXICO", "EAST"), (3002, "NEW MEXICO", "CENTRAL"), (3003, "NEW MEXICO", "WEST"),
    (3101, "NEW YORK", "EAST"), (3102, "NEW YORK", "CENTRAL"), (3103, "NEW YORK", "WEST"),
    (3104, "NEW YORK", "LONG ISLAND"),
    (3200, "NORTH CAROLINA", "---"),
    (3301, "NORTH DAKOTA", "NORTH"), (3302, "NORTH DAKOTA", "SOUTH"),
    (3401, "OHIO", "NORTH"), (3402, "OHIO", "SOUTH"),
    (3501, "OKLAHOMA", "NORTH"), (3502, "OKLAHOMA", "SOUTH"),
    (3601, "OREGON", "NORTH"), (3602, "OREGON", "SOUTH"),
    (3701, "PENNSYLVANIA", "NORTH"), (3702, "PENNSYLVANIA", "SOUTH"),
    (3800, "RHODE ISLAND", "---"),
    (3901, "SOUTH CAROLINA", "NORTH"), (3902, "SOUTH CAROLINA", "SOUTH"),
    (4001, "SOUTH DAKOTA", "NORTH"), (4002, "SOUTH DAKOTA", "SOUTH"),
    (4100, "TENNESSEE", "---"),
    (4201, "TEXAS", "NORTH"), (4202, "TEXAS", "NORTH CENTRAL"), (4203, "TEXAS", "CENTRAL"),
    (4204, "TEXAS", "SOUTH CENTRAL"), (4205, "TEXAS", "SOUTH"),
    (4301, "UTAH", "NORTH"), (4302, "UTAH", "CENTRAL"), (4303, "UTAH", "SOUTH"),
    (4400, "VERMONT", "---"),
    (4501, "VIRGINIA", "NORTH"), (4502, "VIRGINIA", "SOUTH"),
    (4601, "WASHINGTON", "NORTH"), (4602, "WASHINGTON", "SOUTH"),
    (4701, "WEST VIRGINIA", "NORTH"), (4702, "WEST VIRGINIA", "SOUTH"),
    (4801, "WISCONSIN", "NORTH"), (4802, "WISCONSIN", "CENTRAL"), (4803, "WISCONSIN", "SOUTH"),
    (4901, "WYOMING", "EAST"), (4902, "WYOMING", "EAST CENTRAL"),
    (4903, "WYOMING", "WEST CENTRAL"), (4904, "WYOMING", "WEST"),
    (5001, "ALASKA", "ZONE NO. 1"), (5002, "ALASKA", "ZONE NO. 2"),
    (5003, "ALASKA", "ZONE NO. 3"), (5004, "ALASKA", "ZONE NO. 4"),
    (5005, "ALASKA", "ZONE NO. 5"), (5006, "ALASKA", "ZONE NO. 6"),
    (5007, "ALASKA", "ZONE NO. 7"), (5008, "ALASKA", "ZONE NO. 8"),
    (5009, "ALASKA", "ZONE NO. 9"),
    (5201, "PUERTO RICO AND VIRGIN ISLANDS", ""), (5202, "VIRGIN ISLANDS", "ST. CROIX"),
    (5400, "GUAM ISLAND", ""),
]

# NAD83 differs by zones that were merged or dropped: each of these NAD27
# zones is replaced by the NAD83 zone given (in its place) or removed (None).
NAD83_REPLACE = {
    407: None,
    2501: (2500, "MONTANA"), 2502: None, 2503: None,
    2601: (2600, "NEBRASKA"), 2602: None,
    3901: (3900, "SOUTH CAROLINA"), 3902: None,
    5201: (5200, "PUERTO RICO AND VIRGIN ISLANDS"), 5202: None,
}
# Kept in the NAD83 table as records of type 0: no such zone on NAD83.
NAD83_NONE = {5300, 2101, 2102, 2103, 5400}

PROJ_TYPES = {"tmerc": 1, "lcc": 2, "poly": 3, "omerc": 4}

# Zone 5001 (Alaska zone 1) is given in the azimuth form with the u axis
# from the natural origin; the init files measure u from the centre instead,
# so their false origin differs. These are the published values.
HOTINE_FALSE_ORIGIN = ("5000000", "-5000000")

EXPECTED_COUNTS = {
    27: {1: 57, 2: 75, 3: 1, 4: 1},
    83: {0: 5, 1: 54, 2: 68, 4: 1},
}


def fail(msg):
    sys.exit("stplane_tables_gen: " + msg)


def parse_init_file(path):
    """Returns {zone: {key: value}} for every <zone> entry of a PROJ init file."""
    try:
        with open(path, encoding="ascii") as f:
            text = f.read()
    except OSError as exc:
        fail(f"cannot read {path}: {exc}")
    text = "\n".join(line.split("#", 1)[0] for line in text.splitlines())
    zones = {}
    for m in re.finditer(r"<(\d+)>(.*?)<>", text, re.S):
        params = {}
        for tok in m.group(2).split():
            key, _, value = tok.lstrip("+").partition("=")
            params[key] = value
        zones[int(m.group(1))] = params
    return zones


def dms_packed(text):
    """PROJ angle text (-85d50, 144d44'55.50254, 30) -> DDDMMSS.SS as a Decimal."""
    m = re.fullmatch(r"([+-]?)(\d+(?:\.\d*)?)(?:d(\d+(?:\.\d*)?)?(?:'(\d+(?:\.\d*)?)?)?)?", text)
    if not m:
        fail(f"unreadable angle {text!r}")
    sign, deg, minutes, seconds = m.groups()
    deg, minutes, seconds = Decimal(deg), Decimal(minutes or 0), Decimal(seconds or 0)
    if deg != deg.to_integral_value() and (minutes or seconds):
        fail(f"fractional degrees with minutes in {text!r}")
    if deg != deg.to_integral_value():
        # Decimal degrees: split into minutes and seconds.
        whole = deg.to_integral_value(rounding="ROUND_FLOOR")
        rest = (deg - whole) * 60
        minutes = rest.to_integral_value(rounding="ROUND_FLOOR")
        seconds = (rest - minutes) * 60
        deg = whole
    value = deg * 10000 + minutes * 100 + seconds
    return -value if sign == "-" else value


def number(text):
    return Decimal(text)


def c_double(value):
    """A C++ literal that reads back as the same decimal value."""
    if isinstance(value, str):
        value = Decimal(value)
    if value == 0:
        return "0.0"
    s = format(value.normalize(), "f")
    if "." not in s:
        s += ".0"
    return s


def record_params(zone, entry):
    """(type, p0..p7) for one init-file entry."""
    proj = entry.get("proj")
    if proj not in PROJ_TYPES:
        fail(f"zone {zone}: unknown projection {proj!r}")
    kind = PROJ_TYPES[proj]
    zero = Decimal(0)
    p = [zero] * 8
    if kind == 1:
        p[0] = dms_packed(entry["lon_0"])
        p[1] = number(entry["k"])
        p[4] = dms_packed(entry["lat_0"])
        p[5] = number(entry["x_0"])
        p[6] = number(entry["y_0"])
    elif kind == 2:
        p[0] = dms_packed(entry["lon_0"])
        p[1] = Decimal(1)
        p[2] = dms_packed(entry["lat_1"])
        p[3] = dms_packed(entry["lat_2"])
        p[4] = dms_packed(entry["lat_0"])
        p[5] = number(entry["x_0"])
        p[6] = number(entry["y_0"])
    elif kind == 3:
        p[0] = dms_packed(entry["lon_0"])
        p[1] = dms_packed(entry["lat_0"])
        p[2] = number(entry["x_0"])
        p[3] = number(entry["y_0"])
    else:
        p[0] = dms_packed(entry["lonc"])
        p[1] = number(entry["k"])
        p[3] = dms_packed(entry["alpha"])
        p[4] = dms_packed(entry["lat_0"])
        p[5] = Decimal(HOTINE_FALSE_ORIGIN[0])
        p[6] = Decimal(HOTINE_FALSE_ORIGIN[1])
    return kind, p


def axes(nad, entry):
    if "a" in entry:
        return entry["a"], entry.get("es", NAD27_ES if nad == 27 else NAD83_ES)
    return (NAD27_A, NAD27_ES) if nad == 27 else (NAD83_A, NAD83_ES)


def build(nad, zones, defs):
    records = []
    counts = {}
    datum_name = f"NAD{nad}"
    for zone, state, zone_name in zones:
        if nad == 83 and zone in NAD83_NONE:
            kind, p, (a, es) = 0, [Decimal(0)] * 8, (NAD83_A, NAD83_ES)
        else:
            if zone not in defs:
                fail(f"zone {zone} missing from the NAD{nad} definitions")
            kind, p = record_params(zone, defs[zone])
            a, es = axes(nad, defs[zone])
        counts[kind] = counts.get(kind, 0) + 1
        records.append((state, zone_name, kind, datum_name, zone, a, es, p))
    if counts != EXPECTED_COUNTS[nad]:
        fail(f"NAD{nad} projection counts {counts}, expected {EXPECTED_COUNTS[nad]}")
    return records


def nad83_zones():
    out = []
    for zone, state, zone_name in NAD27_ZONES:
        if zone in NAD83_REPLACE:
            repl = NAD83_REPLACE[zone]
            if repl is not None:
                out.append((repl[0], repl[1], "   "))
            continue
        out.append((zone, state, "   " if zone_name in ("---", "") else zone_name))
    return out


def emit_table(name, records):
    lines = [f"constexpr StplnRecord {name}[] = {{"]
    for state, zone_name, kind, datum_name, zone, a, es, p in records:
        params = ", ".join(c_double(v) for v in p)
        lines.append(f'    {{"{state}", "{zone_name}", {kind}, "{datum_name}", {zone}, '
                     f"{c_double(a)}, {c_double(es)},")
        lines.append(f"     {{{params}}}}},")
    lines.append("};")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--proj-dir", default="/usr/share/proj")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "gctp", "stpln_tables.cpp"))
    args = ap.parse_args()

    defs27 = parse_init_file(os.path.join(args.proj_dir, "nad27"))
    defs83 = parse_init_file(os.path.join(args.proj_dir, "nad83"))
    t27 = build(27, NAD27_ZONES, defs27)
    z83 = nad83_zones()
    t83 = build(83, z83, defs83)
    if len(t27) != 134 or len(t83) != 128:
        fail(f"table sizes {len(t27)} and {len(t83)}, expected 134 and 128")
    extra = set(defs27) - {z for z, _, _ in NAD27_ZONES}
    extra |= set(defs83) - {z for z, _, _ in z83}
    if extra:
        fail(f"zones in the definitions but not in the tables: {sorted(extra)}")

    out = f"""// GENERATED by tools/generators/stplane_tables_gen.py from the PROJ init files
// nad27 and nad83; do not edit by hand, re-run the script instead.
//
// State Plane zone tables in table order. Angles are DDDMMSS.SS, distances
// metres. Each datum has a forward and an inverse table; both are views of
// the same records.
#include "gctp/stpln_tables.h"

namespace {{

{emit_table("kNad27Records", t27)}

{emit_table("kNad83Records", t83)}

static_assert(sizeof(kNad27Records) / sizeof(kNad27Records[0]) == {len(t27)});
static_assert(sizeof(kNad83Records) / sizeof(kNad83Records[0]) == {len(t83)});

}}  // namespace

const StplnTable kStplnNad27Forward{{kNad27Records, {len(t27)}}};
const StplnTable kStplnNad27Inverse{{kNad27Records, {len(t27)}}};
const StplnTable kStplnNad83Forward{{kNad83Records, {len(t83)}}};
const StplnTable kStplnNad83Inverse{{kNad83Records, {len(t83)}}};
"""
    with open(args.out, "w", encoding="ascii") as f:
        f.write(out)
    print(f"wrote {args.out}: NAD27 {len(t27)} records, NAD83 {len(t83)} records")


if __name__ == "__main__":
    main()
