/*
 * Builds and runs the modal window that lists server error entries: a title strip with an icon, a
 * tab widget whose first page is the entry list and whose other pages hold the details and
 * response texts, and a panel with the details toggle and the result buttons. The window starts
 * collapsed, with the tab bar hidden and the entry list shown. The details button flips between
 * that state and the expanded one, and each flip sets a new height through heights_ and recentres
 * the window vertically. Row heights depend on the list's real width, so the window is fitted to
 * its entries once, on its first show. ResultDialog is handed the request's default result, cancel
 * result and copy text.
 */
#include "ui_qt/error_dialog_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <vector>

#include "ui/error_dialog_layout.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/result_dialog.h"
#include "ui_qt/screen_centre.h"

namespace xel2 {

namespace {

// Fixed pixel sizes of the title strip, the button panel and its two kinds of buttons.
constexpr int kTitleHeight = 44;
constexpr QSize kTitleIconArea{40, 36};
constexpr int kTitleTextIndent = 12;
constexpr int kButtonPanelHeight = 35;
constexpr QSize kDetailsButton{59, 23};
constexpr QSize kResultButton{90, 23};
constexpr int kButtonMargin = 6;
// Around a row's picture and text.
constexpr int kRowPadding = 3;
constexpr int kRowPictureLeft = kRowPadding;
// Text starts after the picture and its padding, plus 2 more pixels: kRowPadding +
// kErrorRowPicture + kRowPadding + 2, that is kErrorRowPicture + 8.
constexpr int kRowTextLeft = kRowPictureLeft + kErrorRowPicture + kRowPadding + 2;

// Item data role that holds each entry's Ignorable flag; NewPages sets it and paint reads it to
// choose the picture.
constexpr int kIgnorableRole = Qt::UserRole;

// Object names for the result buttons; every result other than the three named here gets
// "btnResult", so two such buttons share a name.
const char* ResultButtonName(ModalResult result) {
  switch (result) {
    case mrYes:
      return "btnYes";
    case mrYesToAll:
      return "btnYesToAll";
    case mrCancel:
      return "btnCancel";
    default:
      return "btnResult";
  }
}

// The pictures of an entry the server allows to ignore and of one it does not.
QIcon EntryPicture(bool ignorable) {
  // Ignorable entries show the warning picture and all others show the error picture.
  return DialogIconImage(ignorable ? DialogIcon::Warning : DialogIcon::Error);
}

// Rows of several lines, each as high as its wrapped text (at least its picture), measured
// afresh at the list's current width.
class EntryDelegate : public QStyledItemDelegate {
 public:
  explicit EntryDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

  // The text may use the viewport width less the text's left offset and the right padding, clamped
  // to at least 1 so that a viewport not yet laid out still gives a usable width. Measuring inside
  // a box 1 << 20 (1048576) pixels high leaves the height unbounded, so the wrapped text's full
  // height comes back. For example, a viewport 400 wide with a text offset of 24 leaves 373
  // pixels. ErrorRowHeight turns that text height into the row height.
  int RowHeight(const QString& text) const {
    const int width = std::max(1, list_->viewport()->width() - kRowTextLeft - kRowPadding);
    const QRect bounds =
        list_->fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return ErrorRowHeight(bounds.height());
  }

  // Every row spans the whole viewport; because the list re-lays out on resize
  // (QListView::Adjust), the heights follow the width.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    return {list_->viewport()->width(), RowHeight(index.data(Qt::DisplayRole).toString())};
  }

