/*
 * Starts the loopback SCPI instrument, runs the lxi command-line tool against it as a separate
 * process, and looks for the identification line in the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "hal/scpi.hpp"
#include "support/run_exe.hpp"

namespace {
namespace scpi_lxi_test {

// A real SCPI client (lxi-tools over raw TCP) reads the loopback instrument's IDN line.
TEST(ScpiIndependent, LxiReadsTheIdnLine) {
    auto server = hal::scpi_loopback_start();
    ASSERT_TRUE(server) << server.error();
    const std::string address = server->address;
    // The last colon splits ip:port, since lxi takes the two as separate options.
    const size_t colon = address.rfind(':');
    testsupport::RunOptions options;
    options.program = "/usr/bin/env";
    const auto r = testsupport::run_cli({"lxi", "scpi", "--raw", "--address", address.substr(0, colon), "--port",
                                         address.substr(colon + 1), "--timeout", "3", "*IDN?"},
                                        options);
    EXPECT_EQ(r.status, 0) << r.err;
    // A search, not an exact match, leaves room for other output around the line.
    EXPECT_NE(r.out.find("ZORVIKMESA,RUZA-VNA-LOOPBACK,ZM-0001,1.0.0"), std::string::npos) << r.out << r.err;
    server->peer.join();
}

}  // namespace scpi_lxi_test
}  // namespace
