/*
 * Passes tasks from any thread to the UI thread, with one wakeup per batch.
 */
#include "ui_queue.hpp"

#include <utility>

namespace scrivan::framework::detail {

Result<void> UiQueue::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return std::unexpected(std::string(loop_not_running_text));
    tasks_.push_back(std::move(task));
    // Three posts before the next run_pending request one wakeup, not three.
    wake = !std::exchange(wakeup_pending_, true);
  }
  if (wake)
    request_wakeup_();
  return {};
}

void UiQueue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Tasks run unlocked and may post again; such posts wait for the next run.
    batch.swap(tasks_);
    wakeup_pending_ = false;
  }
  for (auto& task : batch)
    task();
}

void UiQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // Destroyed outside the lock: a dropped task may release a waiting thread.
}

}  // namespace scrivan::framework::detail
