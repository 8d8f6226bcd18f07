// Tasks for the UI thread, queued from any thread and run in order by the event loop.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view loop_not_running_text = "the event loop is not running";

class UiQueue {
 public:
  // Called (outside the queue's lock) when the first task enters an empty queue.
  explicit UiQueue(std::function<void()> request_wakeup)
      : request_wakeup_(std::move(request_wakeup)) {}

  // Fails once the loop has ended.
  Result<void> post(std::function<void()> task);
  // UI thread: runs what was queued up to now.
  void run_pending();
  // The loop has ended: queued tasks are dropped unrun and later posts fail.
  void close();

 private:
  std::function<void()> request_wakeup_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakeup_pending_ = false;
  bool closed_ = false;
};

// A promise that answers "the event loop is not running" if its task is dropped unrun, so a
// thread waiting for the UI thread never waits forever.
template <class T>
class AnswerSlot {
 public:
  AnswerSlot() = default;
  AnswerSlot(const AnswerSlot&) = delete;
  AnswerSlot& operator=(const AnswerSlot&) = delete;
  ~AnswerSlot() {
    if (!answered_)
      promise_.set_value(std::unexpected(std::string(loop_not_running_text)));
  }
  std::future<Result<T>> future() { return promise_.get_future(); }
  void answer(Result<T> value) {
    answered_ = true;
    promise_.set_value(std::move(value));
  }

 private:
  std::promise<Result<T>> promise_;
  bool answered_ = false;
};

// Runs `work` on the UI thread and waits for its result.
template <class T>
Result<T> wait_on_ui(UiQueue& queue, std::function<Result<T>()> work) {
  auto slot = std::make_shared<AnswerSlot<T>>();
  auto answer = slot->future();
  auto posted = queue.post([slot, work = std::move(work)] { slot->answer(work()); });
  if (!posted)
    return std::unexpected(posted.error());
  slot.reset();
  return answer.get();
}

}  // namespace scrivan::framework::detail
