// update, and the once-a-day look for a newer release that interactive commands take.
#include "cli/update.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/buildinfo.h"
#include "base/quote.h"
#include "client/address.h"
#include "client/client.h"
#include "client/http.h"
#include "client/paths.h"
#include "update/archive.h"
#include "update/feed.h"
#include "update/install.h"
#include "update/version.h"

namespace trevok::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A version set in io takes precedence over the one built into the program. Both the update
// command and the background check take the installed version from here, so they compare against
// the same text.
std::string clientVersion(const IO& io) { return io.Version.empty() ? buildinfo::String() : io.Version; }

// "" when the user directory cannot be determined: then there is no state file.
std::string stateFile(const IO& io) {
  // UserDir reports failure by throwing. It becomes an empty path here, which saveStateQuietly and
  // startUpdateCheck both test for before they touch the file.
  try {
    return config::UserDir(io.Getenv) + "/update-check.json";
  } catch (const Error&) {
    return "";
  }
}

// The feed is trusted for the executable itself: HTTPS, or plain HTTP on this machine only.
std::string feedBase(const IO& io) {
  std::string base = io.Getenv("TREVOK_RELEASES_URL");
  if (base.empty()) return base;
  client::URL u;
  try {
    u = client::parseURL(base);
  } catch (const Error& e) {
    throw usageErr(Error::wrap(e, "TREVOK_RELEASES_URL: "));
  }
  if (u.scheme == "https" || (u.scheme == "http" && client::isLocalHost(u.hostname()))) return base;
  // The address may carry a user name and password, so they are removed before it is quoted in the
  // message.
  throw usageErr("TREVOK_RELEASES_URL: " + quote(client::withoutUserInfo(base)) +
                 " is not an https address; plain HTTP is accepted only for this machine");
}

// Throws the usage error of feedBase when the configured address is refused. updateCommand lets it
// through; startUpdateCheck catches it and skips the check.
update::Client feedClient(const IO& io) {
  update::Client c;
  c.Base = feedBase(io);
  c.UserAgent = buildinfo::userAgent();
  c.Fetch = httpFetcher();
  return c;
}

// The running executable with links resolved; the unresolved path when that fails.
std::string executable(const IO& io) {
  // Executable is a callback that may be unset, and calling an empty one would throw a different
  // exception type than the Error the update command catches.
  if (!io.Executable) throw Error("the path of the running program is not known");
  std::string path = io.Executable();
  std::error_code ec;
  // Links are resolved because this path is the one later replaced: the program file has to
  // change, not a link that points to it.
  auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved.string();
}

// One line on the console, redrawn as the archive arrives: name, bytes and percentage.
class DownloadMeter {
 public:
  DownloadMeter(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}
  // When the download throws, unwinding ends the line here, so text printed afterwards starts on a
  // fresh one.
  ~DownloadMeter() { end(); }
  void show(uint64_t received, uint64_t total) {
    auto now = Clock::now();
    // Redraws at most once per 100 ms. The first call and the one where received equals total get
    // through regardless, so the line can finish at 100%.
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && received != total) return;
    last_ = now;
    shown_ = true;
    std::string line = "\rdownloading " + name_ + ": " + size(received);
    // A total of 0 means the size is not known, which also keeps the division from failing. The
    // percentage is rounded down: 1999 of 2000 bytes shows 99%.
    if (total > 0) line += " of " + size(total) + " (" + std::to_string(received * 100 / total) + "%)";
    // Erases what is left of the previous, possibly longer, line, since the carriage return only
    // moves the cursor back.
    line += "\x1b[K";
    out_ << line;
    out_.flush();
  }
  // Clearing shown_ makes a second call do nothing, so the explicit call after a download and the
  // one in the destructor write a single newline between them.
  void end() {
    if (!shown_) return;
    shown_ = false;
    out_ << "\n";
    out_.flush();
  }

 private:
  static std::string size(uint64_t n) {
    char buf[32];
    // The unit changes at 1 MiB: 1536 bytes give "1.5 KiB", 1572864 bytes give "1.5 MiB".
    if (n < uint64_t{1024} * 1024) {
      std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024);
    } else {
      std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1024 * 1024));
    }
    return buf;
  }
  std::ostream& out_;
  std::string name_;
  Clock::time_point last_{};
  bool shown_ = false;
};

