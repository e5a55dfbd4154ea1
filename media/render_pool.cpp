/*
 * Runs queued jobs on a fixed set of threads and hands each outcome back through a ticket. Submit
 * queues a job with its ticket, Work takes the oldest and runs it through RunCaught, and Wait
 * sleeps until the outcome is stored. The pool's mutex guards the queue and stopping_, while each
 * ticket has its own.
 */
#include "render_pool.h"

#include <exception>
#include <new>
#include <system_error>

namespace media {

std::string RunCaught(const RenderPool::Job& job) {
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a render thread failed";
  }
}

const std::string& RenderPool::Ticket::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_; });
  return outcome_;
}

RenderPool::~RenderPool() { Stop(); }

void RenderPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Work leaves only when the queue is empty, so jobs already queued still run and their tickets
  // finish.
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::string RenderPool::Start(int threads) {
  try {
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error& e) {
    // Threads already started must be joined, since destroying a joinable std::thread ends the
    // program.
    Stop();
    return "cannot start " + std::to_string(threads) + " render threads: " + e.code().message();
  } catch (const std::bad_alloc&) {
    Stop();
    return "cannot start " + std::to_string(threads) + " render threads: out of memory";
  }
  return "";
}

std::shared_ptr<RenderPool::Ticket> RenderPool::Submit(Job job) {
  auto ticket = std::make_shared<Ticket>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(std::move(job), ticket);
  }
  wake_.notify_one();
  return ticket;
}

void RenderPool::Work() {
  for (;;) {
    std::pair<Job, std::shared_ptr<Ticket>> next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string outcome = RunCaught(next.first);
    Ticket& t = *next.second;
    {
      std::lock_guard<std::mutex> lock(t.mutex_);
      t.outcome_ = std::move(outcome);
      t.finished_ = true;
    }
    // next still shares the ticket, so it exists here even if the caller has dropped its own.
    t.done_.notify_all();
  }
}

}  // namespace media
