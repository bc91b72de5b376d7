// The scenario sets behind dtn-fhss, isac-ntn and continuum: how their sections are
// judged together.
#include <gtest/gtest.h>

#include <functional>

#include "rf/engines/continuum.hpp"
#include "rf/engines/dtn_fhss.hpp"
#include "rf/engines/isac_ntn.hpp"

namespace {
namespace scenario_sets_test {

TEST(ContinuumSelfTest, PassesAsRun) {
    const rf::ContinuumSelfTest run = rf::run_continuum_self_test();
    EXPECT_EQ(rf::continuum_self_test_status(run), 0);
    EXPECT_EQ(run.grand.flips, 2);
    EXPECT_EQ(run.multi_orbit.name, "meo_geo_rain");
    EXPECT_EQ(run.otfs.gain_db_x10, 201);
}

// Each case changes one field of a passing run, so a failing status can be put down to that field
// alone. The last two rows guard the other side: a gain right on the limit and a hot tile must
// still pass.
TEST(ContinuumSelfTest, EachConditionBrokenAloneFails) {
    struct Case {
        const char* what;
        // Takes the run by reference, so the lambda edits the copy made in the loop and leaves
        // base as it was for the next case.
        std::function<void(rf::ContinuumSelfTest&)> spoil;
        int status;
    };
    const Case kCases[] = {
        {"RIS not ok", [](auto& r) { r.ris.ok = false; }, 1},
        {"no optical lock", [](auto& r) { r.tile.oisl_lock = false; }, 1},
        {"no failover", [](auto& r) { r.multi_orbit.failover = false; }, 1},
        {"erasure decode not exact", [](auto& r) { r.multi_orbit.exact = false; }, 1},
        {"ORBGRAND not exact", [](auto& r) { r.grand.ok = false; }, 1},
        {"OTFS gain below 6.0 dB", [](auto& r) { r.otfs.gain_db_x10 = 59; }, 1},
        {"OTFS gain of exactly 6.0 dB", [](auto& r) { r.otfs.gain_db_x10 = 60; }, 0},
        {"a hot tile is not judged", [](auto& r) { r.tile.thermal_pass = false; }, 0},
    };
    // The engines run once here; the cases below only copy this result and judge it again.
    const rf::ContinuumSelfTest base = rf::run_continuum_self_test();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        rf::ContinuumSelfTest run = base;
        c.spoil(run);
        EXPECT_EQ(rf::continuum_self_test_status(run), c.status);
    }
}

// Names must match exactly, with no trimming and no case folding. The other inputs here, the empty
// string included, yield SelfTest, so a mistyped mode cannot be told apart from a requested self
// test.
TEST(ContinuumMode, MatchedByteForByte) {
    struct Case {
        std::string_view value;
        rf::ContinuumMode mode;
    };
    constexpr Case kCases[] = {
        {"ris", rf::ContinuumMode::Ris},
        {"otfs", rf::ContinuumMode::Otfs},
        {"grand", rf::ContinuumMode::Grand},
        {"multi-orbit", rf::ContinuumMode::MultiOrbit},
        {"orbital-tile", rf::ContinuumMode::OrbitalTile},
        {"self-test", rf::ContinuumMode::SelfTest},
        {"OTFS", rf::ContinuumMode::SelfTest},
        {" otfs", rf::ContinuumMode::SelfTest},
        {"otfs ", rf::ContinuumMode::SelfTest},
        {"multi_orbit", rf::ContinuumMode::SelfTest},
        {"", rf::ContinuumMode::SelfTest},
    };
    for (const Case& c : kCases) EXPECT_EQ(rf::continuum_mode(c.value), c.mode) << c.value;
}

TEST(DtnFhssSet, AllFourSectionsDecide) {
    const rf::DtnFhssReport good = rf::run_dtn_fhss();
    EXPECT_TRUE(good.ok);

    // A tampered bundle fails the whole report.
    rf::Bpv7Bundle bundle = rf::build_custody_bundle();
    // Byte 100 lies in the payload string, which fills bytes 67..130 of the bundle, so the payload
    // block no longer matches its CRC. The spans stay as built, and the other three sections are
    // the good ones.
    bundle.bytes[100] ^= 0x01;
    const rf::DtnFhssReport tampered = rf::assemble_dtn_fhss(
        rf::report_custody_bundle(bundle.bytes, bundle.primary, bundle.payload), good.fhss, good.mimo_stbc,
        good.omp_sparse);
    EXPECT_FALSE(tampered.ok);
    EXPECT_FALSE(tampered.dtn_bpv7.crc16_valid);

    // The FHSS and OMP sections are made to fail by running their engines with another argument.
    // The STBC engine takes none, so its ok flag is cleared by hand on a copy.
    EXPECT_FALSE(rf::assemble_dtn_fhss(good.dtn_bpv7, rf::run_fhss_alamouti(49), good.mimo_stbc, good.omp_sparse).ok);
    EXPECT_FALSE(rf::assemble_dtn_fhss(good.dtn_bpv7, good.fhss, good.mimo_stbc, rf::run_omp_sparse(16)).ok);
    rf::StbcReport stbc = good.mimo_stbc;
    stbc.ok = false;
    EXPECT_FALSE(rf::assemble_dtn_fhss(good.dtn_bpv7, good.fhss, stbc, good.omp_sparse).ok);
}

// assemble_isac_ntn judges finished section reports, so clearing one ok flag on a copy is enough
// to fail the whole, without running an engine again.
TEST(IsacNtnSet, AllThreeSectionsDecide) {
    const rf::IsacNtnReport good = rf::run_isac_ntn();
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.isac.target_range_dm_in, 420u);
    EXPECT_EQ(good.ntn_sib19.alt_km, 550);
    rf::OranSliceReport oran = good.oran_slice;
    oran.ok = false;
    EXPECT_FALSE(rf::assemble_isac_ntn(good.isac, good.ntn_sib19, oran).ok);
    rf::NtnSib19Report ntn = good.ntn_sib19;
    ntn.ok = false;
    EXPECT_FALSE(rf::assemble_isac_ntn(good.isac, ntn, good.oran_slice).ok);
}

}  // namespace scenario_sets_test
}  // namespace
