#include "client/testrun_upload.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace trevok::client {

namespace {

// The body goes out in pieces of at least this much (unless it ends, or a slow report has
// left a smaller piece waiting for a second): a piece per result would cost a write, a
// wake-up and a chunk header on each side for every test.
constexpr size_t kPiece = size_t{64} << 10;
constexpr auto kLongestWait = std::chrono::seconds(1);

}  // namespace

TestRunUpload::TestRunUpload(const Client& client, Ctx ctx, std::string product, std::function<TestRun()> head,
                             size_t streamFrom)
    : client_(client),
      ctx_(std::move(ctx)),
      product_(std::move(product)),
      head_(std::move(head)),
      streamFrom_(streamFrom) {}

TestRunUpload::~TestRunUpload() { abandon(); }

void TestRunUpload::add(const TestRunResult& r) {
  if (!streaming_) {
    appendTestRunResult(body_, r, count_ == 0);
    ++count_;
    if (streamFrom_ > 0 && body_.size() >= streamFrom_) start();
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    pendingBytes_ += 80 + r.TestIdentifier.size() + r.Status.size() + r.Output.size();
    pending_.push_back(r);
    wake = waiting_ && pendingBytes_ >= kPiece;
  }
  ++count_;
  if (wake) cv_.notify_one();
}

void TestRunUpload::start() {
  std::string body = encodeTestRunHead(head_());
  body.reserve(body.size() + 2 * body_.size());  // the results so far, and as much again
  body += body_;
  body_ = std::move(body);
  written_ = count_;
  streaming_ = true;
  thread_ = std::thread([this] {
    try {
      reply_ = client_.IngestTestRunStreamed(
          ctx_, product_, [this](char* buf, size_t n) { return take(buf, n); }, sourceEnded_);
    } catch (const Abandoned&) {
      // abandoned on purpose: nothing to report
    } catch (...) {
      error_ = std::current_exception();
    }
  });
}

void TestRunUpload::writePending(std::unique_lock<std::mutex>& lock) {
  batch_.clear();
  batch_.swap(pending_);
  pendingBytes_ = 0;
  lock.unlock();
  for (const auto& r : batch_) {
    appendTestRunResult(body_, r, written_ == 0);
    ++written_;
  }
  lock.lock();
}

size_t TestRunUpload::take(char* buf, size_t n) {
  std::unique_lock lock(mu_);
  const auto since = std::chrono::steady_clock::now();
  for (;;) {
    if (abandoned_) throw Abandoned{};
    if (ctx_ && ctx_->cancelled()) throw Error::cancelled();
    const size_t unsent = body_.size() - sent_;
    const bool waited = std::chrono::steady_clock::now() - since >= kLongestWait;
    if (!pending_.empty() && (unsent + pendingBytes_ >= kPiece || complete_ || waited)) {
      writePending(lock);
      continue;
    }
    if (unsent >= kPiece || (unsent > 0 && (complete_ || waited))) break;
    if (complete_) {
      if (!closed_) {
        body_ += "]}";
        closed_ = true;
        continue;
      }
      sourceEnded_ = true;
      // Whatever comes now, the body is not sent again: its memory goes before the answer's
      // comes.
      body_ = std::string();
      sent_ = 0;
      return 0;
    }
    // A cancellation is seen within this wait, also while the report is silent.
    waiting_ = true;
    cv_.wait_for(lock, std::chrono::milliseconds(50));
    waiting_ = false;
  }
  size_t k = std::min(n, body_.size() - sent_);
  std::memcpy(buf, body_.data() + sent_, k);
  sent_ += k;
  return k;
}

void TestRunUpload::join() {
  if (thread_.joinable()) thread_.join();
}

void TestRunUpload::abandon() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
  }
  cv_.notify_one();
  join();
}

TestRunReport TestRunUpload::finish() {
  if (streaming_) {
    {
      std::lock_guard lock(mu_);
      complete_ = true;
    }
    cv_.notify_one();
    join();
    if (error_) std::rethrow_exception(error_);
    if (reply_) return std::move(*reply_);
    // The streamed request ended before the end of its body: the whole body once more.
    std::unique_lock lock(mu_);
    writePending(lock);
    if (!closed_) body_ += "]}";
    closed_ = true;
    return client_.IngestTestRunText(ctx_, product_, std::move(body_));
  }
  std::string body = encodeTestRunHead(head_());
  body.reserve(body.size() + body_.size() + 2);
  body += body_;
  body_ = std::string();
  body += "]}";
  return client_.IngestTestRunText(ctx_, product_, std::move(body));
}

}  // namespace trevok::client