// By the time this runs the new program is in place, so failing to write the state file must not
// turn the update into an error. The saved time also holds back the background check for the next
// 24 hours.
void saveStateQuietly(const IO& io, const std::string& latest) {
  std::string path = stateFile(io);
  if (path.empty()) return;
  try {
    update::SaveState(path, {std::chrono::system_clock::now(), latest});
  } catch (const Error&) {
  }
}

}  // namespace

update::Fetcher httpFetcher() {
  return [](const Ctx& ctx, const update::FetchRequest& in) {
    client::HTTP http;
    client::HTTP::Request req;
    req.url = in.url;
    if (!in.userAgent.empty()) req.headers.push_back("User-Agent: " + in.userAgent);
    req.maxBody = in.limit;
    req.progress = in.progress;
    // The feed works with a point in time, the HTTP exchange with a duration. Deadline::max()
    // stands for no deadline and leaves the limit unset. A deadline already passed would give zero
    // or a negative number, so 1 ms is the least that is sent.
    if (in.deadline != update::Deadline::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(in.deadline - Clock::now());
      req.limit = std::max(left, std::chrono::milliseconds(1));
    }
    client::HTTP::Result res = http.perform(ctx, req);
    // Handled ahead of the general failure so that the message can name the limit that was
    // exceeded.
    if (res.failure == client::HTTP::Failure::TooLarge) {
      throw Error(client::withoutUserInfo(in.url) + ": larger than " + std::to_string(in.limit) + " bytes");
    }
    if (res.failure != client::HTTP::Failure::None) throw client::failureError(res, "GET", in.url);
    return update::Fetched{res.response.StatusCode, std::move(res.response.Body)};
  };
}

void checkServerSupports(const Ctx& ctx, App& app, const update::Release& release) {
  if (app.settings->Server.empty()) return;
  std::unique_ptr<client::Client> api;
  client::ServerVersion v;
  // Only creating the client and asking for the version sit inside the try. The refusal below is
  // an Error too and would be swallowed if it were thrown in here.
  try {
    api = app.newClient(false);
    v = api->Version(ctx);
  } catch (const Error&) {
    return;  // an unreachable server does not block the update
  }
  if (v.APILevel < release.apiLevel) {
    throw Error::exit(1, Error("trevok " + release.version + " needs API level " + std::to_string(release.apiLevel) +
                               ", but the server at " + api->Server() + " implements " + std::to_string(v.APILevel) +
                               "; upgrade the server first, or pass --force"));
  }
}

