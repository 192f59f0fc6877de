// The second pass's pages in flight: read one after another, painted on
// worker threads, written in page order.
//
// Only the main thread reads; workers paint into the task they were given
// and a writer thread writes. With one thread the main thread paints and
// writes each page itself as soon as it is read; so does it with more
// threads for a stream of a single page, since starting threads and handing
// the page over would cost more than the page. Either way every byte
// written and every line printed is the same.
//
// What the painting holds is bounded by bytes: the thread count is what
// budget::PaintingBytes allows for painters of the run's page, and the
// reader waits while the pages in flight hold budget::PagesInFlightBytes.
//
// A run that ends early (a fatal report or a panic, in reading or in
// painting; memory that runs out; a thread that cannot start; an image
// that cannot be written) writes every page before the one it ends at,
// then that page's messages, and ends from the main thread.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/budgets.h"
#include "base/report.h"
#include "drivers/outline_drawing.h"
#include "pagerast2/page_reports.h"
#include "pagerast2/pass_two.h"

namespace pass2 {

namespace {

// Pages read and not yet written: two for each painter, and more, up to
// this many (or two for each painter, if that is more), while painters wait
// for pages with every page in flight taken. On a busy machine a writer
// that loses its processor, or a slow page the pages after it wait behind,
// then leaves the painters pages to paint. Bytes bound them as well
// (budget::PagesInFlightBytes).
constexpr size_t kMostPagesInFlight = 128;

// A task whose buffers grew past this for a huge page gives them back once
// written, so that one such page does not keep the memory for the run.
constexpr size_t kKeepBytes = size_t{1} << 22;

// Empties a written task for another page, keeping its memory unless a
// huge page made it large, or the tasks together hold much (keep).
void Recycle(PageTask& t, bool keep) {
  t.Clear();
  if (!keep || t.words.capacity() * sizeof(uint32_t) > kKeepBytes) t.words.Release();
  if (!keep || t.glyphs.capacity() * sizeof(PageGlyph) > kKeepBytes) std::vector<PageGlyph>().swap(t.glyphs);
  if (!keep || t.notes.capacity() * sizeof(PageNote) > kKeepBytes) std::vector<PageNote>().swap(t.notes);
  if (!keep || t.image.capacity() > kKeepBytes) std::vector<uint8_t>().swap(t.image);
  if (!keep || t.log.capacity() > kKeepBytes) std::string().swap(t.log);
  if (!keep || t.noteText.capacity() > kKeepBytes) std::string().swap(t.noteText);
}

// The bytes of a PNG file's rows of the given width and bits a pixel,
// each with its filter byte.
int64_t PngRowBytes(int64_t columns, int64_t rows, int bits) { return rows * ((columns * bits + 7) / 8 + 1); }

// What one painting thread holds of its own while it paints a page of the
// run: its band with the ink masks, and what the image writer keeps for a
// page (a PNG page's grey values, packed into rows where they lie, and the
// file made of them; a page of full resolution its 1-bit rows and its
// file; an RLE image of byte data in both channels, at most).
int64_t PainterBytes() {
  const PassTwoSettings& s = Pass2.settings;
  const int64_t columns = Pass2.page.imageShape.columns, rows = Pass2.page.imageShape.rows;
  int64_t bytes = int64_t{DefaultBandRows} * (BandWidthFor(Pass2.columnLimit).stride + 8);
  if (s.pngPrefix != nullptr && !s.discard) {
    if (s.xFactor == 1 && s.yFactor == 1) return bytes + 2 * PngRowBytes(columns, rows, 1);
    // The grey values a pixel can take decide the file's depth.
    const int levels = s.xFactor * s.yFactor + 1;
    const int bits = levels <= 2 ? 1 : levels <= 4 ? 2 : levels <= 16 ? 4 : 8;
    return bytes + (columns + 1) * rows + PngRowBytes(columns, rows, bits);
  }
  return bytes + 2 * columns * rows;
}

// The painting threads the run's page allows, at most `wanted`.
int ThreadsMemoryAllows(int wanted) {
  const int64_t allowed = budget::PaintingBytes / PainterBytes();
  if (allowed < 1) return 1;
  return allowed < wanted ? static_cast<int>(allowed) : wanted;
}

// A report that ends the run, made while a page is painted, leaves the
// painting this way.
struct PaintingEnded {
  int status;
};

// While a page is painted, what is reported goes into the page's log, and
// is a warning of the page (a report that ends the run fails the page).
class PainterCapture final : public MessageCapture {
 public:
  explicit PainterCapture(std::string* log, bool* warned = nullptr) : log_(log), warned_(warned) {}
  void Add(const char* text, size_t length) override {
    log_->append(text, length);
    if (warned_ != nullptr) *warned_ = true;
  }
  [[noreturn]] void Fail(int status) override { throw PaintingEnded{status}; }

