#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Runs the tasks numbered from 0 on a pool of so many threads, each
// thread taking the next task once its own has ended.
inline void sideBySide(std::size_t tasks, std::size_t threads,
                       const std::function<void(std::size_t)>& each)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool(threads);
    for (auto& thread : pool) {
        thread = std::thread([&] {
            for (auto index = next++; index < tasks; index = next++) {
                each(index);
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
}
