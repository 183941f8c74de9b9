// A release feed served over HTTP on loopback from a folder, with a log of the paths asked.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sha256.h"
#include "testutil.h"
#include "update/archives.h"

namespace trevok::testing {

using testutil::writeFile;

// A static file server on loopback with a log of the paths asked.
class Feed {
 public:
  explicit Feed(std::string dir) : dir_(std::move(dir)) {
    server_.set_mount_point("/feed", dir_);
    // Logged before the answer goes out, so a test sees every request it has had answered.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mu_);
      paths_.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Feed() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/feed"; }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    paths_.clear();
  }
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }

  // A release with its document, checksum list and linux/amd64 archive holding
  // program(text) as its executable.
  void publish(const std::string& version, int apiLevel, const std::string& text, bool latest = false) {
    std::string archive = makeArchive(false, {{"trevok", program(text)}, {"README.md", "read me"}});
    std::string name = "trevok_" + version + "_linux_amd64.tar.gz";
    std::string doc = R"({"version":")" + version + R"(","api_level":)" + std::to_string(apiLevel) + "}\n";
    writeFile(dir_ + "/" + version + "/" + name, archive);
    writeFile(dir_ + "/" + version + "/SHA256SUMS", platform::sha256Hex(archive) + "  " + name + "\n");
    writeFile(dir_ + "/" + version + "/release.json", doc);
    if (latest) writeFile(dir_ + "/latest.json", doc);
  }

 private:
  std::string dir_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> paths_;
};

}  // namespace trevok::testing
