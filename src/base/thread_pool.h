#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zendrik {

// A fixed pool of worker threads serving one FIFO queue. Threads are named after the pool.
class ThreadPool {
  public:
    // threads == 0 sizes the pool to the cores this process may use, at least 2.
    explicit ThreadPool(std::string name, unsigned threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task);
    unsigned size() const { return static_cast<unsigned>(workers_.size()); }
    // True on one of this pool's threads.
    bool isWorkerThread() const;
    // Waits until the queue is empty and no task is running.
    void waitIdle();

    // The cores this process may run on (its CPU affinity: taskset, cgroup cpusets), at least 1.
    // The hardware thread count ignores the affinity and is never used to size a pool.
    static unsigned usableCores();
    // usableCores(), at least 2.
    static unsigned defaultSize();

  private:
    void work();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    unsigned busy_ = 0;
    bool stopping_ = false;
};

}  // namespace zendrik
