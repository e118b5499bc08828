// The library's layering, as tools/scripts/check-layers reads it in the
// source: no printing in bsb/, reproject/ or output/, the KAP header record
// only in the KAP reader and writer, reproject/ free of the formats and the
// front ends, no thread_local outside the engine.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(Layers, TheSourceKeepsThem) {
    const std::string script = vt::source_dir() + "/tools/scripts/check-layers";
    if (!vt::file_exists(script)) GTEST_SKIP() << "no " << script;
    const vt::RunResult run = vt::run_program({script, vt::source_dir()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
