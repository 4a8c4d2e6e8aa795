// Helpers of the grid tests.
#pragma once

// The QApplication lives in the test program's own main() for the whole run; tests call this to say
// they need it.
inline void EnsureApplication() {}
