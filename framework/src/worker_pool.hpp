// The asynchronous runtime: a few worker threads taking queued tasks. Callers never wait for a
// task; the threads are not joined (they end on their own once the pool is gone).
#pragma once

#include <functional>
#include <memory>

namespace scrivan::framework::detail {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned worker_count = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads start with the first task.
  void spawn(std::function<void()> task);

  struct Shared;  // the queue, shared with the threads

 private:
  std::shared_ptr<Shared> shared_;
  unsigned worker_count_;
};

}  // namespace scrivan::framework::detail