 private:
  std::string* log_;
  bool* warned_;
};

// Draws the outline glyphs of the page that wait for their drawing (each
// glyph once in the run, whichever painter first needs it).
void FinishGlyphDrawings(const PageTask& t) {
  for (const PageGlyph& g : t.glyphs)
    if (g.drawing != nullptr) FinishDrawing(g.drawing);
}

// Paints t on the calling thread. A report that ends the run, or memory
// that runs out, ends the page there instead: its failStatus is then set,
// and what was reported is in its log. False then.
bool PaintCaught(PageTask& t) {
  PainterCapture capture(&t.log, &t.warned);
  SetMessageCapture(&capture);
  try {
    FinishGlyphDrawings(t);
    if (PaintsInColour(t))
      PaintColourPage(t);
    else
      PaintPage(t);
  } catch (const PaintingEnded& end) {
    t.failStatus = end.status;
  } catch (const std::bad_alloc&) {
    t.failStatus = 1;
    t.outOfMemory = true;
  }
  SetMessageCapture(nullptr);
  if (t.failStatus == 0) return true;
  // What the image writer holds of the page stays with the page.
  if (ThreadImageOutput() != nullptr) SetImageBytes(nullptr);
  t.imageEnded = false;
  return false;
}

// How a run that stops early ends: with a page's own messages (its log),
// or with a line the main thread reports.
struct RunEnd {
  int status = 0;        // 0: the run goes on
  char message[256] = {};  // reported last; empty when the page's log said it
};

// With one thread the main thread reads, paints and writes each page in
// turn. With more, workers paint and a writer thread writes the pages in
// order (logs, images, progress marks), so that the main thread only reads;
// until a second page is read, the first is held back.
class Pipeline {
 public:
  Pipeline(int threads, ImageDestination* destination)
      : threads_(threads),
        window_(threads == 1 ? 1 : 2 * static_cast<size_t>(threads)),
        maxTasks_(std::max(window_, threads == 1 ? 1 : kMostPagesInFlight)),
        destination_(destination) {}

  int64_t Run() {
    try {
      workers_.reserve(static_cast<size_t>(threads_));
    } catch (const std::bad_alloc&) {
      EndRun(1, "out of memory");
    }
    for (;;) {
      PageTask* t = nullptr;
      ReadResult result;
      const int64_t number = ++pagesTaken_;
      try {
        t = FreeTask();
        t->number = number;
        result = ReadPage(*t);
      } catch (const std::bad_alloc&) {
        // The page read so far is not painted: the pages before are written.
        if (t != nullptr) Forget(t);
        SubmitHeld();
        EndRun(1, "out of memory on page %lld", static_cast<long long>(number));
      }
      if (threads_ > 1 && !writer_.joinable()) {
        // Threads only pay once there are two pages: the first is held
        // until the next read tells, and a stream of one page (or none) is
        // painted and written here.
        if (number == 1 && result != ReadResult::kEnd) {
          held_ = t;
          continue;
        }
        if (result == ReadResult::kEnd) {
          if (held_ != nullptr) PaintHere(held_);
          held_ = nullptr;
          PaintHere(t);
          break;
        }
        SubmitHeld();
      }
      Submit(t);
      if (result == ReadResult::kEnd) break;
    }
    Finish();
    if (end_.status != 0) EndRun(1, "%s", "");
    return written_;
  }

  // The reader met a fatal problem in t: everything before it is written,
  // then its notes, the message last; unless an earlier page ended the run
  // first.
  [[noreturn]] void Fail(PageTask& t) {
    const int status = t.failStatus;
    SubmitHeld();
    Submit(&t);
    EndRun(status, "%s", "");
  }

 private:
  // A task to read the next page into, once the pages in flight leave room.
  PageTask* FreeTask() {
    if (threads_ == 1) {
      if (tasks_.empty()) tasks_.push_back(std::make_unique<PageTask>());
      return tasks_.front().get();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (end_.status != 0) break;
      const bool bytesLeft = order_.empty() || heldBytes_ < budget::PagesInFlightBytes;
      if (bytesLeft && (!free_.empty() || tasks_.size() < window_)) break;
      if (bytesLeft && idle_ > 0 && window_ < maxTasks_) {
        // Every task is in flight and painters wait: the window widens.
        window_ = std::min(window_ + static_cast<size_t>(threads_), maxTasks_);
        break;
      }
      freed_.wait(lock);
    }
    if (end_.status != 0) {
      lock.unlock();
      EndRun(1, "%s", "");
    }
    if (free_.empty()) {
      // Room in the free list for every task, so that giving one back never fails.
      tasks_.reserve(tasks_.size() + 1);
      free_.reserve(tasks_.size() + 1);
      tasks_.push_back(std::make_unique<PageTask>());
      return tasks_.back().get();
    }
    PageTask* t = free_.back();
    free_.pop_back();
    return t;
  }

