// Render threads started once for a whole run and fed jobs one at a time.
// A job that throws (out of memory, say) is reported as that job's failure,
// never as an abort; threads that cannot be started are a failure of Start.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media {

class RenderPool {
 public:
  // A job returns "" or the reason it failed.
  using Job = std::function<std::string()>;
  // What Submit gives back: Wait() blocks until the job ran, and returns its
  // outcome.
  class Ticket {
   public:
    const std::string& Wait();

   private:
    friend class RenderPool;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string outcome_;
  };

  RenderPool() = default;
  ~RenderPool();
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  // Starts threads. Returns "" or why they could not all be started (none
  // is left running then).
  std::string Start(int threads);
  int Threads() const { return static_cast<int>(threads_.size()); }

  // Queues job for the next free thread.
  std::shared_ptr<Ticket> Submit(Job job);

 private:
  void Work();
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<Job, std::shared_ptr<Ticket>>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs job, turning what it throws into its reason.
std::string RunCaught(const RenderPool::Job& job);

}  // namespace media
