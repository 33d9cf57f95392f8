// batch_pool.cpp - worker processes and the messages between them and the
// tool.

#include "batch_pool.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "output_file.h"
#include "zones_json.h"

namespace {

// Messages between the tool and its workers: a 4-byte length, then JSON.
bool SendMessage(int fd, const std::string& text) {
    uint32_t length = static_cast<uint32_t>(text.size());
    std::string framed(reinterpret_cast<const char*>(&length), sizeof(length));
    framed += text;
    const char* at = framed.data();
    size_t left = framed.size();
    while (left > 0) {
        ssize_t sent = send(fd, at, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += sent;
        left -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveExactly(int fd, char* at, size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, at, count, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool ReceiveMessage(int fd, std::string* text) {
    uint32_t length = 0;
    if (!ReceiveExactly(fd, reinterpret_cast<char*>(&length), sizeof(length))) return false;
    text->assign(length, '\0');
    return ReceiveExactly(fd, text->data(), length);
}

std::string TaskMessage(const Task& task) {
    nlohmann::json message = {{"ordinal", task.ordinal},
                              {"input", task.input},
                              {"output", task.output},
                              {"format", static_cast<int32_t>(task.format)}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Task TaskFromMessage(const std::string& text) {
    nlohmann::json message = nlohmann::json::parse(text);
    Task task;
    task.ordinal = message["ordinal"];
    task.input = message["input"];
    task.output = message["output"];
    task.format = static_cast<OutputFormat>(message["format"].get<int32_t>());
    return task;
}

std::string ResultMessage(const TaskResult& result) {
    nlohmann::json message = {{"ordinal", result.ordinal},   {"errors", result.errors},
                              {"lines", result.zoneLines},    {"pages", result.pages},
                              {"input", result.inputFailed},  {"output", result.outputFailed},
                              {"skipped", result.skipped}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ResultFromMessage(const std::string& text, TaskResult* result) {
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) return false;
    result->ordinal = message["ordinal"];
    result->errors = message["errors"].get<std::vector<std::string>>();
    result->zoneLines = message["lines"].get<std::vector<std::string>>();
    result->pages = message["pages"];
    result->inputFailed = message["input"];
    result->outputFailed = message["output"];
    result->skipped = message["skipped"];
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;        // this process's end of the socket pair
    bool busy = false;
    Task task;          // the task in hand while busy
};

// The loop of a worker process: tasks in, results out, until the tool closes
// the connection. Never returns.
[[noreturn]] void WorkerLoop(int fd, const Plan& plan) {
    std::string text;
    while (ReceiveMessage(fd, &text)) {
        TaskResult result = ProcessInput(TaskFromMessage(text), plan, nullptr);
        if (!SendMessage(fd, ResultMessage(result))) break;
    }
    _exit(0);
}

// Starts worker `slot`. Returns false when no process could be made.
bool StartWorker(std::vector<Worker>* workers, size_t slot, const Plan& plan) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    std::fflush(nullptr);
    pid_t pid = ForkWorker();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        for (const Worker& other : *workers)
            if (other.fd >= 0) close(other.fd);
        WorkerLoop(pair[1], plan);
    }
    close(pair[1]);
    Worker& worker = (*workers)[slot];
    worker.pid = pid;
    worker.fd = pair[0];
    worker.busy = false;
    return true;
}

// The exit status of a worker that ended because the run was interrupted,
// or 0.
int InterruptionOf(int status) {
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM))
        return WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 130) return SIGINT;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 143) return SIGTERM;
    return 0;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    return "unknown cause";
}

}  // namespace

// Hands the tasks to `jobs` worker processes. Returns false when no worker
// could be started at all (the caller then runs the tasks itself).
bool RunInWorkers(const std::function<bool(Task*)>& next, const Plan& plan, int32_t jobs,
                  const std::function<void(TaskResult)>& done, const std::function<void()>& tick) {
    constexpr int kPollMilliseconds = 250;
    std::vector<Worker> workers(static_cast<size_t>(jobs));
    size_t started = 0;
    for (size_t slot = 0; slot < workers.size(); ++slot)
        if (StartWorker(&workers, slot, plan)) ++started;
    if (started == 0) return false;

    bool more = true;
    for (;;) {
        for (Worker& worker : workers) {
            if (!more || worker.busy || worker.fd < 0) continue;
            Task task;
            if (!next(&task)) {
                more = false;
                break;
            }
            worker.task = task;
            worker.busy = true;
            SendMessage(worker.fd, TaskMessage(task));  // a failure shows as the worker's end
        }
        std::vector<pollfd> waits;
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (!workers[slot].busy) continue;
            waits.push_back({workers[slot].fd, POLLIN, 0});
            slots.push_back(slot);
        }
        if (waits.empty()) break;
        int ready = poll(waits.data(), waits.size(), kPollMilliseconds);
        tick();
        if (ready <= 0) continue;
        for (size_t i = 0; i < waits.size(); ++i) {
            if (waits[i].revents == 0) continue;
            size_t slot = slots[i];
            Worker& worker = workers[slot];
            std::string text;
            TaskResult result;
            if (ReceiveMessage(worker.fd, &text) && ResultFromMessage(text, &result)) {
                worker.busy = false;
                done(std::move(result));
                continue;
            }
            // The worker ended without an answer.
            close(worker.fd);
            worker.fd = -1;
            int status = 0;
            while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
            ForgetWorker(worker.pid);
            if (int signal = InterruptionOf(status); signal != 0) raise(signal);
            TaskResult lost;
            lost.ordinal = worker.task.ordinal;
            std::string reason = "the worker process ended unexpectedly (" + HowItEnded(status) + ")";
            lost.errors.push_back("vantik: " + DisplayName(worker.task.input) + ": " + reason);
            PageReport line;
            line.file = DisplayName(worker.task.input);
            line.mode = plan.options->mode;
            line.reason = reason;
            lost.zoneLines.push_back(ZonesLine(line));
            lost.inputFailed = true;
            worker.busy = false;
            done(std::move(lost));
            StartWorker(&workers, slot, plan);
        }
    }
    for (Worker& worker : workers) {
        if (worker.fd < 0) continue;
        close(worker.fd);
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        ForgetWorker(worker.pid);
        if (int signal = InterruptionOf(status); signal != 0) raise(signal);
    }
    return true;
}
