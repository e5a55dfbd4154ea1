// A picture whose last byte is the last readable byte before a page that
// faults when touched: renderers read pixels several bytes at a time, and
// must never read beyond the picture.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class PictureBeforeGuardPage {
 public:
  explicit PictureBeforeGuardPage(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (bytes + page - 1) / page * page;
    void* map = mmap(nullptr, pages_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_ + pages_, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    data_ = base_ + pages_ - bytes;
  }
  ~PictureBeforeGuardPage() { munmap(base_, pages_ + static_cast<size_t>(sysconf(_SC_PAGESIZE))); }
  PictureBeforeGuardPage(const PictureBeforeGuardPage&) = delete;
  PictureBeforeGuardPage& operator=(const PictureBeforeGuardPage&) = delete;
  uint8_t* data() { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t pages_ = 0;
};
