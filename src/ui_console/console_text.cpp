/*
 * Renders each dialog request as a plain-text block: a header from FormatHeader, the texts line by
 * line, then the button row from FormatButtons naming the answer. The console UI chooses its
 * answer first and passes it here, so the printed row shows what it returns.
 */
#include "ui_console/console_text.h"

#include <string>

#include "ui/message_box_flags.h"

namespace xel2 {

namespace {

std::string_view KindTag(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Error:
      return "error";
    case DialogIcon::Question:
      return "question";
    case DialogIcon::Warning:
      return "warning";
    case DialogIcon::Information:
      return "information";
    case DialogIcon::None:
      break;
  }
  // DialogIcon::None, and any value outside the cases, yields an empty tag, which FormatHeader
  // leaves out.
  return {};
}

// Each line of Text after Prefix; nothing for an empty text. A final line break ends the last
// line rather than starting an empty one.
std::string PrefixedLines(std::string_view prefix, std::string_view text) {
  std::string normal = NormalizeLineBreaks(text);
  if (normal.empty()) return {};
  // The break is appended first so that every line, the last included, ends in '\n', and find
  // never gives npos inside the loop; for example, "a\nb" becomes "a\nb\n" and prints two prefixed
  // lines.
  if (normal.back() != '\n') normal += '\n';
  std::string out;
  for (size_t start = 0; start < normal.size();) {
    const size_t end = normal.find('\n', start);
    out.append(prefix).append(normal, start, end - start).append("\n");
    start = end + 1;
  }
  return out;
}

std::string TextBlock(std::string_view text) {
  return PrefixedLines("", text);
}

}  // namespace

std::string FormatHeader(std::string_view caption, DialogIcon icon) {
  std::string header = "--- ";
  header.append(caption);
  const std::string_view tag = KindTag(icon);
  if (!tag.empty()) header.append(" [").append(tag).append("]");
  return header + " ---\n";
}

std::string FormatButtons(const std::vector<DialogButton>& buttons, ModalResult answer,
                          ModalResult cancel) {
  std::string row;
  std::string named;
  for (const DialogButton& b : buttons) {
    row.append("[").append(b.Caption).append("] ");
    // Only the first button with the answer's result names it, so duplicate results show the
    // earliest caption.
    if (named.empty() && b.Result == answer) named = b.Caption;
  }
  // No button matched: an answer equal to cancel prints "Esc", and any other prints its number, so
  // 7 gives "-> 7".
  if (named.empty()) named = answer == cancel ? "Esc" : std::to_string(answer);
  return row + "-> " + named + "\n";
}

std::string FormatMessageBox(std::string_view caption, std::string_view text, unsigned flags,
                             int answer) {
  // IDCANCEL serves as the cancel value, so a box answer with no matching button shows as Esc.
  return FormatHeader(caption, MessageBoxIconOf(flags)) + TextBlock(text) +
         FormatButtons(MessageBoxButtons(flags), answer, IDCANCEL);
}

std::string FormatStandardDialog(const StandardDialogRequest& request, ModalResult answer) {
  return FormatHeader(request.Caption, IconOf(request.Type)) + TextBlock(request.Text) +
         FormatButtons(StandardDialogButtons(request.Buttons), answer,
                       StandardDialogCancel(request.Buttons));
}

std::string FormatMessageDialog(const MessageDialogRequest& request, ModalResult answer) {
  return FormatHeader(request.Caption, IconOf(request.Type)) + TextBlock(request.Message) +
         PrefixedLines(">> ", request.Detail) +
         FormatButtons(request.Buttons, answer, request.CancelResult);
}

std::string FormatErrorDialog(const ErrorDialogRequest& request, ModalResult answer) {
  std::string block = FormatHeader(request.Caption, request.Icon) + TextBlock(request.Title);
  for (const ErrorDialogEntry& entry : request.Entries) block += PrefixedLines("- ", entry.Message);
  block += PrefixedLines(">> ", request.Details);
  block += PrefixedLines("<< ", request.Response);
  return block + FormatButtons(request.Buttons, answer, request.CancelResult);
}

std::string FormatPasswordPrompt(std::string_view caption, std::string_view prompt) {
  // The prompt is shown with Cancel taken, matching the empty password that
  // ConsoleUi::AskKeyPassword returns.
  return FormatHeader(caption, DialogIcon::Question) + TextBlock(prompt) +
         FormatButtons({{"OK", mrOk}, {"Отмена", mrCancel}}, mrCancel, mrCancel);
}

std::string FormatDroppedCalls(size_t count) {
  return "--- " + std::to_string(count) +
         " queued main-thread call(s) dropped: the user interface ended before they ran ---";
}

}  // namespace xel2
