#include "worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace scrivan::framework::detail {

struct WorkerPool::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool started = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared->mutex);
      shared->ready.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
      if (shared->stopping)
        return;
      task = std::move(shared->tasks.front());
      shared->tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failing task ends alone: a call it held was dropped during unwinding, which rejects
      // it; the worker and the process carry on.
    }
  }
}

}  // namespace

WorkerPool::WorkerPool(unsigned worker_count)
    : shared_(std::make_shared<Shared>()), worker_count_(worker_count) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
}

void WorkerPool::spawn(std::function<void()> task) {
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->tasks.push_back(std::move(task));
    start = !std::exchange(shared_->started, true);
  }
  if (start) {
    // Detached: a task may hold the last reference to the application, whose destruction must
    // not wait for the thread that runs it.
    for (unsigned i = 0; i < worker_count_; ++i)
      std::thread([shared = shared_] { work(shared); }).detach();
  }
  shared_->ready.notify_one();
}

}  // namespace scrivan::framework::detail
