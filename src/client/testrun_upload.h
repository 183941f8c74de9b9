// A test run sent while its results are still being read, so that a large run does not
// wait for the server after the last test: see TestRunUpload.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "client/client.h"
#include "client/records.h"

namespace trevok::client {

// Results are written into the request body as they come. Once their text passes
// streamFrom bytes, the request starts on a thread of its own and takes the body as it
// grows (chunked transfer encoding): the server works on the run while the report is
// still being read, and the end of the report leaves little to wait for. From then on
// the results wait in a list, and the request's thread writes them as JSON, off the one
// reading the report.
//
// The body is kept whole until the answer. A streamed request that ends before the whole
// body went out (a connection lost during a long test run, a server that answered early)
// is followed by one ordinary request with the whole body: a server records nothing of a
// request it never had whole. abandon (and the destructor) stops a streamed request short
// of its end for the same reason, so that a report that failed is never recorded in part.
class TestRunUpload {
 public:
  // head gives the run without its results; it is called once, on the calling thread,
  // when the body starts going out or at finish. With streamFrom 0 the body goes whole at
  // finish.
  TestRunUpload(const Client& client, Ctx ctx, std::string product, std::function<TestRun()> head, size_t streamFrom);
  ~TestRunUpload();
  TestRunUpload(const TestRunUpload&) = delete;
  TestRunUpload& operator=(const TestRunUpload&) = delete;

  void add(const TestRunResult& r);
  size_t count() const { return count_; }
  bool streaming() const { return streaming_; }

  // Ends the body and returns the server's answer; throws the request's error.
  TestRunReport finish();
  // Stops a streamed request before the end of its body and waits for its thread.
  void abandon();

 private:
  struct Abandoned {};
  size_t take(char* buf, size_t n);  // the body source of the streamed request
  void start();
  void join();
  // Writes the results added since into the body; called with lock held on mu_, which it
  // lets go meanwhile.
  void writePending(std::unique_lock<std::mutex>& lock);

  const Client& client_;
  Ctx ctx_;
  std::string product_;
  std::function<TestRun()> head_;
  size_t streamFrom_;

  size_t count_ = 0;
  bool streaming_ = false;

  // Once the body goes out, its text is the request's thread's alone (until it is joined):
  // results added meanwhile wait in pending_, under mu_, for that thread to write them.
  std::mutex mu_;
  std::condition_variable cv_;
  std::string body_;                    // the head and the results so far once streaming; the results before
  size_t sent_ = 0;                     // bytes of body_ taken by the request
  size_t written_ = 0;                  // results in body_
  bool closed_ = false;                 // body_ ends with the closing "]}"
  std::vector<TestRunResult> pending_;  // results added and not yet written
  size_t pendingBytes_ = 0;             // about the size of their text
  std::vector<TestRunResult> batch_;    // those being written
  bool complete_ = false;
  bool abandoned_ = false;
  bool waiting_ = false;  // the request waits for more of the body

  std::thread thread_;
  bool sourceEnded_ = false;  // the request took the whole body (its thread only, then joined)
  std::optional<TestRunReport> reply_;
  std::exception_ptr error_;
};

}  // namespace trevok::client
