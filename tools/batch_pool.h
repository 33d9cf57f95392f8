// batch_pool.h - worker processes and the messages between them and the
// tool: tasks out, results back, a worker that dies costing only its task.
#pragma once

#include <cstdint>
#include <functional>

#include "batch_work.h"

// Hands the tasks given by next to `jobs` worker processes and passes each
// result to done (in the order they finish); tick is called at least a few
// times a second while waiting. A worker that ends without an answer gives
// an input failure for its task and is replaced; one that ended by SIGINT or
// SIGTERM passes the signal on to this process. Returns false when no worker
// could be started at all (nothing was run: the caller runs the tasks
// itself).
bool RunInWorkers(const std::function<bool(Task*)>& next, const Plan& plan, int32_t jobs,
                  const std::function<void(TaskResult)>& done, const std::function<void()>& tick);
