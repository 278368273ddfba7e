// The dialog host on Qt 6 Widgets, built as a module that the program loads
// only when its first window opens: the command line never loads Qt.
//
// Each dialog is a fixed-size QDialog in client pixels, Fusion style,
// DejaVu Sans Condensed at 11 px. Labels and message boxes are plain text.
// Enter presses nothing; Escape acts as the close box. Notifications reach
// the procedure only from the user (clicks, `activated`, `textEdited`, focus
// gained or lost, a combo's drop-down), never from what the program sets:
// every programmatic change runs under a guard. Colours are flat fills: a coloured
// button is flat and fills its background itself, since Fusion would paint
// the face as a gradient.
//
// The module links no library of the program: it uses the seam's types only.
// Qt needs the main thread; calls from any other thread answer -1 or nothing.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextBlock>
#include <QThread>
#include <QTimerEvent>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "gui/shell/qt/qt_host_factory.h"
#include "platform/modal_dialog.h"

namespace mardotel::qt_host {
namespace {

using platform::DialogItem;
using platform::DialogItemKind;
using platform::DialogMessage;
using platform::Rgb;

// Rgb packs red, green and blue into the low three bytes, red highest; for example, 0x336699
// becomes QColor(51, 102, 153). Any bits above the 24th are masked off.
QColor ToColor(Rgb rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// Passing the length explicitly keeps every byte of the std::string, including embedded zero
// bytes, instead of stopping at the first one.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// Edit boxes speak CR LF; Qt keeps LF.
QString FromCrLf(const std::string& text) {
    // Only a CR that is directly followed by an LF is dropped, so "a\r\nb" becomes "a\nb". A lone
    // CR, or a CR at the very end, stays in the text.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return FromUtf8(lf);
}
// Each LF in Qt's text gains a CR in front of it, so "a\nb" comes back as "a\r\nb". The reserve
// allows for roughly one line break per 16 bytes.
std::string ToCrLf(const QString& text) {
    const std::string lf = ToUtf8(text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A byte offset into the CR LF UTF-8 text, as a position into Qt's LF text
// (UTF-16 units); an offset inside a character or between CR and LF goes to
// the character's start.
int ByteToQtPos(const std::string& crlf, int byteOffset) {
    // The lead byte of each UTF-8 sequence gives its length. A CR LF pair counts as one Qt
    // position, and a 4-byte sequence counts as two UTF-16 units. For "é\r\nx" (C3 A9 0D 0A 78),
    // offset 3 stops after é at position 1, and offset 5 gives 3. A stray continuation byte counts
    // as one unit of its own.
    int pos = 0;
    std::size_t i = 0;
    const auto end = static_cast<std::size_t>(std::max(0, byteOffset));
    while (i < crlf.size() && i < end) {
        const auto c = static_cast<unsigned char>(crlf[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (c == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') length = 2;
        // A sequence that would cross the offset is not counted, which is how an offset landing
        // mid-character resolves to that character's start.
        if (i + length > end) break;
        pos += c >= 0xF0 ? 2 : 1;
        i += length;
    }
    return pos;
}
int QtPosToByte(const QString& lf, int pos) {
    // This is the reverse of ByteToQtPos. It converts the prefix before pos back to CR LF UTF-8
    // and measures its length; for "é\nx", position 2 gives 4 bytes. pos is clamped to the text,
    // so out-of-range values measure the whole text or none of it.
    return static_cast<int>(ToCrLf(lf.left(std::clamp<qsizetype>(pos, 0, lf.size()))).size());
}

class HostDialog;

// Combos tell of their drop-down before the popup shows.
class NotifyingCombo : public QComboBox {
public:
    // The callback runs synchronously inside showPopup, before the base class opens the list, so
    // entries the procedure adds while handling the drop-down already appear in the popup.
    NotifyingCombo(QWidget* parent, std::function<void()> onDropDown)
        : QComboBox(parent), onDropDown_(std::move(onDropDown)) {}
    void showPopup() override {
        onDropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> onDropDown_;
};

// The item is kept alongside its widget because the event filter later reads its kind and style to
// decide which focus and click notifications to send. The widget is a child of the dialog and is
// deleted along with it.
struct ItemWidget {
    DialogItem item;
    QWidget* widget = nullptr;
};

// This set holds every HostDialog currently alive; constructors add themselves and destructors
// remove themselves. An opaque window handle is turned back into a widget only if it is in this
// set, so a handle to a closed dialog resolves to nothing.
std::set<QWidget*>& LiveDialogs() {
    static std::set<QWidget*> dialogs;
    return dialogs;
}

// This is false before the QApplication exists, so every host call made that early takes its
// off-thread answer.
bool OnGuiThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

// Above 0 while RepaintWindows runs: the loop paints, and nothing reaches a
// procedure (timers are left for the next period, closes are ignored).
int g_repaintOnly = 0;

// One class serves as both the Qt window and the DialogWindow the procedure drives. items_ maps
// the caller's ids to widgets, and guard_ keeps programmatic changes from reaching the procedure.
// End only records a result; the window actually closes when the procedure call that asked for it
// returns.
class HostDialog : public QDialog, public platform::DialogWindow {
public:
    // The procedure is held by reference, so it must outlive the dialog; RunModal creates the
    // dialog as a local variable while the caller's procedure is still alive.
    HostDialog(QWidget* owner, const platform::DialogProcedure& procedure) : QDialog(owner), procedure_(procedure) {
        LiveDialogs().insert(this);
    }
    ~HostDialog() override { LiveDialogs().erase(this); }

    // DialogWindow.
    void SetItemText(int id, const std::string& text) override {
        // The casts are tried in order: label, then any button, then single-line edit, then
        // multi-line edit, then combo. A combo is given no text of its own: it selects the entry
        // with exactly that text, or none when findText answers -1.
        QWidget* w = Find(id);
        if (w == nullptr) return;
        Guard guard(this);
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(FromUtf8(text));
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(FromUtf8(Ampersands(text)));
        else if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(FromCrLf(text));
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) edit->setPlainText(FromCrLf(text));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(combo->findText(FromUtf8(text)));
    }
    std::string ItemText(int id) const override {
        QWidget* w = Find(id);
        if (w == nullptr) return {};
        if (auto* label = qobject_cast<QLabel*>(w)) return ToUtf8(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return ToUtf8(button->text());
        if (auto* line = qobject_cast<QLineEdit*>(w)) return ToCrLf(line->text());
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return ToCrLf(edit->toPlainText());
        if (auto* combo = qobject_cast<QComboBox*>(w)) return ToUtf8(combo->currentText());
        return {};
    }
    // Restarting an id first stops its old timer, so each id has at most one running timer.
    // timers_ maps Qt's timer id back to the caller's id; Qt answers 0 when it cannot start a
    // timer.
    bool StartTimer(int id, unsigned periodMs) override {
        KillTimer(id);
        const int qtId = startTimer(static_cast<int>(periodMs));
        if (qtId == 0) return false;
        timers_[qtId] = id;
        return true;
    }
    // An id with no running timer is ignored. Because StartTimer keeps ids unique, the first match
    // found is the only one.
    void KillTimer(int id) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second == id) {
                killTimer(it->first);
                timers_.erase(it);
                return;
            }
    }
    // Calling End during Init means exec is never entered. Calling it inside any later message
    // closes the window in Deliver once the procedure returns.
    void End(int result) override {
        ended_ = true;
        result_ = result;
    }
    std::uint32_t Ticks() const override {
        // This counts milliseconds since StartClock and wraps around at 2^32.
        return static_cast<std::uint32_t>(clock_.elapsed());
    }
    bool HasItem(int id) const override { return Find(id) != nullptr; }
    bool AddItem(const DialogItem& item) override;
    void EnableItem(int id, bool enabled) override {
        if (QWidget* w = Find(id)) w->setEnabled(enabled);
    }
    bool IsItemEnabled(int id) const override {
        QWidget* w = Find(id);
        return w != nullptr && w->isEnabled();
    }
    void ShowItem(int id, bool shown) override {
        if (QWidget* w = Find(id)) w->setVisible(shown);
    }
    // isHidden is true only for a widget that was hidden explicitly, so an item counts as shown
    // even before the dialog itself appears on screen.
    bool IsItemShown(int id) const override {
        QWidget* w = Find(id);
        return w != nullptr && !w->isHidden();
    }
    void SetItemColors(int id, Rgb text, Rgb back) override {
        QWidget* w = Find(id);
        if (w == nullptr) return;
        QPalette palette = w->palette();
        // Both the Active and the Inactive groups get the colours, so they hold when the window
        // loses activation. The Disabled group is left to the style.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, ToColor(text));
            palette.setColor(group, QPalette::ButtonText, ToColor(text));
            palette.setColor(group, QPalette::Text, ToColor(text));
            palette.setColor(group, QPalette::Window, ToColor(back));
            palette.setColor(group, QPalette::Button, ToColor(back));
            palette.setColor(group, QPalette::Base, ToColor(back));
        }
        w->setPalette(palette);
        w->setAutoFillBackground(true);
        if (auto* button = qobject_cast<QPushButton*>(w)) button->setFlat(true);
    }
    // OtherFocusReason is one of the reasons the event filter ignores, so moving focus from code
    // sends no focus notification, just as the guard already ensures.
    void FocusItem(int id) override {
        Guard guard(this);
        if (QWidget* w = Find(id)) w->setFocus(Qt::OtherFocusReason);
    }
    void SetItemTip(int id, const std::string& text) override {
        if (QWidget* w = Find(id)) w->setToolTip(FromUtf8(text));
    }
    void SetWindowIcon(const std::string& iconPath) override { setWindowIcon(QIcon(FromUtf8(iconPath))); }
    // The pixmap is sized to the label's current size, which AddItem set from the item's geometry.
    // This has no effect on any control that is not a label.
    void ShowIconInItem(int id, const std::string& iconPath) override {
        if (auto* label = qobject_cast<QLabel*>(Find(id)))
            label->setPixmap(QIcon(FromUtf8(iconPath)).pixmap(label->size()));
    }
    // The guard matters here because clearing a list emits currentRowChanged, which would
    // otherwise reach the procedure as a selection change.
    void ClearEntries(int id) override {
        Guard guard(this);
        if (auto* list = qobject_cast<QListWidget*>(Find(id))) list->clear();
        if (auto* combo = qobject_cast<QComboBox*>(Find(id))) combo->clear();
    }
    // Entries are appended, so the answer is the new last index. The answer is -1 when the id is
    // neither a list nor a combo.
    int AddEntry(int id, const std::string& text) override {
        Guard guard(this);
        if (auto* list = qobject_cast<QListWidget*>(Find(id))) {
            list->addItem(FromUtf8(text));
            return list->count() - 1;
        }
        if (auto* combo = qobject_cast<QComboBox*>(Find(id))) {
            combo->addItem(FromUtf8(text));
            // A new combo shows nothing chosen until the program chooses.
            if (combo->count() == 1) combo->setCurrentIndex(-1);
            return combo->count() - 1;
        }
        return -1;
    }
    int EntryCount(int id) const override {
        if (auto* list = qobject_cast<QListWidget*>(Find(id))) return list->count();
        if (auto* combo = qobject_cast<QComboBox*>(Find(id))) return combo->count();
        return 0;
    }
    // An index out of range, or an id that is not a list or combo, gives an empty text.
    std::string EntryText(int id, int index) const override {
        if (auto* list = qobject_cast<QListWidget*>(Find(id)))
            return index >= 0 && index < list->count() ? ToUtf8(list->item(index)->text()) : std::string();
        if (auto* combo = qobject_cast<QComboBox*>(Find(id)))
            return index >= 0 && index < combo->count() ? ToUtf8(combo->itemText(index)) : std::string();
        return {};
    }
    // An index at or beyond the entry count becomes -1, which leaves nothing selected.
    void SelectEntry(int id, int index) override {
        Guard guard(this);
        if (auto* list = qobject_cast<QListWidget*>(Find(id))) list->setCurrentRow(index < list->count() ? index : -1);
        if (auto* combo = qobject_cast<QComboBox*>(Find(id))) combo->setCurrentIndex(index < combo->count() ? index : -1);
    }
    // The answer is -1 both when nothing is selected and when the id is not a list or combo.
    int SelectedEntry(int id) const override {
        if (auto* list = qobject_cast<QListWidget*>(Find(id))) return list->currentRow();
        if (auto* combo = qobject_cast<QComboBox*>(Find(id))) return combo->currentIndex();
        return -1;
    }
    void SetChecked(int id, bool checked) override {
        Guard guard(this);
        if (auto* button = qobject_cast<QAbstractButton*>(Find(id))) button->setChecked(checked);
    }
    bool IsChecked(int id) const override {
        auto* button = qobject_cast<QAbstractButton*>(Find(id));
        return button != nullptr && button->isChecked();
    }
    // start and end are byte offsets into the CR LF text that ItemText returns, and they are
    // converted to Qt positions first. start is the anchor and end is the caret, so start 5 and
    // end 2 select backwards and leave the caret at 2.
    void SetSelection(int id, int start, int end) override {
        Guard guard(this);
        const std::string text = ItemText(id);
        const int from = ByteToQtPos(text, start), to = ByteToQtPos(text, end);
        if (auto* line = qobject_cast<QLineEdit*>(Find(id))) {
            line->setSelection(from, to - from);
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Find(id))) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
        }
    }
    void Selection(int id, int& start, int& end) const override {
        // The outputs are anchor and caret, not low and high, so start can exceed end. When
        // nothing is selected, both are the caret.
        start = end = 0;
        if (auto* line = qobject_cast<QLineEdit*>(Find(id))) {
            const QString text = line->text();
            const int caret = line->cursorPosition();
            // A line edit reports only the selection's ends, so the anchor is taken to be
            // whichever end the caret is not on.
            const int anchor = line->hasSelectedText()
                                   ? (line->selectionStart() == caret ? line->selectionEnd() : line->selectionStart())
                                   : caret;
            start = QtPosToByte(text, anchor);
            end = QtPosToByte(text, caret);
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Find(id))) {
            const QString text = edit->toPlainText();
            const QTextCursor cursor = edit->textCursor();
            start = QtPosToByte(text, cursor.anchor());
            end = QtPosToByte(text, cursor.position());
        }
    }
    // The text replaces the current selection, or is inserted at the caret when nothing is
    // selected. The guard holds back the change notification that a multi-line edit's textChanged
    // would otherwise send.
    void ReplaceSelection(int id, const std::string& text) override {
        Guard guard(this);
        if (auto* line = qobject_cast<QLineEdit*>(Find(id))) line->insert(FromCrLf(text));
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(Find(id))) edit->insertPlainText(FromCrLf(text));
    }
    // The handle is the dialog pointer itself; LiveWidget checks it against LiveDialogs before
    // ever turning it back into a widget.
    platform::WindowHandle Handle() const override { return const_cast<HostDialog*>(this); }
    // The answer is the last left-button state NotePointer recorded, in this dialog's client
    // coordinates.
    bool LeftButtonDown(int& x, int& y) const override {
        x = pointer_.x();
        y = pointer_.y();
        return leftDown_;
    }

    // Messages.
    void Deliver(DialogMessage message, int control, std::intptr_t param) {
        // Every message the procedure receives after Init goes through here, so an End called
        // inside any handler closes the modal loop with its result.
        procedure_(*this, message, control, param);
        if (ended_) done(result_);
    }
    void Notify(int id, std::intptr_t code) {
        // Nonzero guard_ means the change came from code. ended_ stops later signals from reaching
        // the procedure while the loop is still unwinding.
        if (guard_ == 0 && !ended_) Deliver(DialogMessage::Command, id, code);
    }
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    void StartClock() { clock_.start(); }

protected:
    void timerEvent(QTimerEvent* event) override {
        // Timers that this map does not know are ignored. Under RepaintWindows a tick is dropped,
        // not queued.
        const auto it = timers_.find(event->timerId());
        if (it != timers_.end() && !ended_ && g_repaintOnly == 0) Deliver(DialogMessage::Timer, it->second, 0);
    }
    // The close box and Escape alike: the procedure hears Close, and the
    // dialog ends with its result or 0, unless the procedure answered
    // non-zero without ending it (it keeps the window open).
    void reject() override {
        if (!ended_ && procedure_(*this, DialogMessage::Close, 0, 0) != 0 && !ended_) return;
        if (!ended_) End(0);
        done(result_);
    }
    // The close event is always ignored so that Qt never hides the window by itself; reject alone
    // decides whether and how the dialog ends.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (g_repaintOnly == 0) reject();
    }
    void accept() override {}  // Enter presses nothing
    // Presses and releases on the background; those on a control come
    // through the filter first (a disabled band passes them on to here).
    void mousePressEvent(QMouseEvent* event) override {
        NotePointer(this, event);
        QDialog::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        NotePointer(this, event);
        QDialog::mouseReleaseEvent(event);
    }
    // AddItem installs this filter on every item's widget. The event is always passed on to the
    // base class afterwards, so the widget still handles it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
            event->type() == QEvent::MouseButtonRelease) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) NotePointer(widget, static_cast<QMouseEvent*>(event));
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Only a move the user makes inside the window: not the window
            // losing or regaining activation, a popup, or the program's own.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const auto code = event->type() == QEvent::FocusIn ? platform::kNotifySetFocus : platform::kNotifyKillFocus;
            // Only Tab, Backtab, mouse clicks and similar user moves get through this filter; the
            // excluded reasons cover code, window activation and popups.
            if (reason != Qt::OtherFocusReason && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason)
                for (const auto& [id, entry] : items_)
                    if (entry.widget == watched && (code == platform::kNotifySetFocus ? TellsFocus(entry.item)
                                                                                       : TellsFocusLoss(entry.item)))
                        Notify(id, code);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A release on any item with the notify style is reported as a click; this is how a
            // label becomes clickable.
            for (const auto& [id, entry] : items_)
                if (entry.widget == watched && (entry.item.style & platform::kItemNotify) != 0)
                    Notify(id, platform::kNotifyClicked);
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // The left button as this dialog's own widgets saw it; what happens on
    // any other window never changes it.
    void NotePointer(QWidget* on, QMouseEvent* event) {
        // Press and double-click set the button down and release clears it. mapTo converts a child
        // widget's coordinates into the dialog's.
        if (event->button() != Qt::LeftButton) return;
        pointer_ = on == this ? event->position().toPoint() : on->mapTo(this, event->position().toPoint());
        leftDown_ = event->type() != QEvent::MouseButtonRelease;
    }
    // Guard raises and lowers a counter rather than setting a flag, so nested guarded calls
    // restore the previous level correctly.
    struct Guard {
        explicit Guard(HostDialog* d) : dialog(d) { ++dialog->guard_; }
        ~Guard() { --dialog->guard_; }
        HostDialog* dialog;
    };
    // Buttons show "&&" as one ampersand and no mnemonics.
    static std::string Ampersands(const std::string& text) {
        // Each single "&" is doubled and an existing "&&" is kept as it is, so "R&D" becomes
        // "R&&D" and "Save && Close" stays the same. Qt then shows each "&&" as one "&", and no
        // letter becomes a mnemonic.
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
                out += "&&";
                ++i;
            } else if (text[i] == '&') {
                out += "&&";
            } else {
                out += text[i];
            }
        }
        return out;
    }
    // Edit boxes, lists and combos tell of the focus they gain; buttons only
    // with the notify style, or a press would reach the procedure twice (as
    // focus, then as the click).
    static bool TellsFocus(const DialogItem& item) {
        switch (item.kind) {
            case DialogItemKind::Button:
            case DialogItemKind::CheckBox:
            case DialogItemKind::OptionButton:
            case DialogItemKind::Label: return (item.style & platform::kItemNotify) != 0;
            default: return true;
        }
    }
    // Only the two edit kinds report losing focus.
    static bool TellsFocusLoss(const DialogItem& item) {
        return item.kind == DialogItemKind::Edit || item.kind == DialogItemKind::MultiEdit;
    }
    // An unknown id gives null, and every accessor above treats null as "no such item".
    QWidget* Find(int id) const {
        const auto it = items_.find(id);
        return it == items_.end() ? nullptr : it->second.widget;
    }

    const platform::DialogProcedure& procedure_;
    std::map<int, ItemWidget> items_;
    // This maps Qt's timer id to the caller's id.
    std::map<int, int> timers_;
    int guard_ = 0;
    bool ended_ = false;
    int result_ = 0;
    // The clock starts in RunModal just before Init, and Ticks measures from that moment.
    QElapsedTimer clock_;
    bool leftDown_ = false;
    QPoint pointer_;
};

