// The status window as the task layer sees it: IStatusForm, and TStatusFormAdapter, which
// keeps the values set on it (so the getters answer them) and drives a status view of the UI
// seam. The task layer never touches the view itself.
//
// GUI thread only; the job worker reaches it through the seam's main-thread calls.
#pragma once

#include <memory>
#include <string>

#include "ui/dialog_types.h"
#include "ui/status_view.h"

namespace xel2 {

class IStatusForm {
 public:
  virtual ~IStatusForm() = default;

  virtual std::string GetCaption() const = 0;
  virtual void SetCaption(const std::string& AValue) = 0;
  virtual std::string GetInfo() const = 0;
  virtual void SetInfo(const std::string& AValue) = 0;
  // True: a bar of GetMax and GetPosition; false: a running bar without position.
  virtual bool GetProgressMode() const = 0;
  virtual void SetProgressMode(bool AValue) = 0;
  virtual int GetMax() const = 0;
  virtual void SetMax(int AValue) = 0;
  virtual int GetPosition() const = 0;
  virtual void SetPosition(int AValue) = 0;
  // Shows the window modally until "Скрыть" (mrOk), "Отмена" or Esc (mrCancel) or Close
  // (mrClose).
  virtual ModalResult ShowModal() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Ends a running ShowModal with mrClose; otherwise closes the window.
  virtual void Close() = 0;
  // Makes the window modal without a loop of its own: the program's other windows take no
  // clicks until unsetModal.
  virtual void setModal() = 0;
  // Undoes setModal, then closes; nothing without a setModal before it.
  virtual void unsetModal() = 0;
};
using IStatusFormPtr = std::shared_ptr<IStatusForm>;

class TStatusFormAdapter final : public IStatusForm {
 public:
  // The status-window flags: bit value 1 shows "Отмена", 2 shows "Скрыть".
  static constexpr int kCancelButtonFlag = 1;
  static constexpr int kHideButtonFlag = 2;
  static StatusViewOptions OptionsOf(int AFlags);

  // Creates the window (hidden) through the installed UI, with the caption "Выполнение...", no
  // info text and a determinate bar from 0 to 100. GUI thread.
  explicit TStatusFormAdapter(int AFlags);
  // Closes the window; a window still modal is let go first, so that the other windows take
  // clicks again.
  ~TStatusFormAdapter() override;
  TStatusFormAdapter(const TStatusFormAdapter&) = delete;
  TStatusFormAdapter& operator=(const TStatusFormAdapter&) = delete;

  std::string GetCaption() const override { return caption_; }
  void SetCaption(const std::string& AValue) override;
  std::string GetInfo() const override { return info_; }
  void SetInfo(const std::string& AValue) override;
  bool GetProgressMode() const override { return progressMode_; }
  void SetProgressMode(bool AValue) override;
  int GetMax() const override { return max_; }
  void SetMax(int AValue) override;
  int GetPosition() const override { return position_; }
  void SetPosition(int AValue) override;
  ModalResult ShowModal() override;
  void Show() override;
  void Hide() override;
  void Close() override;
  // A second setModal before unsetModal changes nothing.
  void setModal() override;
  void unsetModal() override;

 private:
  std::shared_ptr<IStatusView> FForm;
  std::string caption_ = "Выполнение...";
  std::string info_;
  bool progressMode_ = true;
  int max_ = 100;
  int position_ = 0;
  bool modal_ = false;
};

}  // namespace xel2
