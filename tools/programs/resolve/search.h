// Finding output systems by EPSG code or by words ("utm 16 north", "alaska
// albers", "california zone 6 feet") among the projected and geographic
// systems of PROJ's database. PROJ only lists names and codes here; whether
// the engine computes a match is resolve_system's answer.
#pragma once

#include <string>
#include <vector>

struct SystemMatch {
    std::string code;    // "EPSG:32616"
    std::string name;    // "WGS 84 / UTM zone 16N"
    bool geographic = false;
    bool usable = false;  // resolve_system maps it onto the engine
    std::string why;      // when not usable: what the engine lacks, one line
};

// At most this many matches, the likeliest first.
constexpr size_t kMaxSystemMatches = 25;

// The matches of a query: an EPSG code ("32616", "EPSG:32616") gives that
// system alone; words give every system whose name holds each of them (a
// number as a whole word, a word as the start of one; "north" and "south"
// also as the N and S of a zone, "feet" as ft and ftUS, roman zone numbers
// as digits). False with one line in *why when the database cannot be read.
bool find_systems(const std::string& query, std::vector<SystemMatch>* matches, std::string* why);

// One match a line: code, name, "projected" or "geographic", and "ok" or
// "refused: WHY", separated by tabs.
std::string format_match(const SystemMatch& match);

// vorenza-resolve --search QUERY: the matches on standard output, status 0
// (none is no failure); 1 with one line when the database cannot be read.
int search_main(const std::string& query);