  // Lets the style draw only the row's background (selection, hover), with text and icon cleared
  // so that it draws neither. It then paints the picture, centred vertically at the left, and the
  // wrapped text in the highlighted colour when the row is selected.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    QStyle* style = list_->style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, list_);
    const QRect row = option.rect;
    const QIcon picture = EntryPicture(index.data(kIgnorableRole).toBool());
    picture.paint(painter, row.left() + kRowPictureLeft,
                  row.top() + (row.height() - kErrorRowPicture) / 2, kErrorRowPicture,
                  kErrorRowPicture);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // save/restore keeps the pen change from reaching later painting.
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(row.adjusted(kRowTextLeft, kRowPadding, -kRowPadding, -kRowPadding),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

 private:
  // Not owned: the delegate is a child of this list.
  QListWidget* list_;
};

// The error list window; the result buttons, the default and the cancel answer are handed to
// ResultDialog.
class ErrorDialogWindow : public ResultDialog {
 public:
  // Order matters: ShowCollapsed needs pages_ and details_, and the focus call needs list_, so all
  // three are built first.
  explicit ErrorDialogWindow(const ErrorDialogRequest& request)
      : ResultDialog(request.DefaultResult, request.CancelResult, request.CopyText),
        tabs_(ExpandedErrorDialogTabs(request)),
        heights_(ScreenSize().Height) {
    setObjectName("TNErrorDlg");
    setWindowTitle(ToQString(request.Caption));
    // Has title, system menu, maximize and close buttons, but no minimize button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NewTitle(request));
    layout->addLayout(NewPages(request), 1);
    layout->addWidget(NewButtons(request));
    setMinimumSize(kErrorDialogMinWidth, kErrorDialogMinHeight);
    // The starting size depends on the screen; the minimum keeps the user from shrinking the
    // window below the layout's limits.
    const WindowSize size = InitialErrorDialogSize(ScreenSize());
    resize(size.Width, size.Height);
    ShowCollapsed();
    CentreOnScreen(this);
    // The keys start at the list, so Enter answers the default and Ctrl+C copies.
    list_->setFocus();
  }

 protected:
  // The rows can only be measured at the width the list really has once it is shown; fitted_ keeps
  // a later show from refitting a window the user may have resized.
  void showEvent(QShowEvent* event) override {
    ResultDialog::showEvent(event);
    if (fitted_) return;
    fitted_ = true;
    FitToEntries();
  }

 private:
  // The primary screen's full geometry, taskbars included.
  static WindowSize ScreenSize() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.width(), screen.height()};
  }

  QWidget* NewTitle(const ErrorDialogRequest& request) {
    auto* title = new QFrame(this);
    title->setObjectName("panTitle");
    title->setFixedHeight(kTitleHeight);
    auto* column = new QVBoxLayout(title);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* icon = new QLabel(title);
    icon->setObjectName("imgIcon");
    icon->setFixedSize(kTitleIconArea);
    icon->setAlignment(Qt::AlignCenter);
    // A 32 by 32 picture, centred in the 40 by 36 icon area.
    icon->setPixmap(DialogIconImage(request.Icon).pixmap(32, 32));
    auto* text = new QLabel(ToQString(request.Title), title);
    text->setObjectName("panTitleMsg");
    text->setContentsMargins(kTitleTextIndent, 0, 0, 0);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
    column->addLayout(row, 1);
    // The soft line that parts the title from the pages.
    auto* line = new QFrame(title);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    column->addWidget(line);
    return title;
  }

  // Pages are added in the order Error, Details, Response, and the tab index is cast to and from
  // ErrorDialogTab in ShowCollapsed and Expand, so this order must match the enum's values.
  QLayout* NewPages(const ErrorDialogRequest& request) {
    auto* margins = new QVBoxLayout;
    margins->setContentsMargins(4, 4, 4, 0);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pgsData");
    pages_->tabBar()->setExpanding(false);
    // Created without a parent; AddPage's layout adopts it into the page.
    list_ = new QListWidget;
    list_->setObjectName("trvData");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setResizeMode(QListView::Adjust);
    // No horizontal scrolling: long messages wrap instead, and the delegate measures them at the
    // visible width.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    delegate_ = new EntryDelegate(list_);
    list_->setItemDelegate(delegate_);
    for (const ErrorDialogEntry& entry : request.Entries) {
      auto* item = new QListWidgetItem(ToQString(entry.Message), list_);
      item->setData(kIgnorableRole, entry.Ignorable);
    }
    AddPage(ErrorDialogTab::Error, "tabError", list_);
    AddPage(ErrorDialogTab::Details, "tabDetails", NewTechnicalMemo("edtAltMsg", request.Details));
    AddPage(ErrorDialogTab::Response, "tabResponse",
            NewTechnicalMemo("edtResponse", request.Response));
    margins->addWidget(pages_);
    return margins;
  }

