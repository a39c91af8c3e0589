/*
 * Tests TStatusFormAdapter, which makes a status view through the current UI and keeps caption,
 * info, progress mode, maximum and position in step with it. Flags pick the cancel and hide
 * buttons. ShowModal answers the pressed button, or mrClose when Close arrives while it is modal.
 * A second setModal changes nothing, and unsetModal only acts after a setModal. Each test installs
 * a fake UI through ScopedFakeUi and reads the view it recorded last.
 */
#include "ui/status_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_ui.h"

namespace xel2 {
namespace {

using testing::FakeStatusView;
using testing::ScopedFakeUi;

class StatusFormTest : public ::testing::Test {
 protected:
  // A new adapter and the view it made.
  std::unique_ptr<TStatusFormAdapter> Open(int flags) {
    // The adapter makes its view while it is constructed, so the fake UI's newest view is this
    // adapter's. Each Open moves view_ to the newer view.
    auto adapter = std::make_unique<TStatusFormAdapter>(flags);
    view_ = ui_->StatusViews().back();
    return adapter;
  }

  ScopedFakeUi ui_;
  std::shared_ptr<FakeStatusView> view_;
};

TEST_F(StatusFormTest, FlagsChooseTheButtons) {
  struct Case {
    int flags;
    bool cancel;
    bool hide;
  };
  // Bit 0 of the flags asks for the cancel button and bit 1 for the hide button, so 3 gives both.
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const auto adapter = Open(c.flags);
    EXPECT_EQ(view_->Options().CancelButton, c.cancel);
    EXPECT_EQ(view_->Options().HideButton, c.hide);
    EXPECT_FALSE(view_->IsShown()) << "made hidden";
  }
}

TEST_F(StatusFormTest, GettersAnswerWhatWasSetAndTheViewShowsIt) {
  const auto form = Open(3);
  EXPECT_EQ(form->GetCaption(), "Выполнение...");
  EXPECT_EQ(form->GetInfo(), "");
  EXPECT_TRUE(form->GetProgressMode());
  EXPECT_EQ(form->GetMax(), 100);
  EXPECT_EQ(form->GetPosition(), 0);
  // The view starts where the getters do, whatever its own defaults.
  EXPECT_EQ(view_->Caption(), "Выполнение...");
  // Info starts as one empty line, not as no lines at all.
  EXPECT_EQ(view_->InfoLines(), std::vector<std::string>{""});
  EXPECT_TRUE(view_->ProgressMode());
  EXPECT_EQ(view_->Max(), 100);
  EXPECT_EQ(view_->Position(), 0);

  form->SetCaption("Загрузка");
  form->SetInfo("Шаг 2 из 5");
  form->SetProgressMode(false);
  form->SetMax(5);
  form->SetPosition(2);
  EXPECT_EQ(form->GetCaption(), "Загрузка");
  EXPECT_EQ(form->GetInfo(), "Шаг 2 из 5");
  EXPECT_FALSE(form->GetProgressMode());
  EXPECT_EQ(form->GetMax(), 5);
  EXPECT_EQ(form->GetPosition(), 2);
  EXPECT_EQ(view_->Caption(), "Загрузка");
  EXPECT_EQ(view_->Info(), "Шаг 2 из 5");
  EXPECT_FALSE(view_->ProgressMode());
  EXPECT_EQ(view_->Max(), 5);
  EXPECT_EQ(view_->Position(), 2);
}

TEST_F(StatusFormTest, ShowModalAnswersTheButtonAndCloseEndsItWithClose) {
  struct Case {
    const char* name;
    std::optional<ModalResult> pressed;  // none: Close arrives while it is modal
    ModalResult answer;
  };
  const Case cases[] = {
      {"Скрыть", mrOk, mrOk},
      {"Отмена", mrCancel, mrCancel},
      {"closed meanwhile", std::nullopt, mrClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = Open(3);
    if (c.pressed) {
      // The fake returns the queued answer when ShowModal runs, so ShowModal passes on the pressed
      // button's result.
      ui_->Answer(*c.pressed);
    } else {
      // Close is called from inside the modal run, which then ends with mrClose.
      view_->WhileModal([&form] { form->Close(); });
    }
    EXPECT_EQ(form->ShowModal(), c.answer);
  }
  // Every queued answer was used, so none is left over for another case.
  EXPECT_EQ(ui_->PendingAnswers(), 0u);
}

TEST_F(StatusFormTest, ShowHideAndClose) {
  const auto form = Open(0);
  form->Show();
  EXPECT_TRUE(view_->IsShown());
  form->Hide();
  EXPECT_FALSE(view_->IsShown());
  EXPECT_FALSE(view_->IsClosed());
  form->Show();
  form->Close();
  EXPECT_TRUE(view_->IsClosed());
}

TEST_F(StatusFormTest, UnsetModalWithoutSetModalDoesNothing) {
  const auto form = Open(3);
  form->Show();
  form->unsetModal();
  EXPECT_TRUE(view_->IsShown());
  EXPECT_FALSE(view_->IsClosed());
  // Without a setModal, unsetModal neither closes the shown view nor lowers the modal depth.
  EXPECT_EQ(view_->ModalDepth(), 0);
}

TEST_F(StatusFormTest, SetModalOnceUnsetModalLetsGoAndCloses) {
  const auto form = Open(3);
  form->setModal();
  form->setModal();
  EXPECT_TRUE(view_->IsShown());
  EXPECT_EQ(view_->ModalDepth(), 1) << "a second setModal changes nothing";
  form->unsetModal();
  EXPECT_EQ(view_->ModalDepth(), 0);
  // The one unsetModal both releases modality and closes the view.
  EXPECT_TRUE(view_->IsClosed());
  form->Show();
  form->unsetModal();
  EXPECT_TRUE(view_->IsShown()) << "a second unsetModal does nothing";
}

TEST_F(StatusFormTest, DestroyingTheAdapterClosesTheWindowAndLetsGoOfTheOthers) {
  for (bool modal : {false, true}) {
    SCOPED_TRACE(modal);
    auto form = Open(3);
    form->Show();
    if (modal) form->setModal();
    // Destroying the adapter closes the view and also ends a modal state, so the depth is 0 in
    // both cases.
    form.reset();
    EXPECT_TRUE(view_->IsClosed());
    EXPECT_EQ(view_->ModalDepth(), 0);
  }
}

}  // namespace
}  // namespace xel2