Command updateCommand() {
  Command c;
  c.name = "update";
  c.args = "[VERSION]";
  c.summary = "update trevok to the newest release, or to VERSION; --check only reports";
  // Shared pointers, because the flags and run functions each hold a copy and outlive this call:
  // what parsing stores through one has to be seen by the other.
  auto check = std::make_shared<bool>(false);
  auto force = std::make_shared<bool>(false);
  c.flags = [=](FlagSet& fs) {
    fs.Bool(check.get(), "check", "only report whether a newer release exists");
    fs.Bool(force.get(), "force", "reinstall the same version, or install one the configured server does not support");
  };
  c.run = [=](const Ctx& ctx, App& app, const Args& args) {
    if (args.size() > 1) throw usageErr("update takes at most one argument, the version");
    bool named = args.size() == 1;
    if (named && !update::Valid(args[0])) throw usageErr(quote(args[0]) + " is not a release version like v1.2.3");
    const std::string current = clientVersion(app.io);
    // The program that runs, noted before the feed is asked: an update that finds another
    // program in its place by the time it installs leaves that one alone.
    std::string path;
    update::FileID running;
    std::optional<Error> unlocated;
    // A failure to find the program is kept rather than thrown, so that "up to date" can still be
    // reported without it. It is thrown further down, just before the download. With --check
    // nothing is installed and the program is not looked up at all.
    if (!*check) {
      try {
        path = executable(app.io);
        running = update::IdentifyFile(path);
      } catch (const Error& e) {
        unlocated = Error::wrap(e, "locate the running trevok: ");
      }
    }

    update::Client feed = feedClient(app.io);
    // A fixed point in time, set once before the lookup and not renewed for the download.
    feed.Until = Clock::now() + std::chrono::seconds(300);
    update::Release target = named ? feed.ReleaseOf(ctx, args[0]) : feed.Latest(ctx);

    if (*check) {
      // A version asked for by name counts as available whenever it differs, older ones included.
      // With v1.3.0 installed, naming v1.2.0 gives yes, while a newest release of v1.2.0 gives no.
      bool available = named ? target.version != current : update::Compare(target.version, current) > 0;
      Json value = Json::object();
      value["current"] = current;
      value["latest"] = target.version;
      value["update_available"] = available;
      output::Record(*app.io.Stdout, app.format, "Update",
                     {{"Installed", current},
                      {named ? "Requested" : "Latest", target.version},
                      {"Update available", yesNo(available)}},
                     value);
      return;
    }
    // A development version has no place in the release order, so "newest" cannot be judged
    // against it. This comes before the --force test, so the flag does not get around it; naming a
    // version does.
    if (!named && !update::Valid(current)) {
      throw usageErr("this is a development build (" + current +
                     "); pass the version to install, e.g. `trevok update " + target.version + "`");
    }
    if (!*force) {
      // Going back to an older release takes an explicit version. Without one, a newest release
      // older than the installed program counts as up to date.
      if (target.version == current || (!named && update::Compare(target.version, current) < 0)) {
        *app.io.Stderr << "trevok " << current << " is up to date\n";
        app.io.Stderr->flush();
        return;
      }
      checkServerSupports(ctx, app, target);
    }
    if (unlocated) throw *unlocated;
    std::optional<DownloadMeter> meter;
    // The meter exists only on a terminal, since its carriage returns and escape codes would
    // clutter a log. The callback refers to it, so it must live until Download returns.
    if (app.io.StderrIsTTY) {
      meter.emplace(*app.io.Stderr, update::ArchiveName(target.version, buildinfo::OS(), buildinfo::Arch()));
      feed.DownloadProgress = [&](uint64_t received, uint64_t total) { meter->show(received, total); };
    }
    // The whole archive is in memory before the lock is taken, so a failed download leaves the
    // installed program untouched and a slow one does not hold the lock.
    std::string bytes = feed.Download(ctx, target.version, buildinfo::OS(), buildinfo::Arch());
    if (meter) meter->end();
    try {
      // The lock is held through the clean-up and the replacement, and released at the end of this
      // block, before the result is reported.
      update::InstallLock lock(path, running);
      update::CleanupOld(path);
      update::Replace(path, bytes);
    } catch (const update::ReplaceError& e) {
      if (e.permission) {
        throw Error::wrap(e, "cannot replace " + path + ": ",
                          "; run the update with the rights to write there (e.g. sudo), or reinstall trevok into a "
                          "directory you own");
      }
      throw Error::wrap(e, "replace " + path + ": ");
    }
    saveStateQuietly(app.io, target.version);
    Json value = Json::object();
    value["previous"] = current;
    value["version"] = target.version;
    value["path"] = path;
    output::Record(*app.io.Stdout, app.format, "Updated",
                   {{"Previous", current}, {"Installed", target.version}, {"Path", path}}, value);
  };
  return c;
}

