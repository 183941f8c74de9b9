// The update command and the background look for a newer release.
#pragma once

#include <memory>

#include "cli/app.h"
#include "update/feed.h"

namespace trevok::cli {

Command updateCommand();

// Fails with exit code 1 when the configured server implements a lower API level than the
// release needs; passes when no server is configured or it cannot be asked.
void checkServerSupports(const Ctx& ctx, App& app, const update::Release& release);

// GET through the program's HTTP exchange, for the release feed.
update::Fetcher httpFetcher();

struct UpdateCheck;
// Starts the once-a-day check in the background when the invocation is interactive;
// nullptr when it declines.
std::shared_ptr<UpdateCheck> startUpdateCheck(const Ctx& root, App& app, const Command& cmd);
// Waits for the check until its deadline at most and prints its notice.
void finishUpdateCheck(const std::shared_ptr<UpdateCheck>& check, App& app);

}  // namespace trevok::cli
