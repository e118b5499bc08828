// One description of each projection's own parameters, read by both front
// ends: the console asks "label? " for a row, the window's panel shows the
// label before an entry. Rows are in the panel's order; angles are read in the
// job's angle format and stored packed (DDDMMMSSS.SS).
#pragma once

// A row's place sets when its question comes and param_index sets where the answer goes, so rows
// can be reordered without moving any value. The arrays differ in length and have no closing row,
// so a reader that takes a bare pointer needs the row count as well.
struct ParamDescriptor {
    // Slots 6 and 7 are the ones falseEastNorth() in console/questions.cpp fills, so the false
    // easting and northing rows must keep these numbers. The largest slot used here is 11.
    int param_index;    // into ProjInfo::params
    const char* label;
    // 1 for packed angles: 45 degrees 30 minutes 15 seconds is stored as 45030015.00. 0 for plain
    // numbers such as metres, scale factors, counts and flags, which must not go through the angle
    // format.
    int is_angle;
};

namespace proj_params {
// Shared by the tables so that slots 6 and 7 carry the same wording wherever they are asked.
inline constexpr const char* kFE = "False Easting [m]";
inline constexpr const char* kFN = "False Northing [m]";
}  // namespace proj_params

inline constexpr ParamDescriptor p_albers[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, proj_params::kFE, 0},        {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_ps[] = {{4, "Longitude below pole of map", 1},
                                           {5, "Latitude of true scale", 1},
                                           {6, proj_params::kFE, 0},
                                           {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_polyc[] = {{4, "Central Meridian", 1},
                                              {5, "Origin of Latitude", 1},
                                              {6, proj_params::kFE, 0},
                                              {7, proj_params::kFN, 0}};
// With one standard parallel, slot 3 is not asked for. The index jumps from 2 to 4 so that the
// meridian and the origin stay in the slots they have in p_equidc2, the form with two parallels.
inline constexpr ParamDescriptor p_equidc1[] = {{2, "Standard Parallel", 1},
                                                {4, "Central Meridian", 1},
                                                {5, "Origin of Latitude", 1},
                                                {6, proj_params::kFE, 0},
                                                {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_equidc2[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, proj_params::kFE, 0},        {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_mercat[] = {{4, "Central Meridian", 1},
                                               {5, "Latitude of True Scale", 1},
                                               {6, proj_params::kFE, 0},
                                               {7, proj_params::kFN, 0}};
// The scale factor sits in slot 2, where other tables keep a standard parallel, but it is a ratio
// and so is not an angle.
inline constexpr ParamDescriptor p_tm[] = {{2, "Scale Factor at Central Meridian", 0},
                                           {4, "Central Meridian", 1},
                                           {5, "Origin of Latitude", 1},
                                           {6, proj_params::kFE, 0},
                                           {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_stereo[] = {{4, "Central Longitude", 1},
                                               {5, "Central Latitude", 1},
                                               {6, proj_params::kFE, 0},
                                               {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_gvnsp[] = {{2, "Height", 0},
                                              {4, "Central Longitude", 1},
                                              {5, "Central Latitude", 1},
                                              {6, proj_params::kFE, 0},
                                              {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_snsoid[] = {
    {4, "Central Meridian", 1}, {6, proj_params::kFE, 0}, {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_vgrint[] = {{4, "Central Meridian", 1},
                                               {5, "Latitude of Origin", 1},
                                               {6, proj_params::kFE, 0},
                                               {7, proj_params::kFN, 0}};
// Two points fix the center line, each a longitude and latitude pair in slots 8 to 11. With no
// rows for slots 6 and 7, this table by itself asks for no false easting or northing.
inline constexpr ParamDescriptor p_hom1[] = {{2, "Scale Factor", 0},
                                             {5, "Latitude of Origin", 1},
                                             {8, "Longitude of first point on center line", 1},
                                             {9, "Latitude of first point on center line", 1},
                                             {10, "Longitude of second point on center line", 1},
                                             {11, "Latitude of second point on center line", 1}};
// Here an azimuth and one point fix the center line. Slot 5 is asked before slot 4, so the slot
// must be read from param_index and not worked out from the row's position.
inline constexpr ParamDescriptor p_hom2[] = {{2, "Scale Factor", 0},
                                             {3, "Azimuth Angle", 1},
                                             {5, "Latitude of Origin", 1},
                                             {4, "Longitude of Azimuth Point", 1}};
// Angles and plain numbers are mixed: the period in slot 8 and the 0 or 1 flag in slot 10 would be
// spoiled by packing.
inline constexpr ParamDescriptor p_som1[] = {
    {3, "Inclination of orbit at ascending node, counter-clockwise from equator", 1},
    {4, "Longitude of ascending orbit at equator", 1},
    {8, "Period of satellite revolution in minutes", 0},
    {10, "End of path flag for Landsat: 0 = start, 1 = end", 0},
    {6, proj_params::kFE, 0},
    {7, proj_params::kFN, 0}};
// Slot 3 is a plain path number here but an angle in p_som1, so the two forms cannot share a
// table.
inline constexpr ParamDescriptor p_som2[] = {{2, "Landsat satellite number", 0},
                                             {3, "Landsatpath number", 0},
                                             {6, proj_params::kFE, 0},
                                             {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_alaska[] = {{6, proj_params::kFE, 0}, {7, proj_params::kFN, 0}};
inline constexpr ParamDescriptor p_isinus[] = {{4, "Central Longitude", 1},
                                               {8, "Number of logintudinal zones", 0},
                                               {10, "Justify method (0,1, or 2)", 0},
                                               {6, proj_params::kFE, 0},
                                               {7, proj_params::kFN, 0}};
