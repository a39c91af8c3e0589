/*
 * Builds and runs a message box whose top panel holds the icon, a read-only message memo and, in
 * the side layout, a column of result buttons with the ">>" details button. A row of result
 * buttons may sit below it, and a hidden panel below that holds the detail text. The constructor
 * works in a fixed order: build the parts, set the design size, fit the message (which may grow
 * the top panel and the width), widen for the caption, size the detail panel and place the row
 * buttons at the final width, then apply the height and centre. Sizes come from the
 * message_dialog_layout functions. After the first show, the side layout becomes resizable within
 * limits, and toggling the details reapplies the height and those limits.
 */
#include "ui_qt/message_dialog_window.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/message_dialog_layout.h"
#include "ui_qt/caption_width.h"
#include "ui_qt/qt_text.h"
#include "ui_qt/result_dialog.h"
#include "ui_qt/screen_centre.h"

namespace xel2 {

namespace {

// Lets the message's one line stand centred between its memo's edges.
constexpr int kMessageDocumentMargin = 1;
// The largest widget size Qt allows, used to lift a size limit.
constexpr int kUnlimited = QWIDGETSIZE_MAX;

// The memo shows a line break however the text spells it.
QString DisplayText(const std::string& text) {
  // "\r\n" must be replaced before a lone "\r": "a\r\nb" becomes "a\nb", while the other order
  // would give "a\n\nb", two breaks.
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

// The size text takes when the memo lays it out, on one line when wrapWidth is negative: the
// memo's own layout measures it, so the window is sized for the lines the user will see.
QSize TextSize(const QString& text, const QFont& font, int wrapWidth) {
  // No document margin, so the size is the text's alone; a width of -1 turns wrapping off. The
  // fractional width and height are rounded up so that the last pixel is not cut.
  QTextDocument document;
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  document.setPlainText(text);
  document.setTextWidth(wrapWidth);
  return {static_cast<int>(std::ceil(document.idealWidth())),
          static_cast<int>(std::ceil(document.size().height()))};
}

QWidget* NewPanel(QWidget* parent, const char* name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

class MessageDialogWindow : public ResultDialog {
 public:
  // In the side layout the top panel's height is made for the result buttons plus one, the details
  // button, which shares that column.
  explicit MessageDialogWindow(const MessageDialogRequest& request)
      : ResultDialog(request.DefaultResult, request.CancelResult, request.CopyText),
        areas_(MessageDialogButtonAreas(request)),
        topHeight_(areas_.Side ? TopHeightForSideButtons(int(request.Buttons.size()) + 1)
                               : kMessageTopHeight) {
    setObjectName("TMsgDlg");
    setWindowTitle(ToQString(request.Caption));
    // No maximize button; only the side layout is resizable, and then only within limits.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BuildParts(request);
    // FitMessageText reads width() and height() as the starting size, so the design size is set
    // first.
    resize(kMessageDialogDesignClient.Width, kMessageDialogDesignClient.Height);
    if (!request.Message.empty()) FitMessageText(request);
    // Sized to a short message alone, the window would cut its caption.
    resize(std::max(width(), CaptionWidth(windowTitle())), height());
    // The detail text wraps at the window's width, which is final only from here.
    if (!request.Detail.empty()) FitDetailText();
    // The row buttons are laid out across the final width.
    if (areas_.Row) PlaceButtonRow();
    infoButton_->setEnabled(!request.Detail.empty());
    ShowDetail(request.DetailShown);
    ApplyHeight();
    CentreOnScreen(this);
    // Custom messages sound no beep.
    if (request.Type != TMsgDlgType::Custom) QApplication::beep();
  }

 protected:
  // initialWidth_ is zero until the first show; the size limits depend on the width the window has
  // then.
  void showEvent(QShowEvent* event) override {
    ResultDialog::showEvent(event);
    if (initialWidth_ > 0) return;
    initialWidth_ = width();
    ApplySizeLimits();
  }

 private:
  // The row panel is always added but hidden unless the row layout is used, and its buttons exist
  // only then. The detail panel starts hidden and takes any extra height (stretch 1).
  void BuildParts(const MessageDialogRequest& request) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(NewTop(request));
    buttons_ = NewPanel(this, "pnlButtons");
    buttons_->setFixedHeight(kMessageButtonRowHeight);
    buttons_->setVisible(areas_.Row);
    for (const DialogButton& b : request.Buttons) {
      if (areas_.Row) rowButtons_.push_back(NewResultButton(buttons_, b.Caption, b.Result));
    }
    layout->addWidget(buttons_);
    info_ = NewPanel(this, "pnlInfo");
    auto* infoLayout = new QVBoxLayout(info_);
    infoLayout->setContentsMargins(kMessageDetailMemoMargin, kMessageDetailMemoMargin,
                                   kMessageDetailMemoMargin, kMessageDetailMemoMargin);
    detailMemo_ = NewReadOnlyMemo(info_, "memInfo", request.Detail, false);
    detailMemo_->setFrameShape(QFrame::StyledPanel);
    detailMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only a click focuses the detail memo.
    detailMemo_->setFocusPolicy(Qt::ClickFocus);
    // As low as the detail text makes it, though its scroll bar would ask for more.
    detailMemo_->setMinimumHeight(1);
    infoLayout->addWidget(detailMemo_);
    info_->setVisible(false);
    layout->addWidget(info_, 1);
  }

  // Icon panel, message memo (taking the spare width) and the fixed-width side panel, which is
  // hidden unless the side layout is used.
  QWidget* NewTop(const MessageDialogRequest& request) {
    top_ = NewPanel(this, "pnlTop");
    top_->setFixedHeight(topHeight_);
    auto* row = new QHBoxLayout(top_);
    row->setContentsMargins(kMessagePanelMargin, kMessagePanelMargin, kMessagePanelMargin,
                            kMessagePanelMargin);
    row->setSpacing(2 * kMessagePanelMargin);
    QWidget* iconPanel = NewPanel(top_, "pnlIcon");
    iconPanel->setFixedWidth(kMessageIconPanelWidth);
    icon_ = new QLabel(iconPanel);
    icon_->setObjectName("imgIcon");
    icon_->setFixedSize(kMessageIcon, kMessageIcon);
    const QIcon picture = DialogIconImage(IconOf(request.Type));
    if (!picture.isNull()) icon_->setPixmap(picture.pixmap(kMessageIcon, kMessageIcon));
    row->addWidget(iconPanel);
    QWidget* messagePanel = NewPanel(top_, "pnlMsg");
    auto* messageLayout = new QVBoxLayout(messagePanel);
    messageLayout->setContentsMargins(kMessageMemoMargin, kMessageMemoMargin, kMessageMemoMargin,
                                      kMessageMemoMargin);
    // Never focused: Enter, Esc and Ctrl+C always reach the window.
    message_ = new QTextEdit(messagePanel);
    message_->setObjectName("memMsg");
    message_->setReadOnly(true);
    message_->setFrameShape(QFrame::NoFrame);
    // Text can be selected with the mouse but not edited.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setFocusPolicy(Qt::NoFocus);
    message_->document()->setDocumentMargin(kMessageDocumentMargin);
    message_->setPlainText(DisplayText(request.Message));
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The memo takes the button face colour, so it does not stand out from the panel.
    QPalette face = message_->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    message_->setPalette(face);
    messageLayout->addWidget(message_);
    row->addWidget(messagePanel, 1);
    QWidget* side = NewPanel(top_, "pnlInfoBtns");
    side->setFixedWidth(kMessageSidePanelWidth);
    side->setVisible(areas_.Side);
    int index = 0;
    // Stops at once outside the side layout; index counts the placed buttons so that the details
    // button goes below them.
    for (const DialogButton& b : request.Buttons) {
      if (!areas_.Side) break;
      QPushButton* button = NewResultButton(side, b.Caption, b.Result);
      // Only the OK button gets a name of its own.
      if (b.Result == mrOk) button->setObjectName("btnOk");
      PlaceSideButton(button, index++);
    }
    infoButton_ = new QPushButton(">>", side);
    infoButton_->setObjectName("btnInfo");
    // A focused button never becomes the default, so Enter stays with the default result.
    infoButton_->setAutoDefault(false);
    PlaceSideButton(infoButton_, index);
    connect(infoButton_, &QPushButton::clicked, this, [this] { ToggleDetail(); });
    row->addWidget(side);
    return top_;
  }

  // The side panel has no layout, so its buttons are placed at absolute positions.
  static void PlaceSideButton(QPushButton* button, int index) {
    button->setGeometry(kMessageSideButtonInset, SideButtonTop(index), kMessageSideButton.Width,
                        kMessageSideButton.Height);
  }

  // The screen area without taskbars and docks.
  QRect WorkArea() const { return screen()->availableGeometry(); }

  // Collects the window, memo and panel sizes, the scroll bar width, and the text measured both on
  // one line and wrapped at MessageWrapWidth, then applies what FitMessage decides. A one-line
  // message is centred with no wrapping, a long one may get a scroll bar, the top panel grows by
  // TopGrowth, and the width never drops below what the button row needs.
  void FitMessageText(const MessageDialogRequest& request) {
    const QString text = DisplayText(request.Message);
    MessageFitInput in;
    in.ScreenWidth = screen()->geometry().width();
    in.WorkAreaHeight = WorkArea().height();
    in.FormClientWidth = width();
    in.FormClientHeight = height();
    in.FormHeight = height() + FrameHeight();
    // The layout places the parts only when the window is shown; these are its numbers.
    const MessageArea area = MessageAreaOf(width(), topHeight_, areas_.Side);
    in.MemoWidth = area.MemoWidth;
    in.MemoClientWidth = area.MemoWidth;
    // The memo's client height less its document margin above and below.
    in.MemoClientHeight = area.MemoHeight - 2 * kMessageDocumentMargin;
    in.MemoTextMargins = 2 * kMessageDocumentMargin;
    in.MessagePanelClientHeight = area.PanelHeight;
    in.ButtonRowHeight = areas_.Row ? kMessageButtonRowHeight : 0;
    in.ScrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize oneLine = TextSize(text, message_->font(), -1);
    in.OneLine = {oneLine.width(), oneLine.height()};
    const int wrapWidth = MessageWrapWidth(in.ScreenWidth, in.MemoWidth, in.FormClientWidth);
    const QSize wrapped = TextSize(text, message_->font(), wrapWidth);
    in.Wrapped = {wrapped.width(), wrapped.height()};
    const MessageFit fit = FitMessage(in);
    if (fit.OneLine) {
      message_->setLineWrapMode(QTextEdit::NoWrap);
      // The memo's own margin is taken off the top margin; CentreMessage clamps a negative result
      // to zero.
      CentreMessage(fit.TopMargin - kMessageMemoMargin);
    }
    if (fit.ScrollBar) message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    topHeight_ += fit.TopGrowth;
    top_->setFixedHeight(topHeight_);
    resize(std::max(fit.FormClientWidth, ButtonRowWidth()), height());
  }

  // The height of the window's frame above and below its client area, as far as the platform
  // tells it before the window is shown.
  int FrameHeight() const { return std::max(0, frameGeometry().height() - height()); }

  // The horizontal centring comes from the document's default alignment, the vertical offset from
  // the root frame's top margin.
  void CentreMessage(int topMargin) {
    QTextOption option = message_->document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    message_->document()->setDefaultTextOption(option);
    QTextFrameFormat frame = message_->document()->rootFrame()->frameFormat();
    frame.setTopMargin(std::max(0, topMargin));
    message_->document()->rootFrame()->setFrameFormat(frame);
  }

  // The text width is the window width less the panel margin on both sides and the scroll bar,
  // which is always on: e.g. 400 − 2·8 − 16 = 368. DetailPanelHeight turns the wrapped height into
  // the panel height, and the panel keeps that height.
  void FitDetailText() {
    const int memoWidth = width() - 2 * kMessageDetailMemoMargin;
    const int textWidth = memoWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize text = TextSize(detailMemo_->toPlainText(), detailMemo_->font(), textWidth);
    detailHeight_ = DetailPanelHeight({kMessageDetailHeight, kMessageDetailHeight,
                                       kMessageDetailHeight - 2 * kMessageDetailMemoMargin,
                                       text.height(), WorkArea().height()});
    info_->setFixedHeight(detailHeight_);
  }

  // Text widths in rowButtons_ order, the order LayOutButtonRow places them in.
  std::vector<int> ButtonTextWidths() const {
    std::vector<int> widths;
    for (const QPushButton* button : rowButtons_) {
      widths.push_back(button->fontMetrics().horizontalAdvance(button->text()));
    }
    return widths;
  }

  // What the row of buttons needs, with a gap on either side.
  int ButtonRowWidth() const {
    // The row is laid out at width 0 and the last button's right edge plus ScaledPixels(10) is
    // doubled: a last button at 100 with width 75 and a gap of 10 gives 2·185 = 370.
    if (!areas_.Row) return 0;
    const std::vector<ButtonPlace> row =
        LayOutButtonRow({0, kMessageButtonRowHeight, ButtonTextWidths()});
    return 2 * (row.back().Left + row.back().Width + ScaledPixels(10));
  }

  // Needs one place per row button, in order; it runs after the width is final.
  void PlaceButtonRow() {
    const std::vector<ButtonPlace> row =
        LayOutButtonRow({width(), kMessageButtonRowHeight, ButtonTextWidths()});
    for (size_t i = 0; i < row.size(); ++i) {
      rowButtons_[i]->setGeometry(row[i].Left, row[i].Top, row[i].Width, row[i].Height);
    }
  }

  // The client height adds the row, the top panel and the detail panel when shown. The icon is
  // centred vertically in the top panel and pushed ScaledPixels(5) right of the icon panel's
  // middle. Without side buttons the window is fixed at that size; with them, the limits are
  // lifted first so that resize can reach the new height, and ApplySizeLimits sets the real limits
  // afterwards.
  void ApplyHeight() {
    const int height =
        MessageDialogClientHeight(areas_.Row ? kMessageButtonRowHeight : 0, topHeight_,
                                  info_->isVisibleTo(this) ? detailHeight_ : 0);
    info_->setMinimumHeight(0);
    info_->setMaximumHeight(areas_.Side ? kUnlimited : detailHeight_);
    icon_->move((kMessageIconPanelWidth - kMessageIcon) / 2 + ScaledPixels(5),
                (topHeight_ - 2 * kMessagePanelMargin - kMessageIcon) / 2);
    if (!areas_.Side) {
      setFixedSize(width(), height);
      return;
    }
    setMinimumSize(0, 0);
    setMaximumSize(kUnlimited, kUnlimited);
    resize(width(), height);
  }

  // Only the side layout is resizable; its limits depend on the width at the first show, whether
  // the details are shown, the top panel height and the detail panel height. A missing limit means
  // unlimited.
  void ApplySizeLimits() {
    if (!areas_.Side) return;
    const SizeLimits limits = SideButtonSizeLimits(
        {initialWidth_, height(), info_->isVisibleTo(this), topHeight_, detailHeight_});
    setMinimumSize(limits.MinWidth, limits.MinHeight);
    setMaximumSize(limits.MaxWidth.value_or(kUnlimited), limits.MaxHeight.value_or(kUnlimited));
  }

  void ShowDetail(bool show) {
    info_->setVisible(show);
    infoButton_->setText(show ? "<<" : ">>");
  }

  void ToggleDetail() {
    // isHidden is read before ShowDetail changes it, so it gives the new state.
    ShowDetail(info_->isHidden());
    ApplyHeight();
    ApplySizeLimits();
  }

  const MessageButtonAreas areas_;
  // Starts at the layout's height and grows by what FitMessageText adds.
  int topHeight_;
  // Stays 0 when there is no detail text, so the shown panel adds nothing.
  int detailHeight_ = 0;
  int initialWidth_ = 0;
  QWidget* top_ = nullptr;
  QLabel* icon_ = nullptr;
  QTextEdit* message_ = nullptr;
  QPushButton* infoButton_ = nullptr;
  QWidget* buttons_ = nullptr;
  std::vector<QPushButton*> rowButtons_;
  QWidget* info_ = nullptr;
  QPlainTextEdit* detailMemo_ = nullptr;
};

}  // namespace

// The window's exec result is the answer.
ModalResult RunMessageDialog(const MessageDialogRequest& request) {
  MessageDialogWindow window(request);
  return window.exec();
}

}  // namespace xel2
