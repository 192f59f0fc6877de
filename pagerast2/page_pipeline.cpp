// The second pass's pages in flight: read one after another, painted on
// worker threads, written in page order.
//
// Only the main thread reads, writes and reports; workers paint into the
// task they were given. With one thread the main thread paints each page
// itself as soon as it is read. Either way every byte written and every
// line printed is the same.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/budgets.h"
#include "base/report.h"
#include "pagerast2/pass_two.h"

namespace pass2 {

namespace {

// A task whose buffers grew past this for a huge page gives them back once
// written, so that one such page does not keep the memory for the run.
constexpr size_t kKeepBytes = size_t{1} << 22;

void ShrinkLarge(PageTask& t) {
  if (t.words.capacity() * sizeof(uint32_t) > kKeepBytes) t.words.Release();
  if (t.glyphs.capacity() * sizeof(PageGlyph) > kKeepBytes) std::vector<PageGlyph>().swap(t.glyphs);
  if (t.image.capacity() > kKeepBytes) std::vector<uint8_t>().swap(t.image);
  if (t.log.capacity() > kKeepBytes) std::string().swap(t.log);
  if (t.noteText.capacity() > kKeepBytes) std::string().swap(t.noteText);
}

class Pipeline {
 public:
  Pipeline(int threads, ImageDestination* destination)
      : threads_(threads), maxTasks_(threads == 1 ? 1 : 2 * static_cast<size_t>(threads)),
        destination_(destination) {}

  int64_t Run() {
    for (;;) {
      PageTask* t = FreeTask();
      const ReadResult result = ReadPage(*t);
      Submit(t);
      while (WriteFront(false)) {
      }
      if (result == ReadResult::kEnd) break;
    }
    while (WriteFront(true)) {
    }
    StopWorkers();
    return written_;
  }

  // The reader met a fatal problem in t: everything before it is written,
  // then its notes, the message last.
  [[noreturn]] void Fail(PageTask& t) {
    const int status = t.failStatus;
    Submit(&t);
    while (WriteFront(true)) {
    }
    StopWorkers();
    ExitProgram(status);
  }

 private:
  // A task to read the next page into, once the pages in flight leave room.
  PageTask* FreeTask() {
    while ((free_.empty() && tasks_.size() >= maxTasks_) || pairsInFlight_ > budget::MaxPairsInFlight)
      WriteFront(true);
    if (free_.empty()) {
      tasks_.push_back(std::make_unique<PageTask>());
      return tasks_.back().get();
    }
    PageTask* t = free_.back();
    free_.pop_back();
    return t;
  }

  void Submit(PageTask* t) {
    order_.push_back(t);
    pairsInFlight_ += static_cast<int64_t>(t->words.size() / 2);
    if (threads_ == 1) {
      PaintPage(*t);
      t->painted = true;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(t);
    if (idle_ == 0 && static_cast<int>(workers_.size()) < threads_)
      workers_.emplace_back([this] { Work(); });
    else
      work_.notify_one();
  }

  // Writes the oldest page in flight when it is painted, waiting for it if
  // asked to; false when there is none (or it is not painted yet).
  bool WriteFront(bool wait) {
    if (order_.empty()) return false;
    PageTask* t = order_.front();
    if (threads_ > 1) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!t->painted) {
        if (!wait) return false;
        done_.wait(lock, [t] { return t->painted; });
      }
    }
    order_.pop_front();
    pairsInFlight_ -= static_cast<int64_t>(t->words.size() / 2);
    Write(*t);
    t->Clear();
    ShrinkLarge(*t);
    free_.push_back(t);
    return true;
  }

  void Write(const PageTask& t) {
    if (!t.log.empty()) {
      fflush(stderr);
      fwrite(t.log.data(), 1, t.log.size(), stderr);
      fflush(stderr);
    }
    if (!t.imageEnded) return;
    std::string error;
    if (!destination_->Write(t.image, error)) {
      StopWorkers();
      ReportFatal(0, "%s", error.c_str());
    }
    ++written_;
    if (!Pass2.settings.silent) {
      fputc('.', stderr);
      fflush(stderr);
    }
  }

  void Work() {
    PrepareBand();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (stop_) break;
      PageTask* t = queue_.front();
      queue_.pop_front();
      lock.unlock();
      PaintPage(*t);
      lock.lock();
      t->painted = true;
      done_.notify_all();
    }
    lock.unlock();
    ResetPainter();
    ResetGreyOutput();
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
  }

  const int threads_;
  const size_t maxTasks_;
  ImageDestination* const destination_;
  std::vector<std::unique_ptr<PageTask>> tasks_;
  std::vector<PageTask*> free_;
  std::deque<PageTask*> order_;  // read and not yet written, in page order
  int64_t pairsInFlight_ = 0;
  int64_t written_ = 0;

  std::mutex mutex_;  // guards what follows, and every task's `painted`
  std::condition_variable work_, done_;
  std::deque<PageTask*> queue_;  // read and not yet taken by a worker
  std::vector<std::thread> workers_;
  int idle_ = 0;
  bool stop_ = false;
};

Pipeline* running = nullptr;

void OnReadFailure(PageTask& task) { running->Fail(task); }

}  // namespace

int64_t RenderPages(ImageDestination* destination) {
  PrepareBand();
  auto* pipeline = new Pipeline(Pass2.settings.threads, destination);
  running = pipeline;
  StartPageReader(OnReadFailure);
  const int64_t written = pipeline->Run();
  running = nullptr;
  delete pipeline;
  return written;
}

void ResetPipeline() {
  // A run that ended through the fatal hook left its pipeline, its workers
  // joined.
  delete running;
  running = nullptr;
}

}  // namespace pass2
