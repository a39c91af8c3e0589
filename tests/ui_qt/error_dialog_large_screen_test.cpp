// On a screen large enough that a third of it leaves the list more room than its rows need,
// the error window shrinks to them when it appears.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <string>

#include "ui/error_dialog_layout.h"
#include "ui_qt/error_dialog_window.h"
#include "ui_qt/qt_pump.h"

namespace xel2 {
namespace {

using testing::Child;
using testing::WhenModal;

ErrorDialogRequest RequestWithEntries(int count) {
  ErrorDialogRequest request;
  request.Caption = "ClientUpdater";
  request.Title = "Ошибки при выполнении операции.";
  for (int i = 0; i < count; ++i) request.Entries.push_back({"Ошибка " + std::to_string(i)});
  request.Buttons = {{"OK", mrCancel}};
  request.DefaultResult = mrCancel;
  return request;
}

TEST(ErrorDialogLargeScreenTest, TheScreenIsLarge) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080));
}

TEST(ErrorDialogLargeScreenTest, OnShowTheListShrinksToItsRows) {
  struct Case {
    int entries;
    bool shrinks;
  };
  // A third of 1080 is 360, which leaves the list about 270: one row shrinks it to the minimum
  // height, seven rows (174) to just their height, while twenty (486) would not fit and leave
  // the window as it is.
  const Case cases[] = {{1, true}, {7, true}, {20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    WhenModal([&](QDialog& dialog) {
      auto* list = Child<QListWidget>(dialog, "trvData");
      const int rows = c.entries * ErrorRowHeight(list->fontMetrics().lineSpacing());
      const int wanted = std::max(rows + 6, 3 * dialog.fontMetrics().height());
      if (c.shrinks) {
        EXPECT_LT(dialog.height(), 360);
        EXPECT_GE(dialog.height(), 240);
        if (c.entries > 1) {
          EXPECT_EQ(list->viewport()->height(), wanted);
        }
      } else {
        EXPECT_EQ(dialog.height(), 360);
        EXPECT_LT(list->viewport()->height(), wanted);
      }
      EXPECT_EQ(dialog.width(), 640);
      EXPECT_EQ(dialog.y(), (1080 - dialog.height()) / 2);
    });
    RunErrorDialog(RequestWithEntries(c.entries));
  }
}

TEST(ErrorDialogLargeScreenTest, ExpandingGoesToAThirdOfTheScreenAndBack) {
  WhenModal([](QDialog& dialog) {
    const int shrunk = dialog.height();
    Child<QWidget>(dialog, "btnDetails")->setFocus();
    QMetaObject::invokeMethod(Child<QObject>(dialog, "btnDetails"), "click");
    EXPECT_EQ(dialog.height(), 360);
    EXPECT_EQ(dialog.y(), (1080 - 360) / 2);
    QMetaObject::invokeMethod(Child<QObject>(dialog, "btnDetails"), "click");
    EXPECT_EQ(dialog.height(), shrunk);
  });
  RunErrorDialog(RequestWithEntries(5));
}

}  // namespace
}  // namespace xel2