// The background check: the task writes notice before it raises done; the run loop reads
// notice only after it has seen done. The run loop joins the task before it returns, so the
// task never runs on while the process ends.
struct UpdateCheck {
  Clock::time_point deadline;
  Ctx ctx = Context::background();  // cancelled when the run loop abandons the check
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string notice;
  std::thread task;
  // Destroying a std::thread that is still joinable ends the process, so this covers the ways out
  // that never reach finishUpdateCheck.
  ~UpdateCheck() {
    if (task.joinable()) task.join();
  }
};

std::shared_ptr<UpdateCheck> startUpdateCheck(const Ctx& root, App& app, const Command& cmd) {
  const IO& io = app.io;
  // The notice goes to standard error, so without a terminal there it has no reader. The update
  // command asks the feed itself.
  if (!io.StderrIsTTY || cmd.name == "mcp" || cmd.name == "update") return nullptr;
  // Any non-empty CI value turns the check off, even "false", whereas TREVOK_NO_UPDATE_CHECK is
  // read as a yes or no.
  if (!io.Getenv("CI").empty() || config::Truthy(io.Getenv("TREVOK_NO_UPDATE_CHECK"))) return nullptr;
  const std::string current = clientVersion(app.io);
  std::string path = stateFile(io);
  if (!update::Valid(current) || path.empty()) return nullptr;
  auto now = std::chrono::system_clock::now();
  update::State state = update::LoadState(path);
  // A check 23 hours ago suppresses this one, 25 hours ago does not. A time in the future, as
  // after the clock was set back, is ignored; otherwise it could hold off checks for as long as it
  // stays ahead.
  if (now - state.checkedAt < std::chrono::hours(24) && state.checkedAt <= now) return nullptr;

  auto check = std::make_shared<UpdateCheck>();
  // Counted from the start of the command, not from its end: a command that itself runs longer
  // than two seconds adds no waiting for the check.
  check->deadline = Clock::now() + std::chrono::seconds(2);
  update::Client feed;
  try {
    feed = feedClient(io);
  } catch (const Error&) {
    return nullptr;  // a feed address the update command would refuse is not asked either
  }
  feed.Until = check->deadline;
  // The task owns copies of what it needs; its request ends at the deadline at the latest.
  if (root->cancelled()) return nullptr;
  // The task gets a plain pointer, not a shared one: as an owner it could be the last to let go,
  // and the destructor would then join the thread from within itself. The pointer stays valid
  // because the destructor waits for the task.
  check->task = std::thread([check = check.get(), feed, path, current] {
    std::string notice;
    // An exception that left the thread function would end the process, so everything is caught
    // here and done is still set below.
    try {
      update::Release latest = feed.Latest(check->ctx);
      // Has its own try so that a state file that cannot be written does not cost the user the
      // notice.
      try {
        update::SaveState(path, {std::chrono::system_clock::now(), latest.version});
      } catch (const Error&) {
      }
      if (update::Compare(latest.version, current) > 0) {
        notice = "trevok: " + latest.version + " is available (you have " + current + "); run `trevok update`";
      }
    } catch (...) {
      // The next interactive invocation tries again.
    }
    std::lock_guard<std::mutex> lock(check->mu);
    check->notice = std::move(notice);
    check->done = true;
    check->cv.notify_all();
  });
  return check;
}

void finishUpdateCheck(const std::shared_ptr<UpdateCheck>& check, App& app) {
  if (!check) return;
  std::unique_lock<std::mutex> lock(check->mu);
  // The condition is tested before any waiting, so a finished check is reported even when the
  // deadline has long passed.
  const bool done = check->cv.wait_until(lock, check->deadline, [&] { return check->done; });
  // The task needs this mutex to set done, so joining while holding it would deadlock.
  lock.unlock();
  if (!done) {
    // Abandoned: its request stops at once, and the task ends before the process does.
    check->ctx->cancel();
    check->task.join();
    return;
  }
  check->task.join();
  if (!check->notice.empty()) {
    *app.io.Stderr << check->notice << "\n";
    app.io.Stderr->flush();
  }
}

}  // namespace trevok::cli