  // Gives back a task that is not to be painted.
  void Forget(PageTask* t) {
    if (threads_ == 1) return;
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(t);  // room was made when the task was made
  }

  // Paints, writes and recycles t on the calling thread.
  void PaintHere(PageTask* t) {
    PaintCaught(*t);
    if (!WriteCaught(*t)) SetEnd(1, writeErrorLine_);
    if (t->failStatus != 0) EndAt(*t);
    Recycle(*t, true);
    if (end_.status != 0) EndRun(1, "%s", "");
  }

  // Starts the writer thread, and hands it the page held back, if any.
  void SubmitHeld() {
    if (threads_ == 1 || writer_.joinable()) return;
    try {
      writer_ = std::thread([this] { WriteInOrder(); });
    } catch (const std::system_error& e) {
      EndRun(1, "cannot start a painting thread: %s", e.code().message().c_str());
    } catch (const std::bad_alloc&) {
      EndRun(1, "out of memory");
    }
    PageTask* held = held_;
    held_ = nullptr;
    if (held != nullptr) Submit(held);
  }

  void Submit(PageTask* t) {
    if (threads_ == 1) {
      PaintHere(t);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Charge(*t, t->HeldBytes());
    try {
      order_.push_back(t);
      queue_.push_back(t);
    } catch (const std::bad_alloc&) {
      if (!order_.empty() && order_.back() == t) order_.pop_back();
      free_.push_back(t);
      lock.unlock();
      EndRun(1, "out of memory on page %lld", static_cast<long long>(t->number));
    }
    if (idle_ > 0 || static_cast<int>(workers_.size()) >= threads_) {
      work_.notify_one();
      return;
    }
    try {
      workers_.emplace_back([this] { Work(); });  // room was reserved
    } catch (const std::system_error& e) {
      NoNewPainter(lock, *t);
      EndRun(1, "cannot start a painting thread: %s", e.code().message().c_str());
    } catch (const std::bad_alloc&) {
      NoNewPainter(lock, *t);
      EndRun(1, "out of memory on page %lld", static_cast<long long>(t->number));
    }
  }

  // A painter for t could not be started. Without one the page is not
  // painted; with one it is, and the pages submitted are written before
  // the run ends. Leaves the lock unlocked.
  void NoNewPainter(std::unique_lock<std::mutex>& lock, const PageTask& t) {
    if (workers_.empty()) {
      if (!order_.empty() && order_.back() == &t) order_.pop_back();
      if (!queue_.empty() && queue_.back() == &t) queue_.pop_back();
    } else {
      work_.notify_one();
    }
    lock.unlock();
  }

  // Counts what t holds now among the pages in flight (under the lock).
  void Charge(PageTask& t, size_t bytes) {
    heldBytes_ += static_cast<int64_t>(bytes) - static_cast<int64_t>(t.chargedBytes);
    t.chargedBytes = bytes;
  }

  // Notes the end of the run at the first failure only (the writer's, or
  // the main thread's with one thread).
  void SetEnd(int status, const char* message) {
    if (end_.status != 0) return;
    end_.status = status;
    snprintf(end_.message, sizeof end_.message, "%s", message);
  }

  // The run ends at page t, which the reader or its painter failed.
  void EndAt(const PageTask& t) {
    if (!t.outOfMemory) {
      SetEnd(t.failStatus, "");
      return;
    }
    char message[64];
    snprintf(message, sizeof message, "out of memory on page %lld", static_cast<long long>(t.number));
    SetEnd(1, message);
  }

  // Writes every page before the end, stops the threads and ends the run:
  // with the end the writer met first, otherwise with this status and,
  // unless it is empty, this line.
  [[noreturn]] void EndRun(int status, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Finish();
    SetEnd(status, line);
    if (end_.message[0] != '\0') ReportFatal(0, "%s", end_.message);
    // An abort writes nothing still buffered: the images before go out first.
    if (end_.status == kPanicStatus) fflush(Pass2.output);
    ExitProgram(end_.status);
  }

  // Waits for the writer to write every page submitted (up to one that
  // ends the run) and stops the threads.
  void Finish() {
    if (threads_ == 1) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writerStop_ = true;
    }
    done_.notify_all();
    if (writer_.joinable()) writer_.join();
    StopWorkers();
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
      const bool ok = WriteCaught(*t);
      lock.lock();
      if (!ok) SetEnd(1, writeErrorLine_);
      if (t->failStatus != 0) EndAt(*t);
      Recycle(*t, heldBytes_ < budget::PagesInFlightBytes / 2);
      Charge(*t, t->HeldBytes());
      free_.push_back(t);  // room was made when the task was made
      freed_.notify_all();
      if (end_.status != 0) break;
    }
  }

