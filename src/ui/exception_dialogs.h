// Shows the exceptions that reach HandleApplicationException (one escaping an event handler, a
// queued main-thread call or a job worker) in the message dialog, as TMsgDlg::ShowException,
// instead of only a line on standard error.
#pragma once

#include "ui/application_exception.h"

namespace xel2 {

// While alive, the application's exception report is the error dialog. The thread that makes
// the object is taken for the GUI thread (the start-up routine makes it on the program's main
// thread): a report there shows the dialog at once; a report from any other thread is queued
// to it through Ui()->QueueOnMainThread. Without an installed UI the report falls back to the
// built-in standard-error line. Destroying the object puts the report before it back.
class TExceptionDialogs {
 public:
  TExceptionDialogs();
  ~TExceptionDialogs();
  TExceptionDialogs(const TExceptionDialogs&) = delete;
  TExceptionDialogs& operator=(const TExceptionDialogs&) = delete;

 private:
  ApplicationExceptionHandler previous_;
};

}  // namespace xel2
