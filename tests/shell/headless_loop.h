// The shell's event loop over the four views of the headless backend, as start-up leaves it:
// every view created at its start page, a fresh loop state and the loop's platform callbacks.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/channel.h"
#include "platform/headless/headless.h"
#include "shell/loop.h"
#include "shell/views.h"

namespace ombrix::shell::testing_loop {

// With `channels`, the workers' job channels exist (jobs are queued and never served).
inline void start_headless_loop(bool channels = true) {
  for (int i = 0; i < platform::kViewCount; ++i) {
    platform::ViewSpec spec;
    spec.id = platform::ViewId(i);
    spec.start_url = start_url(platform::ViewId(i));
    ASSERT_TRUE(platform::create_view(spec));
  }
  loop_state() = LoopState{};
  init_loop(make_loop_proxy(), start_url(platform::ViewId::Page),
            channels ? WorkerSenders{std::make_shared<core::Channel<EconJob>>(),
                                     std::make_shared<core::Channel<WalletJob>>()}
                     : WorkerSenders{});
  platform::set_callbacks(loop_callbacks());
}

}  // namespace ombrix::shell::testing_loop
