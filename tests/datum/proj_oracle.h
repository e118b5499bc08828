// PROJ as a black-box reference for the datum tests.
#pragma once

#include <proj.h>

#include <cmath>
#include <string>

#include "support/test_support.h"

namespace vt {

// One PROJ operation on geographic degrees (longitude, latitude).
class ProjOp {
public:
    explicit ProjOp(const std::string& definition) {
        ctx_ = proj_context_create();
        const std::string grids = shared_dir() + "/nadcon";
        const char* paths[] = {grids.c_str(), "/usr/share/proj"};
        proj_context_set_search_paths(ctx_, 2, paths);
        op_ = proj_create(ctx_, definition.c_str());
    }
    ~ProjOp() {
        if (op_) proj_destroy(op_);
        proj_context_destroy(ctx_);
    }
    ProjOp(const ProjOp&) = delete;
    ProjOp& operator=(const ProjOp&) = delete;

    bool ok() const { return op_ != nullptr; }

    // Returns false when PROJ cannot transform the point.
    bool trans(bool forward, double lon, double lat, double* lon_out, double* lat_out) const {
        if (!op_) return false;
        proj_errno_reset(op_);
        PJ_COORD c = proj_coord(proj_torad(lon), proj_torad(lat), 0, 0);
        PJ_COORD r = proj_trans(op_, forward ? PJ_FWD : PJ_INV, c);
        if (proj_errno(op_) != 0 || !std::isfinite(r.lp.lam) || r.lp.lam == HUGE_VAL) return false;
        *lon_out = proj_todeg(r.lp.lam);
        *lat_out = proj_todeg(r.lp.phi);
        return true;
    }

    // Raw access for operations whose input is not angular.
    PJ_COORD trans_raw(bool forward, PJ_COORD c) const {
        return proj_trans(op_, forward ? PJ_FWD : PJ_INV, c);
    }

private:
    PJ_CONTEXT* ctx_ = nullptr;
    PJ* op_ = nullptr;
};

}  // namespace vt
