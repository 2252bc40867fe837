#pragma once

// Asking the main thread for something only it can do (a modal dialog) from work that runs
// elsewhere, without holding that work's thread while the main thread answers.

#include "platform/runtime.h"
#include "platform/shell.h"

#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kilu::platform {

// Runs `ask` on the main thread and continues with its answer on a blocking worker of the
// shell's runtime: `then` receives the answer, or nothing when the main thread dropped the
// request unanswered (its loop was ending) or the runtime began to shut down first. The wait
// holds that blocking worker, never the caller's thread, so a task that asks is free at once.
template<typename Ask, typename Then>
void ask_main_thread(Shell& shell, Ask ask, Then then)
{
    using Answer = std::invoke_result_t<Ask&>;
    // A one-shot channel: the main thread puts the answer in, the worker takes it out. A request
    // that is dropped unanswered breaks the promise, which the worker reads as no answer.
    auto channel = std::make_shared<std::promise<Answer>>();
    auto answer = std::make_shared<std::future<Answer>>(channel->get_future());
    shell.run_on_main_thread([channel, ask = std::move(ask)]() mutable { channel->set_value(ask()); });
    shell.runtime().spawn_blocking(
        [&shell, answer, then = std::move(then)]() mutable { then(wait_for_answer<Answer>(shell.runtime(), *answer)); });
}

}
