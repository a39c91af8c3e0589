// The console's windows. They print what a user would see when it appears or changes and
// never wait: there is nobody at a console to press their buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/progress_view.h"
#include "ui/settings_view.h"
#include "ui/status_view.h"
#include "ui_console/console_sink.h"

namespace xel2 {

// Prints the caption and status when shown, then every status line while shown; the bar is
// not printed.
class ConsoleProgressView : public IProgressView {
 public:
  ConsoleProgressView(std::shared_ptr<ConsoleSink> sink, std::string caption, std::string status);

  void Show() override;
  void SetStatus(const std::string& text) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  void SetStepPart(int part) override;
  void Close() override;

 private:
  std::shared_ptr<ConsoleSink> sink_;
  std::string caption_;
  std::string status_;
  bool shown_ = false;
};

// Prints the caption and the step when shown, then every new step while shown. ShowModal
// answers at once like "Скрыть" (see UnattendedAnswer): the job runs on without the window.
class ConsoleStatusView : public IStatusView {
 public:
  ConsoleStatusView(std::shared_ptr<ConsoleSink> sink, StatusViewOptions options);

  void SetCaption(const std::string& text) override;
  void SetInfo(const std::string& text) override;
  void SetProgressMode(bool determinate) override;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  ModalResult ShowModal() override;
  void Show() override;
  void Hide() override;
  void Close() override;
  void SetModal() override;
  void UnsetModal() override;

 private:
  void PrintShown();

  std::shared_ptr<ConsoleSink> sink_;
  StatusViewOptions options_;
  std::string caption_ = "Выполнение...";
  std::string info_;
  bool shown_ = false;
  int modalDepth_ = 0;
};

// Keeps the values the logic puts in and prints them when shown. Nobody can press OK on a
// console, so the window raises no events: left alone, it ends like Cancel, saving nothing.
class ConsoleSettingsView : public ISettingsView {
 public:
  explicit ConsoleSettingsView(std::shared_ptr<ConsoleSink> sink);

  void SetSource(UpdateSource source) override;
  UpdateSource Source() const override;
  void SetPath(const std::string& path) override;
  std::string Path() const override;
  void SetFolderList(const std::string& folders) override;
  std::string FolderList() const override;
  void ClearComponents() override;
  void AddComponent(const std::string& caption, bool checked, bool enabled) override;
  void SetPathEnabled(bool enabled) override;
  void SetFolderListEnabled(bool enabled) override;
  void SetOkEnabled(bool enabled) override;
  void Show() override;
  void Close() override;

 private:
  struct Component {
    std::string Caption;
    bool Checked;
  };

  std::shared_ptr<ConsoleSink> sink_;
  UpdateSource source_ = UpdateSource::None;
  std::string path_;
  std::string folders_;
  std::vector<Component> components_;
};

}  // namespace xel2