  // Technical texts keep their lines unwrapped, and both scroll bars stay visible.
  QPlainTextEdit* NewTechnicalMemo(const char* name, const std::string& text) {
    QPlainTextEdit* memo = NewReadOnlyMemo(nullptr, name, text, true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
  }

  // Wraps the control in a page without margins; the control is the page's child widget that
  // Expand gives focus to.
  void AddPage(ErrorDialogTab tab, const char* name, QWidget* control) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    pages_->addTab(page, ErrorDialogTabCaption(tab));
  }

  // Details toggle at the left, a stretch, then the result buttons at the right in the request's
  // order.
  QWidget* NewButtons(const ErrorDialogRequest& request) {
    auto* panel = new QWidget(this);
    panel->setObjectName("panButons");
    panel->setFixedHeight(kButtonPanelHeight);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    row->setSpacing(kButtonMargin);
    details_ = new QPushButton(panel);
    details_->setObjectName("btnDetails");
    details_->setFixedSize(kDetailsButton);
    // The tab bar's visibility is the only record of the expanded state.
    connect(details_, &QPushButton::clicked, this, [this] {
      if (pages_->tabBar()->isVisible()) {
        Collapse();
      } else {
        Expand();
      }
    });
    row->addWidget(details_);
    row->addStretch(1);
    for (const DialogButton& b : request.Buttons) {
      QPushButton* button = NewResultButton(panel, b.Caption, b.Result);
      button->setObjectName(ResultButtonName(b.Result));
      button->setFixedSize(kResultButton);
      row->addWidget(button);
    }
    return panel;
  }

  // Sets the collapsed state without resizing, so the constructor can use it before the first
  // sizing.
  void ShowCollapsed() {
    pages_->tabBar()->hide();
    pages_->setCurrentIndex(static_cast<int>(ErrorDialogTab::Error));
    details_->setText("<<");
  }

  void Collapse() {
    ShowCollapsed();
    ApplyHeight(ErrorDialogView::Collapsed);
  }

  // Hides every tab whose index, read as an ErrorDialogTab, is not in tabs_.Offered, then selects
  // tabs_.Active and shows the tab bar.
  void Expand() {
    for (int tab = 0; tab < pages_->count(); ++tab) {
      const auto& offered = tabs_.Offered;
      pages_->setTabVisible(tab, std::find(offered.begin(), offered.end(),
                                           static_cast<ErrorDialogTab>(tab)) != offered.end());
    }
    pages_->tabBar()->show();
    pages_->setCurrentIndex(static_cast<int>(tabs_.Active));
    details_->setText(">>");
    ApplyHeight(ErrorDialogView::Expanded);
    // Moves focus to the control of the active page, the one AddPage placed there.
    pages_->currentWidget()->findChild<QWidget*>()->setFocus();
  }

  // heights_ answers the height for the new view from the current one; the window keeps its x and
  // is recentred vertically on the screen.
  void ApplyHeight(ErrorDialogView view) {
    resize(width(), heights_.SwitchTo(view, height()));
    move(x(), CentredTop(ScreenSize().Height, height()));
  }

  // Measures every row at the list's current width and passes those heights, together with the
  // height of a "W", the list's visible height and the window height, to FittedErrorDialogHeight;
  // the window takes the height it answers and is recentred.
  void FitToEntries() {
    ErrorListFit fit;
    for (int row = 0; row < list_->count(); ++row) {
      fit.RowHeights.push_back(delegate_->RowHeight(list_->item(row)->text()));
    }
    fit.LetterHeight = fontMetrics().size(0, QStringLiteral("W")).height();
    fit.ListClientHeight = list_->viewport()->height();
    fit.WindowHeight = height();
    resize(width(), FittedErrorDialogHeight(fit));
    CentreOnScreen(this);
  }

  // Which tabs are offered and which opens first, decided once from the request.
  const ErrorDialogTabs tabs_;
  ErrorDialogHeights heights_;
  QTabWidget* pages_ = nullptr;
  QListWidget* list_ = nullptr;
  EntryDelegate* delegate_ = nullptr;
  QPushButton* details_ = nullptr;
  // Set on the first show so that the fit runs only once.
  bool fitted_ = false;
};

}  // namespace

// The window's exec result is the answer.
ModalResult RunErrorDialog(const ErrorDialogRequest& request) {
  ErrorDialogWindow window(request);
  return window.exec();
}

}  // namespace xel2