  // Write, with the message in writeErrorLine_ when it fails, memory that
  // runs out included.
  bool WriteCaught(const PageTask& t) {
    try {
      if (Write(t)) return true;
      snprintf(writeErrorLine_, sizeof writeErrorLine_, "%s", writeError_.c_str());
    } catch (const std::bad_alloc&) {
      snprintf(writeErrorLine_, sizeof writeErrorLine_, "out of memory on page %lld",
               static_cast<long long>(t.number));
    }
    return false;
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
    ++Pass2.pagesWritten;
    if (Pass2.settings.reportFd >= 0 && !TellWritten(t)) return false;
    if (!Pass2.settings.silent) {
      fputc('.', stderr);
      fflush(stderr);
    }
    return true;
  }

  // -R: the page's line, once its image is whole where it goes (an RLE
  // image flushed to the system first).
  bool TellWritten(const PageTask& t) {
    if (Pass2.settings.pngPrefix == nullptr || Pass2.settings.discard != 0) {
      if (fflush(Pass2.output) != 0) {
        writeError_ = std::string("error writing the images: ") + strerror(errno);
        return false;
      }
    }
    return TellPageWritten(Pass2.settings.reportFd, t.number, t.warned, writeError_);
  }

  // A painting thread. One whose band cannot be made, or whose page
  // failed (its band is left in the middle of that page), paints no more:
  // every page it takes after is failed, and the run ends at the first
  // failed page once the pages before are written by the others.
  void Work() {
    bool ready = true;
    {
      std::string ignored;
      PainterCapture capture(&ignored);
      SetMessageCapture(&capture);
      try {
        PrepareBand();
      } catch (const PaintingEnded&) {
        ready = false;
      } catch (const std::bad_alloc&) {
        ready = false;
      }
      SetMessageCapture(nullptr);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      if (queue_.empty()) freed_.notify_one();  // a reader waiting for a task may widen the window
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (stop_) break;
      PageTask* t = queue_.front();
      queue_.pop_front();
      lock.unlock();
      if (ready) {
        ready = PaintCaught(*t);
      } else {
        t->failStatus = 1;
        t->outOfMemory = true;
      }
      const size_t bytes = t->HeldBytes();
      lock.lock();
      Charge(*t, bytes);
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
  size_t window_;           // tasks at most, for now: the reader alone changes it
  const size_t maxTasks_;   // what the window may widen to
  ImageDestination* const destination_;
  std::string writeError_;       // why a page could not be written
  char writeErrorLine_[256] = {};  // why the writer stopped
  int64_t written_ = 0;          // by the writer (joined before it is read)
  int64_t pagesTaken_ = 0;       // by the reader
  std::thread writer_;            // started with the second page
  PageTask* held_ = nullptr;     // page 1 while the writer is not started

  std::mutex mutex_;  // guards what follows, and every task's `painted` and `chargedBytes`
  std::condition_variable work_;   // a page to paint, or stop
  std::condition_variable done_;   // a page painted, or the writer to stop
  std::condition_variable freed_;  // a task given back, a painter idle, or the run ends
  std::vector<std::unique_ptr<PageTask>> tasks_;
  std::vector<PageTask*> free_;
  std::deque<PageTask*> order_;  // read and not yet written, in page order
  std::deque<PageTask*> queue_;  // read and not yet taken by a worker
  std::vector<std::thread> workers_;
  int64_t heldBytes_ = 0;  // what all tasks hold
  int idle_ = 0;
  bool stop_ = false;
  bool writerStop_ = false;  // no more pages come: the writer ends once all are written
  RunEnd end_;
};

Pipeline* running = nullptr;

void OnReadFailure(PageTask& task) { running->Fail(task); }

}  // namespace

int64_t RenderPages(ImageDestination* destination) {
  PrepareBand();
  auto* pipeline = new Pipeline(ThreadsMemoryAllows(Pass2.settings.threads), destination);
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
