// The four shader variants through an outside WGSL reader (the npm package wgsl_reflect,
// installed by scripts/install-deps.sh) under Node.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "rf/zured/wgsl.hpp"
#include "support/background_process.hpp"
#include "support/run_exe.hpp"

namespace {
namespace wgsl_reflect_test {

// All four variants go through a single Node run, so one exit status covers them together and the
// output is then searched once per variant.
TEST(ZuredWgsl, VariantsReadByWgslReflect) {
    struct Variant {
        std::string name;
        uint64_t fused;
        uint64_t fft_n;
        bool correlation;
        std::string entries;
    };
    const Variant kVariants[] = {
        {"plain", 0, 256, false, "reduce_band_energy"},
        {"fused", 3, 512, false, "iir_scan_chunk,reduce_band_energy"},
        {"correlate", 0, 256, true, "cross_correlate_lag"},
        {"fused-correlate", 2, 1024, true, "iir_scan_chunk,cross_correlate_lag"},
    };
    testsupport::TempDir dir;
    std::vector<std::string> argv = {"/usr/bin/env", "node",
                                     std::string(ZORVIK_SOURCE_DIR) + "/tests/rf/zured/wgsl_reflect_check.mjs"};
    for (const auto& v : kVariants) {
        const auto path = dir / (v.name + ".wgsl");
        // The unnamed stream is closed at the end of this statement, so the shader is written out
        // before Node starts.
        std::ofstream(path, std::ios::binary)
            << rf::zured::export_zured_wgsl("rf.radar.pbr_echo", v.fused, v.fft_n, v.correlation);
        // Each argument has the form path=entries, for example
        // fused.wgsl=iir_scan_chunk,reduce_band_energy after the directory, with commas between
        // entry names.
        argv.push_back(path.string() + "=" + v.entries);
    }
    // A broken shader must be refused, or the reader proves nothing.
    const auto broken = dir / "broken.wgsl";
    std::ofstream(broken, std::ios::binary) << "fn broken( {\n";

    testsupport::BackgroundProcess node(argv);
    const auto status = node.wait_exit(std::chrono::seconds(60));
    // Fatal, because the next check dereferences the status, which holds nothing if no exit was
    // reported.
    ASSERT_TRUE(status) << "node did not finish";
    EXPECT_EQ(*status, 0) << node.out() << node.err();
    // The leading slash ties the match to the whole file name; without it, correlate.wgsl would
    // also be found inside fused-correlate.wgsl.
    for (const auto& v : kVariants)
        EXPECT_NE(node.out().find("/" + v.name + ".wgsl\",\"ok\":true"), std::string::npos) << node.out();

    // Reuses only env, node and the script path, so none of the four good shaders can be the
    // reason for exit status 1.
    testsupport::BackgroundProcess refused({argv[0], argv[1], argv[2], broken.string() + "=broken"});
    const auto refused_status = refused.wait_exit(std::chrono::seconds(60));
    ASSERT_TRUE(refused_status) << "node did not finish";
    EXPECT_EQ(*refused_status, 1) << refused.out() << refused.err();
    EXPECT_NE(refused.out().find("parse error"), std::string::npos) << refused.out();
}

}  // namespace wgsl_reflect_test
}  // namespace
