#pragma once

// Stops the process at a named moment of a save, in a test build of the
// program only (QUORVIN_TEST_PAUSES, set by tests/CMakeLists.txt for
// quorvin-cli-paused): when QUORVIN_TEST_PAUSE names the moment, the process
// sends itself SIGSTOP, so that a test can look at the files at exactly that
// moment and then end it. The product build has no such moment.

#ifdef QUORVIN_TEST_PAUSES
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quorvin {
inline void TestPause(const char* moment) {
    const char* wanted = std::getenv("QUORVIN_TEST_PAUSE");
    if (wanted && std::strcmp(wanted, moment) == 0)
        std::raise(SIGSTOP);
}
} // namespace quorvin
#else
namespace quorvin {
inline void TestPause(const char*) {}
} // namespace quorvin
#endif
