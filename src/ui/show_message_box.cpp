/*
 * Passes the application title as the caption and returns Ui()'s answer unchanged.
 */
#include "ui/show_message_box.h"

#include "ui/application_title.h"
#include "ui/ui.h"

namespace xel2 {

int ShowMessageBox(const std::string& text, unsigned flags) {
  return Ui()->MessageBox(ApplicationTitle(), text, flags);
}

}  // namespace xel2
