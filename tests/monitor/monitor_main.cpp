// main() of the monitor tests. The start of a local runtime probes and talks to the fixed ports 80, 81
// and 8080: the tests run in a network namespace of their own.
#include "../server/private_loopback.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tessovane::test::EnterPrivateLoopback(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
