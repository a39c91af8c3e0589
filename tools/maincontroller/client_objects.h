// The process-wide objects of the stand-in client, made in the same order as the updater's
// (environment and boot log folder, session module, switch list), but the client keeps its
// own environment: AppName "XEL2", so its boot log, instance mutex and registry key are the
// client's and never the updater's.
#pragma once

#include <memory>

namespace xel2 {
class IUi;
}

namespace xel2::maincontroller {

// Installs the console user interface for the life of the object and puts back the one
// installed before. Main thread; made before and destroyed after TClientObjects.
class TConsoleUiScope {
 public:
  TConsoleUiScope();
  ~TConsoleUiScope();
  TConsoleUiScope(const TConsoleUiScope&) = delete;
  TConsoleUiScope& operator=(const TConsoleUiScope&) = delete;

 private:
  std::shared_ptr<IUi> previous_;
};

// Created once, before anything else runs; destroyed at the end of the program, in reverse
// order (the update parameters that the client start preparation made, the switch list, the
// session with GlobalServer, the environment). Main thread. A missing user data folder is not
// fatal: the boot log then writes nothing.
class TClientObjects {
 public:
  TClientObjects(int argc, const char* const* argv);
  ~TClientObjects();
  TClientObjects(const TClientObjects&) = delete;
  TClientObjects& operator=(const TClientObjects&) = delete;
};

}  // namespace xel2::maincontroller
