// Figures the field benchmarks report with their slices: the median, and the machine's load.
#pragma once

#include <cstdlib>

#include <algorithm>
#include <vector>

// The median of the values (the mean of the middle two of an even count).
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The load average of the last minute, or -1 when the system does not say.
inline double LoadAverage() {
    double d = 0;
    return getloadavg(&d, 1) == 1 ? d : -1;
}
