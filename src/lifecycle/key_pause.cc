// The key pause after a report at the console.
#include "bytes/bytes.h"
#include "lifecycle/message_table.h"
#include "lifecycle/run.h"

namespace cb::lifecycle {

namespace {

// Empty loop steps before typed-ahead keys are dropped; volatile so that the
// wait is not optimised away.
void busy_wait() {
  volatile unsigned steps = 0;
  for (int round = 0; round < 200; ++round) {
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
  }
}

}  // namespace

void Run::error_pause() {
  if (!startup_.input_is_console || !startup_.output_is_console) return;
  std::string prompt{bytes::line_end};
  prompt += message_text(messages::hit_any_key);
  console_.write(prompt);
  busy_wait();
  console_.discard_typed_input();
  console_.wait_for_key();
  console_.write(bytes::line_end);
}

}  // namespace cb::lifecycle
