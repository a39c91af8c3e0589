/*
 * Serialises writes to one stream, completes each block's last line and flushes it.
 */
#include "ui_console/console_sink.h"

namespace xel2 {

void ConsoleSink::Write(std::string_view block) {
  std::lock_guard<std::mutex> guard(lock_);
  out_ << block;
  if (block.empty() || block.back() != '\n') out_ << '\n';
  out_.flush();
}

}  // namespace xel2
