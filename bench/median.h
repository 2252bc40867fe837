#pragma once

// The median wall-clock time of `runs` calls of `work`, in milliseconds; shared by the native
// benchmark programs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

inline double median_ms(int runs, std::function<void()> const& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto started = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
