// The services of the main routines, forwarded to the run's channels,
// screen and record inputs.
#include "lifecycle/run.h"

#include <span>

namespace cb::lifecycle {

void Services::open_channel(std::string_view name, int channel, int record_length,
                            output::OpenMode mode) {
  run().channels().open_channel(name, channel, record_length, static_cast<int>(mode));
}

void Services::close_channels(std::initializer_list<int> channels) {
  // A record read must not outlive the channel it reads from.
  if (current_ != nullptr) {
    const bool all = channels.size() == 0;
    for (int number : channels) {
      output::Channel* open = run().channels().find_channel(number);
      if (open != nullptr && open->input() != nullptr && &open->input()->records() == current_) current_ = nullptr;
    }
    if (all) current_ = nullptr;
  }
  run().channels().close_channels(std::span<const int>(channels.begin(), channels.size()));
}

void Services::hand_over(std::string_view program) { run().hand_over(program); }

void Run::polled_place_cursor(int row, int column) {
  if (signal_attention_ != 0) serve_signal();
  screen_.place_cursor(row, column);
}

void Run::polled_select_output(int channel) {
  if (signal_attention_ != 0) serve_signal();
  channels_.select_output(channel);
}

}  // namespace cb::lifecycle