bool HostDialog::AddItem(const DialogItem& item) {
    // Id 0 and ids already in use are refused and no widget is created. Each new widget is a child
    // of the dialog, so Qt deletes it along with the dialog.
    if (item.id == 0 || items_.count(item.id) != 0) return false;
    Guard guard(this);
    const int id = item.id;
    QWidget* widget = nullptr;
    switch (item.kind) {
        case DialogItemKind::Label: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(((item.style & platform::kItemCentered) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            if ((item.style & platform::kItemBorder) != 0) label->setFrameStyle(QFrame::Box | QFrame::Plain);
            label->setText(FromUtf8(item.text));
            widget = label;
            break;
        }
        case DialogItemKind::Button: {
            auto* button = new QPushButton(FromUtf8(Ampersands(item.text)), this);
            // Neither auto-default nor default, so Enter never presses a button, whichever one has
            // the focus.
            button->setAutoDefault(false);
            button->setDefault(false);
            connect(button, &QPushButton::clicked, this, [this, id] { Notify(id, platform::kNotifyClicked); });
            widget = button;
            break;
        }
        case DialogItemKind::CheckBox:
        case DialogItemKind::OptionButton: {
            QAbstractButton* button = item.kind == DialogItemKind::CheckBox
                                          ? static_cast<QAbstractButton*>(new QCheckBox(this))
                                          : static_cast<QAbstractButton*>(new QRadioButton(this));
            button->setText(FromUtf8(Ampersands(item.text)));
            connect(button, &QAbstractButton::clicked, this, [this, id] { Notify(id, platform::kNotifyClicked); });
            widget = button;
            break;
        }
        case DialogItemKind::Edit: {
            auto* line = new QLineEdit(FromCrLf(item.text), this);
            line->setReadOnly((item.style & platform::kItemReadOnly) != 0);
            // Password echo also refuses copy and drag out of the box.
            if ((item.style & platform::kItemSecret) != 0) line->setEchoMode(QLineEdit::Password);
            // textEdited fires only on the user's typing. This differs from the multi-line box
            // below, whose textChanged also fires on code's changes and so depends on the guard.
            connect(line, &QLineEdit::textEdited, this, [this, id] { Notify(id, platform::kNotifyEditChange); });
            widget = line;
            break;
        }
        case DialogItemKind::MultiEdit: {
            auto* edit = new QPlainTextEdit(this);
            edit->setPlainText(FromCrLf(item.text));
            edit->setReadOnly((item.style & platform::kItemReadOnly) != 0);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit->setTabChangesFocus(true);
            connect(edit, &QPlainTextEdit::textChanged, this, [this, id] { Notify(id, platform::kNotifyEditChange); });
            widget = edit;
            break;
        }
        case DialogItemKind::ListBox: {
            auto* list = new QListWidget(this);
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // currentRowChanged also fires on code's changes, which is why the methods that change
            // the list hold a guard.
            connect(list, &QListWidget::currentRowChanged, this, [this, id] { Notify(id, platform::kNotifySelChange); });
            widget = list;
            break;
        }
        case DialogItemKind::ComboBox: {
            auto* combo = new NotifyingCombo(this, [this, id] { Notify(id, platform::kNotifyDropDown); });
            // activated fires only when the user picks an entry, and it fires even when the user
            // picks the entry already chosen.
            connect(combo, &QComboBox::activated, this, [this, id] { Notify(id, platform::kNotifySelChange); });
            widget = combo;
            break;
        }
    }
    // The geometry is in client pixels relative to the dialog, taken unchanged from the template.
    widget->setGeometry(item.left, item.top, item.width, item.height);
    // The id as the object's name: what inspection tools and the screenshot
    // tests find a control by.
    widget->setObjectName(QString::number(id));
    widget->installEventFilter(this);
    if ((item.style & platform::kItemDisabled) != 0) widget->setEnabled(false);
    widget->setVisible((item.style & platform::kItemHidden) == 0);
    // Labels are backgrounds and captions, stacked in the order they come
    // (a band before the captions on it); every other control lies above.
    if (item.kind != DialogItemKind::Label) widget->raise();
    items_[id] = {item, widget};
    return true;
}

QWidget* LiveWidget(platform::WindowHandle handle) {
    // The handle is only compared against the registry, never dereferenced, until it is known to
    // belong to a live dialog. A null, stale or foreign handle gives null.
    auto* widget = static_cast<QWidget*>(handle);
    return LiveDialogs().count(widget) != 0 ? widget : nullptr;
}

// The Qt parent of a message box or folder browser: the owner, unless a modal
// dialog above it blocks it; then that dialog, so the keyboard comes back to
// the window the user was in when the box closes (a blocked parent would
// take the focus and pass no key on).
QWidget* BoxParent(platform::WindowHandle owner) {
    // The first clause applies only when the active modal widget is one of this host's dialogs;
    // any other modal widget falls back to the owner.
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && LiveDialogs().count(modal) != 0 ? modal : LiveWidget(owner);
}

class QtDialogHost : public platform::DialogHost {
public:
    int RunModal(const platform::DialogTemplate& dialog, platform::WindowHandle parent,
                 const platform::DialogProcedure& procedure) override {
        // The order of steps here is fixed: flags, size and position, then items, clock and Init,
        // then exec, then Destroy. Off the GUI thread the answer is -1. The dialog is a local
        // variable, so all of its widgets are gone by the time this returns.
        if (!OnGuiThread()) return -1;
        QWidget* owner = LiveWidget(parent);
        HostDialog window(owner, procedure);
        // CustomizeWindowHint makes only the listed hints appear, so a template without caption
        // and system menu gets a frame with no title-bar buttons.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (dialog.captionAndSystemMenu) flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (dialog.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
        window.setWindowFlags(flags);
        window.setWindowTitle(FromUtf8(dialog.title));
        window.setFixedSize(dialog.width, dialog.height);
        int x = 0, y = 0;
        // Positions are relative to the owner's client top-left, since geometry excludes the
        // frame. For an owner at (100, 80), left 20 and top 30 place the dialog at (120, 110).
        // Without an owner they are screen coordinates.
        if (dialog.positioned) {
            x = dialog.left;
            y = dialog.top;
            if (owner != nullptr) {
                const QPoint origin = owner->geometry().topLeft();
                x += origin.x();
                y += origin.y();
            }
        } else {
            // Unpositioned dialogs are centred on the primary screen; a 400 x 300 dialog on a 1920
            // x 1080 screen goes to (760, 390).
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            x = (screen.width() - dialog.width) / 2;
            y = (screen.height() - dialog.height) / 2;
        }
        window.setGeometry(x, y, dialog.width, dialog.height);
        for (const DialogItem& item : dialog.items) window.AddItem(item);
        window.StartClock();
        procedure(window, DialogMessage::Init, 0, 0);
        // Init may already have ended the dialog, in which case it closes without ever being
        // shown.
        if (!window.Ended()) window.exec();
        // Destroy is sent after the loop in every case, including when Init ended the dialog, and
        // before the widgets are deleted.
        procedure(window, DialogMessage::Destroy, 0, 0);
        // A window that closed without End, for example through done called from elsewhere, counts
        // as 0.
        return window.Ended() ? window.Result() : 0;
    }

    // The whole primary screen is measured, including any panels or docks.
    void ScreenSize(int& width, int& height) const override {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        width = screen.width();
        height = screen.height();
    }
    // The rectangle includes the window's frame and title bar; ClientOrigin below gives the client
    // area's corner instead.
    bool WindowRect(platform::WindowHandle window, platform::DialogRect& rect) const override {
        QWidget* widget = LiveWidget(window);
        if (widget == nullptr || !OnGuiThread()) return false;
        const QRect frame = widget->frameGeometry();
        rect = {frame.x(), frame.y(), frame.width(), frame.height()};
        return true;
    }
    bool ClientOrigin(platform::WindowHandle window, int& left, int& top) const override {
        QWidget* widget = LiveWidget(window);
        if (widget == nullptr || !OnGuiThread()) return false;
        left = widget->geometry().x();
        top = widget->geometry().y();
        return true;
    }
    int MessageBox(platform::WindowHandle owner, const std::string& text, const std::string& title,
                   platform::MessageIcon icon, platform::MessageButtons buttons) override {
        if (!OnGuiThread()) return 0;
        // The parent also decides which window the box is modal to and centred over.
        QMessageBox box(BoxParent(owner));
        box.setWindowTitle(FromUtf8(title));
        box.setTextFormat(Qt::PlainText);
        box.setText(FromCrLf(text));
        // Any icon other than Information, Warning or Question shows as Critical.
        box.setIcon(icon == platform::MessageIcon::Information ? QMessageBox::Information
                    : icon == platform::MessageIcon::Warning   ? QMessageBox::Warning
                    : icon == platform::MessageIcon::Question  ? QMessageBox::Question
                                                               : QMessageBox::Critical);
        // Enter chooses Yes and Escape or the close box chooses No, so the answer is always one of
        // the two.
        if (buttons == platform::MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            return box.exec() == QMessageBox::Yes ? platform::kMessageYes : platform::kMessageNo;
        }
        // A box with only OK always answers kMessageOk, however it was closed.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return platform::kMessageOk;
    }
    bool BrowseFolder(platform::WindowHandle owner, const std::string& title, const std::string& startFolder,
                      std::string& chosen) override {
        chosen.clear();
        if (!OnGuiThread()) return false;
        // Qt's own folder dialog is used rather than the desktop's. An empty answer means the user
        // cancelled, and chosen stays empty.
        const QString folder = QFileDialog::getExistingDirectory(
            BoxParent(owner), FromUtf8(title), FromUtf8(startFolder),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (folder.isEmpty()) return false;
        chosen = ToUtf8(folder);
        return true;
    }
    void RepaintWindows() override {
        if (!OnGuiThread()) return;
        // Only pending events other than user input are processed, and only once; during that time
        // the counter holds back timers and closes.
        ++g_repaintOnly;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        --g_repaintOnly;
    }
};

// A display the platform plugin can reach: Qt aborts the process otherwise.
bool DisplayReachable() {
    // A named platform other than xcb, such as offscreen or wayland, is trusted as it stands. A
    // Wayland socket is trusted only when no platform is named; otherwise xcb needs a working
    // DISPLAY.
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (platformName != nullptr && *platformName != '\0' && std::strncmp(platformName, "xcb", 3) != 0) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0' && (platformName == nullptr || *platformName == '\0')) return true;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    // ":N" or ":N.S" is a local socket; anything else is left to Qt.
    if (display[0] != ':') return true;
    // This is the text after ':' up to any '.', so ":1.0" and ":1" both give "1", and the probe
    // tries /tmp/.X11-unix/X1.
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    // A path that would not fit into sun_path together with its terminating zero counts as
    // unreachable.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // SOCK_CLOEXEC keeps the probe's descriptor out of child processes. The socket is closed
    // straight after the single connect attempt.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return reached;
}

}  // namespace
}  // namespace mardotel::qt_host

// C linkage and default visibility let the loader find this entry by its plain name in the module.
// status is set on both paths: kQtHostNoDisplay before any Qt object exists, otherwise
// kQtHostReady.
extern "C" __attribute__((visibility("default"))) mardotel::platform::DialogHost* MardotelCreateDialogHost(
    int* status) {
    using namespace mardotel::qt_host;
    if (!DisplayReachable()) {
        *status = kQtHostNoDisplay;
        return nullptr;
    }
    // QApplication keeps references to argc and argv for as long as it lives, so both are static.
    static int argc = 1;
    static char name[] = "mardotel";
    static char* argv[] = {name, nullptr};
    if (qApp == nullptr) {
        // Only the first call creates the application, which is never deleted and so lasts until
        // the process ends. Later calls reuse it, along with the style and font set here.
        auto* application = new QApplication(argc, argv);
        (void)application;
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QFont font("DejaVu Sans Condensed");
        font.setPixelSize(11);
        QApplication::setFont(font);
    }
    *status = kQtHostReady;
    // Every call returns the same static host.
    static QtDialogHost host;
    return &host;
}
