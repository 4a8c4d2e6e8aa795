// Helpers of the grid tests.
#pragma once

#include <QApplication>

// A QApplication for the whole test run (the offscreen platform, set by ctest).
inline void EnsureApplication() {
    if (!qApp) {
        static int argc = 1;
        static char name[] = "grid_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}
