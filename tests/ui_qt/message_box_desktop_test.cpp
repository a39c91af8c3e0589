// The program's boxes under a window manager: however short their text, each is as wide as its
// caption needs in the title bar, beside the window manager's icon and buttons, as a Windows
// box is.
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QWindow>
#include <functional>
#include <string>

#include "ui/message_box_flags.h"
#include "ui_qt/qt_desktop.h"
#include "ui_qt/qt_pump.h"
#include "ui_qt/qt_ui.h"

namespace xel2 {
namespace {

using testing::PumpUntil;
using testing::WhenModal;

constexpr char kTitle[] = "Обновление клиентской части";

// What the caption takes in the title bar: its text in the title-bar font, bold as title bars
// draw it, and the window manager's window icon, minimise and close buttons, each about as wide
// as the title bar is high.
int CaptionNeeds(const QString& caption, int titleBarHeight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + 3 * titleBarHeight;
}

MessageDialogRequest Dialog(TMsgDlgType type, const char* message, bool sideButtons) {
  MessageDialogRequest request;
  request.Type = type;
  request.Caption = kTitle;
  request.Message = message;
  request.SideButtons = sideButtons;
  request.Buttons = {{sideButtons ? "OK" : "\xD0\x9EK", mrOk}};
  request.DefaultResult = mrOk;
  return request;
}

using testing::DesktopTest;

TEST_F(DesktopTest, EveryBoxIsAsWideAsItsCaptionNeeds) {
  QtUi ui;
  struct Case {
    const char* Box;
    std::function<void()> Show;
  };
  const Case cases[] = {
      {"message box",
       [&] { ui.MessageBox(kTitle, "Процесс обновления завершен", MB_ICONINFORMATION); }},
      {"standard dialog",
       [&] {
         ui.StandardDialog({TMsgDlgType::Information, kTitle, "Готово", {TMsgDlgBtn::Ok}});
       }},
      {"message dialog",
       [&] { ui.MessageDialog(Dialog(TMsgDlgType::Information, "Готово.", false)); }},
      {"message dialog with side buttons",
       [&] { ui.MessageDialog(Dialog(TMsgDlgType::Error, "Ошибка.", true)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Box);
    int frameWidth = 0;
    int needs = 0;
    WhenModal([&](QDialog& box) {
      QWindow* window = box.windowHandle();
      ASSERT_TRUE(PumpUntil([&] { return window->frameMargins().top() > 0; }))
          << "the window manager did not frame the box";
      frameWidth = window->frameGeometry().width();
      needs = CaptionNeeds(box.windowTitle(), window->frameMargins().top());
    });
    c.Show();
    EXPECT_GT(needs, 0);
    EXPECT_GE(frameWidth, needs);
  }
}

}  // namespace
}  // namespace xel2
