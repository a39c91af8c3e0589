/*
 * Console forms of the progress, status and settings windows. Each keeps the values set on it and
 * writes a block to the shared sink when shown; the progress and status views also write each
 * status or step change while shown. Bars, enable states and buttons print nothing. The status
 * view answers ShowModal at once with the unattended answer and counts SetModal calls, so an
 * UnsetModal without one does nothing.
 */
#include "ui_console/console_views.h"

#include <utility>

#include "ui/unattended_answer.h"
#include "ui_console/console_text.h"

namespace xel2 {

namespace {

std::string_view SourceName(UpdateSource source) {
  switch (source) {
    case UpdateSource::Share:
      return "Общая папка";
    case UpdateSource::Remote:
      return "Удаленное соединение";
    case UpdateSource::FolderList:
      return "Расширенный список";
    case UpdateSource::None:
      break;
  }
  // UpdateSource::None and any unlisted value print "-".
  return "-";
}

}  // namespace

ConsoleProgressView::ConsoleProgressView(std::shared_ptr<ConsoleSink> sink, std::string caption,
                                         std::string status)
    : sink_(std::move(sink)), caption_(std::move(caption)), status_(std::move(status)) {}

void ConsoleProgressView::Show() {
  // A repeated Show prints nothing; the caption and status print again only after a Close.
  if (shown_) return;
  shown_ = true;
  sink_->Write(FormatHeader(caption_, DialogIcon::None) + NormalizeLineBreaks(status_));
}

void ConsoleProgressView::SetStatus(const std::string& text) {
  // The status is kept while hidden, so the next Show prints the latest text.
  status_ = text;
  if (shown_) sink_->Write(NormalizeLineBreaks(text));
}

void ConsoleProgressView::SetMax(int) {}

void ConsoleProgressView::SetPosition(int) {}

void ConsoleProgressView::SetStepPart(int) {}

void ConsoleProgressView::Close() {
  shown_ = false;
}

ConsoleStatusView::ConsoleStatusView(std::shared_ptr<ConsoleSink> sink, StatusViewOptions options)
    : sink_(std::move(sink)), options_(options) {}

void ConsoleStatusView::SetCaption(const std::string& text) {
  caption_ = text;
}

void ConsoleStatusView::SetInfo(const std::string& text) {
  // An unchanged step is not reprinted, so repeating SetInfo with the same text adds no lines.
  if (text == info_) return;
  info_ = text;
  if (shown_) sink_->Write(NormalizeLineBreaks(text));
}

void ConsoleStatusView::SetProgressMode(bool) {}
void ConsoleStatusView::SetMax(int) {}
void ConsoleStatusView::SetPosition(int) {}

ModalResult ConsoleStatusView::ShowModal() {
  // PrintShown marks the view shown and writes it; because the view is unmarked right after,
  // SetInfo calls that follow ShowModal print nothing until Show.
  PrintShown();
  // The window closes with its answer, as a modal window does.
  shown_ = false;
  return UnattendedAnswer(options_);
}

void ConsoleStatusView::Show() {
  // Show on a view already shown prints nothing; after Hide or Close it prints the whole block
  // again.
  if (!shown_) PrintShown();
}

void ConsoleStatusView::Hide() {
  shown_ = false;
}
void ConsoleStatusView::Close() {
  shown_ = false;
}

void ConsoleStatusView::SetModal() {
  ++modalDepth_;
  // Each SetModal also shows the view, which prints only when it is not already shown.
  Show();
}

void ConsoleStatusView::UnsetModal() {
  // An UnsetModal with no SetModal left does nothing; otherwise each one closes the view, even
  // while the count is still above zero.
  if (modalDepth_ == 0) return;
  --modalDepth_;
  Close();
}

void ConsoleStatusView::PrintShown() {
  shown_ = true;
  std::string block = FormatHeader("Статус", DialogIcon::None) + NormalizeLineBreaks(caption_);
  // The step goes on its own line below the caption and is left out while empty.
  if (!info_.empty()) block += "\n" + NormalizeLineBreaks(info_);
  sink_->Write(block);
}

ConsoleSettingsView::ConsoleSettingsView(std::shared_ptr<ConsoleSink> sink)
    : sink_(std::move(sink)) {}

void ConsoleSettingsView::SetSource(UpdateSource source) {
  source_ = source;
}
UpdateSource ConsoleSettingsView::Source() const {
  return source_;
}
void ConsoleSettingsView::SetPath(const std::string& path) {
  path_ = path;
}
std::string ConsoleSettingsView::Path() const {
  return path_;
}
void ConsoleSettingsView::SetFolderList(const std::string& folders) {
  folders_ = folders;
}
std::string ConsoleSettingsView::FolderList() const {
  return folders_;
}
void ConsoleSettingsView::ClearComponents() {
  components_.clear();
}

void ConsoleSettingsView::AddComponent(const std::string& caption, bool checked, bool) {
  // The enabled flag is not kept; only the caption and check state are printed.
  components_.push_back({caption, checked});
}

void ConsoleSettingsView::SetPathEnabled(bool) {}
void ConsoleSettingsView::SetFolderListEnabled(bool) {}
void ConsoleSettingsView::SetOkEnabled(bool) {}

void ConsoleSettingsView::Show() {
  std::string block = FormatHeader("Обновление клиентской части", DialogIcon::None);
  block.append("Тип обновления: ").append(SourceName(source_)).append("\n");
  block.append("Полный путь: ").append(path_).append("\n");
  block.append("Список путей: ").append(folders_).append("\n");
  block.append("Компоненты:\n");
  for (const Component& c : components_) {
    block.append(c.Checked ? "  [x] " : "  [ ] ").append(c.Caption).append("\n");
  }
  // Printed with Cancel taken, since nobody can press OK.
  block += FormatButtons({{"OK", mrOk}, {"Отмена", mrCancel}}, mrCancel, mrCancel);
  sink_->Write(block);
}

void ConsoleSettingsView::Close() {}

}  // namespace xel2
