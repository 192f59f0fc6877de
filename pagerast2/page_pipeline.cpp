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

// Empties a written task for another page, keeping its memory unless a
// huge page made it large.
void Recycle(PageTask& t) {
  t.Clear();
  if (t.words.capacity() * sizeof(uint32_t) > kKeepBytes) t.words.Release();
  if (t.glyphs.capacity() * sizeof(PageGlyph) > kKeepBytes) std::vector<PageGlyph>().swap(t.glyphs);
  if (t.image.capacity() > kKeepBytes) std::vector<uint8_t>().swap(t.image);
  if (t.log.capacity() > kKeepBytes) std::string().swap(t.log);
  if (t.noteText.capacity() > kKeepBytes) std::string().swap(t.noteText);
}

// With one thread the main thread reads, paints and writes each page in
// turn. With more, workers paint and a writer thread writes the pages in
// order (logs, images, progress marks), so that the main thread only reads.
class Pipeline {
 public:
  Pipeline(int threads, ImageDestination* destination)
      : threads_(threads), maxTasks_(threads == 1 ? 1 : 2 * static_cast<size_t>(threads)),
        destination_(destination) {}

  int64_t Run() {
    if (threads_ > 1) writer_ = std::thread([this] { WriteInOrder(); });
    for (;;) {
      PageTask* t = FreeTask();
      const ReadResult result = ReadPage(*t);
      Submit(t);
      if (result == ReadResult::kEnd) break;
    }
    Finish();
    return written_;
  }

  // The reader met a fatal problem in t: everything before it is written,
  // then its notes, the message last; unless an earlier page could not be
  // written, which then ends the run.
  [[noreturn]] void Fail(PageTask& t) {
    const int status = t.failStatus;
    Submit(&t);
    Finish();
    ExitProgram(status);
  }

 private:
  // A task to read the next page into, once the pages in flight leave room.
  PageTask* FreeTask() {
    if (threads_ == 1) {
      if (tasks_.empty()) tasks_.push_back(std::make_unique<PageTask>());
      return tasks_.front().get();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] {
      return writeFailed_ ||
             ((!free_.empty() || tasks_.size() < maxTasks_) && pairsInFlight_ <= budget::MaxPairsInFlight);
    });
    if (writeFailed_) {
      lock.unlock();
      Finish();  // reports the failure
    }
    if (free_.empty()) {
      tasks_.push_back(std::make_unique<PageTask>());
      return tasks_.back().get();
    }
    PageTask* t = free_.back();
    free_.pop_back();
    return t;
  }

  void Submit(PageTask* t) {
    if (threads_ == 1) {
      PaintPage(*t);
      const bool ok = Write(*t);
      Recycle(*t);
      if (!ok) ReportFatal(0, "%s", writeError_.c_str());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(t);
    pairsInFlight_ += static_cast<int64_t>(t->words.size() / 2);
    queue_.push_back(t);
    if (idle_ == 0 && static_cast<int>(workers_.size()) < threads_)
      workers_.emplace_back([this] { Work(); });
    else
      work_.notify_one();
  }

  // Waits for the writer to write every page submitted, stops the threads,
  // and ends the run when a page could not be written.
  void Finish() {
    if (threads_ > 1) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        writerStop_ = true;
      }
      done_.notify_all();
      if (writer_.joinable()) writer_.join();
      StopWorkers();
    }
    if (writeFailed_) ReportFatal(0, "%s", writeError_.c_str());
  }

  // The writer thread: each page in order once it is painted. It stops
  // after a page that ends the run, or one it cannot write.
  void WriteInOrder() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      done_.wait(lock, [this] { return (!order_.empty() && order_.front()->painted) || (writerStop_ && order_.empty()); });
      if (order_.empty()) break;
      PageTask* t = order_.front();
      order_.pop_front();
      lock.unlock();
      const bool ok = Write(*t);
      const bool last = t->failStatus != 0;
      const auto pairs = static_cast<int64_t>(t->words.size() / 2);
      Recycle(*t);
      lock.lock();
      pairsInFlight_ -= pairs;
      free_.push_back(t);
      if (!ok) writeFailed_ = true;
      freed_.notify_all();
      if (!ok || last) break;
    }
  }

  // Writes a page's log, then its image and progress mark; false (with
  // the message in writeError_) when the image cannot be written.
  bool Write(const PageTask& t) {
    if (!t.log.empty()) {
      fflush(stderr);
      fwrite(t.log.data(), 1, t.log.size(), stderr);
      fflush(stderr);
    }
    if (!t.imageEnded) return true;
    if (!destination_->Write(t.image, writeError_)) return false;
    ++written_;
    if (!Pass2.settings.silent) {
      fputc('.', stderr);
      fflush(stderr);
    }
    return true;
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
  std::string writeError_;  // why a page could not be written
  int64_t written_ = 0;     // by the writer (joined before it is read)
  std::thread writer_;

  std::mutex mutex_;  // guards what follows, and every task's `painted`
  std::condition_variable work_;   // a page to paint, or stop
  std::condition_variable done_;   // a page painted, or the writer to stop
  std::condition_variable freed_;  // a task given back, or the writer failed
  std::vector<std::unique_ptr<PageTask>> tasks_;
  std::vector<PageTask*> free_;
  std::deque<PageTask*> order_;  // read and not yet written, in page order
  std::deque<PageTask*> queue_;  // read and not yet taken by a worker
  std::vector<std::thread> workers_;
  int64_t pairsInFlight_ = 0;
  int idle_ = 0;
  bool stop_ = false;
  bool writerStop_ = false;  // no more pages come: the writer ends once all are written
  bool writeFailed_ = false;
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
