/*
 * Plays a dialog's script against a simulated window. RunModal builds a DialogRun record and adds
 * the template's items to a ScriptedWindow that edits that record. It sends Init, then delivers
 * each step's message to the procedure, and finally Close (unless the dialog ended) and Destroy.
 * The window and the host share the record and the test's clock. Each window change that calls
 * Sync copies the record into the host's flat fields, but only while its run is the innermost one
 * on the running stack. The step builders wrap a user's act in a Command step whose act runs just
 * before the message.
 */
#include "support/scripted_dialog_host.h"

#include <algorithm>

namespace mardotel::testing {

using platform::DialogItemKind;
using platform::DialogMessage;

namespace {

// Keeps all its state in one DialogRun owned through the host's runLog, so the state outlives the
// window and tests can read it after the run.
class ScriptedWindow : public platform::DialogWindow {
public:
    ScriptedWindow(ScriptedDialogHost& host, DialogRun& run, std::uint64_t& clock)
        : host_(host), run_(run), clock_(clock) {}

    // A secret box keeps its real text in secrets_, while the record and the log get the mask.
    // Either way the selection collapses to 0, so a later ReplaceSelection inserts at the start
    // unless a selection is set afterwards.
    void SetItemText(int id, const std::string& text) override {
        if (IsSecret(id)) {
            secrets_[id] = text;
            run_.texts[id] = run_.textLog.emplace_back(id, kSecretMask).second;
            if (ScriptedItem* item = Find(id)) item->selStart = item->selEnd = 0;
            Sync();
            return;
        }
        run_.texts[id] = text;
        run_.textLog.emplace_back(id, text);
        if (ScriptedItem* item = Find(id)) item->selStart = item->selEnd = 0;
        Sync();
    }
    // Secret boxes answer their real text; unknown ids answer an empty string.
    std::string ItemText(int id) const override {
        if (const auto secret = secrets_.find(id); secret != secrets_.end()) return secret->second;
        const auto it = run_.texts.find(id);
        return it == run_.texts.end() ? std::string() : it->second;
    }
    bool StartTimer(int id, unsigned periodMs) override {
        run_.timers[id] = periodMs;
        run_.timersStarted.push_back(id);
        Sync();
        return true;
    }
    void KillTimer(int id) override {
        run_.timers.erase(id);
        run_.timersKilled.push_back(id);
        Sync();
    }
    void End(int result) override {
        run_.ended = true;
        run_.result = result;
    }
    // The cast keeps the clock's low 32 bits: a clock at 4294967301 ms (2^32 + 5) reads as 5
    // ticks.
    std::uint32_t Ticks() const override { return static_cast<std::uint32_t>(clock_); }

    bool HasItem(int id) const override { return run_.items.count(id) != 0; }
    // Rejects id 0 and an id already present, returning false. The disabled and hidden style bits
    // set the starting state. A secret box's template text goes to secrets_, and the record shows
    // the mask.
    bool AddItem(const platform::DialogItem& item) override {
        if (item.id == 0 || HasItem(item.id)) return false;
        ScriptedItem& added = run_.items[item.id];
        added.item = item;
        added.enabled = (item.style & platform::kItemDisabled) == 0;
        added.shown = (item.style & platform::kItemHidden) == 0;
        run_.texts[item.id] = item.text;
        if (IsSecret(item.id)) {
            secrets_[item.id] = item.text;
            run_.texts[item.id] = kSecretMask;
        }
        Sync();
        return true;
    }
    void EnableItem(int id, bool enabled) override {
        if (ScriptedItem* item = Find(id)) item->enabled = enabled;
    }
    bool IsItemEnabled(int id) const override {
        const ScriptedItem* item = Find(id);
        return item != nullptr && item->enabled;
    }
    void ShowItem(int id, bool shown) override {
        if (ScriptedItem* item = Find(id)) item->shown = shown;
    }
    bool IsItemShown(int id) const override {
        const ScriptedItem* item = Find(id);
        return item != nullptr && item->shown;
    }
    void SetItemColors(int id, platform::Rgb text, platform::Rgb back) override {
        if (ScriptedItem* item = Find(id)) {
            item->colored = true;
            item->textColor = text;
            item->backColor = back;
        }
    }
    void FocusItem(int id) override {
        // An unknown id leaves the focus where it was.
        if (HasItem(id)) run_.focus = id;
    }
    void SetItemTip(int id, const std::string& text) override {
        if (ScriptedItem* item = Find(id)) item->tip = text;
    }
    void SetWindowIcon(const std::string& iconPath) override { run_.windowIcon = iconPath; }
    void ShowIconInItem(int id, const std::string& iconPath) override {
        if (ScriptedItem* item = Find(id)) item->icon = iconPath;
    }
    void ClearEntries(int id) override {
        if (ScriptedItem* item = Find(id)) {
            item->entries.clear();
            item->selected = -1;
        }
    }
    // Returns the new entry's index, or -1 when the item does not exist; a third entry returns 2.
    int AddEntry(int id, const std::string& text) override {
        ScriptedItem* item = Find(id);
        if (item == nullptr) return -1;
        item->entries.push_back(text);
        return static_cast<int>(item->entries.size()) - 1;
    }
    int EntryCount(int id) const override {
        const ScriptedItem* item = Find(id);
        return item == nullptr ? 0 : static_cast<int>(item->entries.size());
    }
    std::string EntryText(int id, int index) const override {
        const ScriptedItem* item = Find(id);
        if (item == nullptr || index < 0 || index >= static_cast<int>(item->entries.size())) return {};
        return item->entries[static_cast<std::size_t>(index)];
    }
    void SelectEntry(int id, int index) override {
        ScriptedItem* item = Find(id);
        if (item == nullptr) return;
        // An out-of-range index clears the selection. With 2 entries, index 2 or -1 gives -1, and
        // a combo's text becomes empty.
        item->selected = index >= 0 && index < static_cast<int>(item->entries.size()) ? index : -1;
        // A combo shows its chosen entry as its text.
        if (item->item.kind == DialogItemKind::ComboBox)
            run_.texts[id] = item->selected < 0 ? std::string() : item->entries[static_cast<std::size_t>(item->selected)];
        Sync();
    }
    int SelectedEntry(int id) const override {
        const ScriptedItem* item = Find(id);
        return item == nullptr ? -1 : item->selected;
    }
    void SetChecked(int id, bool checked) override {
        ScriptedItem* item = Find(id);
        if (item == nullptr) return;
        // Checking an option button first unchecks every option button in the run, not only one
        // group. Unchecking touches only this item.
        if (checked && item->item.kind == DialogItemKind::OptionButton)
            for (auto& [otherId, other] : run_.items)
                if (other.item.kind == DialogItemKind::OptionButton) other.checked = false;
        item->checked = checked;
    }
    bool IsChecked(int id) const override {
        const ScriptedItem* item = Find(id);
        return item != nullptr && item->checked;
    }
    // Both ends are clamped to the recorded text's length: with "abc", (-2, 10) becomes (0, 3).
    // For a secret box the recorded text is the mask.
    void SetSelection(int id, int start, int end) override {
        ScriptedItem* item = Find(id);
        if (item == nullptr) return;
        const int length = static_cast<int>(run_.texts[id].size());
        item->selStart = std::clamp(start, 0, length);
        item->selEnd = std::clamp(end, 0, length);
    }
    void Selection(int id, int& start, int& end) const override {
        const ScriptedItem* item = Find(id);
        start = item == nullptr ? 0 : item->selStart;
        end = item == nullptr ? 0 : item->selEnd;
    }
    // Saves the old text on the item's undo list, replaces the span between the smaller and larger
    // ends with `text`, and puts the caret after it. For example, "hello" with selection 3..1 and
    // text "XY" becomes "hXYlo" with the caret at 3. The whole new text is logged.
    void ReplaceSelection(int id, const std::string& text) override {
        ScriptedItem* item = Find(id);
        if (item == nullptr) return;
        std::string& current = run_.texts[id];
        item->undo.push_back(current);
        const auto from = static_cast<std::size_t>(std::min(item->selStart, item->selEnd));
        const auto to = static_cast<std::size_t>(std::max(item->selStart, item->selEnd));
        current = current.substr(0, from) + text + current.substr(to);
        item->selStart = item->selEnd = static_cast<int>(from + text.size());
        run_.textLog.emplace_back(id, current);
        Sync();
    }
    platform::WindowHandle Handle() const override { return run_.handle; }
    // Reports the pointer state that PressLeft and ReleaseLeft set through SetPointer; true while
    // the button is held.
    bool LeftButtonDown(int& x, int& y) const override {
        x = run_.pointerX;
        y = run_.pointerY;
        return run_.pointerDown;
    }
    void SetPointer(bool down, int x, int y) {
        run_.pointerDown = down;
        run_.pointerX = x;
        run_.pointerY = y;
    }

private:
    bool IsSecret(int id) const {
        const ScriptedItem* item = Find(id);
        return item != nullptr && (item->item.style & platform::kItemSecret) != 0;
    }
    // The real texts of secret boxes: the procedure reads them, the run's
    // record and log hold only the mask.
    std::map<int, std::string> secrets_;

    // Null for an id that was never added; the setters above use this to ignore unknown ids.
    ScriptedItem* Find(int id) {
        const auto it = run_.items.find(id);
        return it == run_.items.end() ? nullptr : &it->second;
    }
    const ScriptedItem* Find(int id) const {
        const auto it = run_.items.find(id);
        return it == run_.items.end() ? nullptr : &it->second;
    }
    // Mirror itself ignores runs that are not innermost, so every change calls this without
    // checking.
    void Sync() { host_.Mirror(run_); }

    ScriptedDialogHost& host_;
    DialogRun& run_;
    std::uint64_t& clock_;
};

// Builds a Command step with a notification code and an optional act, and no clock advance.
DialogStep Command(int id, std::intptr_t code, std::function<void(platform::DialogWindow&)> act = {}) {
    DialogStep step;
    step.message = DialogMessage::Command;
    step.control = id;
    step.param = code;
    step.act = std::move(act);
    return step;
}

}  // namespace

DialogStep Click(int id, std::uint64_t ms) {
    DialogStep step = Command(id, platform::kNotifyClicked);
    step.advanceMs = ms;
    return step;
}

// The timer message is delivered only if that timer is running when the step comes; the clock
// moves either way.
DialogStep Tick(int timerId, std::uint64_t ms) { return {ms, DialogMessage::Timer, timerId, {}}; }

DialogStep CloseBox(std::uint64_t ms) { return {ms, DialogMessage::Close, 0, {}}; }

// The act sets the text first because SetItemText collapses the selection to 0. Only then does it
// put the caret at the end and give the focus.
DialogStep Type(int id, std::string text) {
    return Command(id, platform::kNotifyEditChange, [id, text](platform::DialogWindow& window) {
        window.SetItemText(id, text);
        const int end = static_cast<int>(text.size());
        window.SetSelection(id, end, end);
        window.FocusItem(id);
    });
}

DialogStep Choose(int id, int index) {
    return Command(id, platform::kNotifySelChange,
                   [id, index](platform::DialogWindow& window) { window.SelectEntry(id, index); });
}

DialogStep Focus(int id) {
    return Command(id, platform::kNotifySetFocus, [id](platform::DialogWindow& window) { window.FocusItem(id); });
}

DialogStep LeaveFocus(int id) { return Command(id, platform::kNotifyKillFocus); }

DialogStep DropDown(int id) { return Command(id, platform::kNotifyDropDown); }

// Sets the check state in the act, then sends a click notification so the procedure sees the new
// state.
DialogStep SetCheck(int id, bool checked) {
    return Command(id, platform::kNotifyClicked,
                   [id, checked](platform::DialogWindow& window) { window.SetChecked(id, checked); });
}

DialogStep Look(std::function<void(platform::DialogWindow&)> act) {
    // A timer that never runs: the act happens, no message follows.
    DialogStep step{0, DialogMessage::Command, 0, {}};
    step.act = std::move(act);
    // Control -1 makes RunModal skip both the drop check and the procedure call, so only the
    // clock, the hook and the act take effect.
    step.control = -1;
    return step;
}

// The cast holds because RunModal passes its ScriptedWindow to every act.
DialogStep PressLeft(int x, int y) {
    return Look([x, y](platform::DialogWindow& window) { static_cast<ScriptedWindow&>(window).SetPointer(true, x, y); });
}

// Releasing keeps the coordinates of the last press, read back through LeftButtonDown.
DialogStep ReleaseLeft() {
    return Look([](platform::DialogWindow& window) {
        int x = 0, y = 0;
        window.LeftButtonDown(x, y);
        static_cast<ScriptedWindow&>(window).SetPointer(false, x, y);
    });
}

ScriptedDialogHost::ScriptedDialogHost(std::uint64_t& clock) : clock_(clock) {}

// Empties the global dialog host slot so later calls do not reach a destroyed host.
ScriptedDialogHost::~ScriptedDialogHost() { platform::SetDialogHost(nullptr); }

// Skips a run that is still running but not innermost, so an outer dialog's changes during a
// nested run do not overwrite the nested mirror. `ended` forces the copy for the run that has just
// finished.
void ScriptedDialogHost::Mirror(const DialogRun& run, bool ended) {
    if (!ended && !running_.empty() && running_.back() != &run) return;
    shown = run.shown;
    parent = run.parent;
    texts = run.texts;
    textLog = run.textLog;
    timers = run.timers;
    timersStarted = run.timersStarted;
    timersKilled = run.timersKilled;
}

// Searches runLog from the newest record, so the latest run of a title wins, whether or not it has
// ended.
const DialogRun* ScriptedDialogHost::LastRun(const std::string& title) const {
    for (auto it = runLog.rbegin(); it != runLog.rend(); ++it)
        if ((*it)->shown.title == title) return it->get();
    return nullptr;
}

int ScriptedDialogHost::RunModal(const platform::DialogTemplate& dialog, platform::WindowHandle owner,
                                 const platform::DialogProcedure& procedure) {
    ++runs;
    // The record is shared through runLog, so its address, used as the window handle, stays valid
    // after the run and across nested runs.
    auto record = std::make_shared<DialogRun>();
    runLog.push_back(record);
    DialogRun& run = *record;
    run.shown = dialog;
    run.parent = owner;
    run.handle = record.get();
    // No frame: the client area is the window.
    run.screen = {(screenWidth - dialog.width) / 2, (screenHeight - dialog.height) / 2, dialog.width, dialog.height};
    // A positioned dialog is placed relative to the owner's client origin. It is placed relative
    // to the screen origin when there is no owner or the owner's rectangle is unknown.
    if (dialog.positioned) {
        int originX = 0, originY = 0;
        if (owner != nullptr) ClientOrigin(owner, originX, originY);
        run.screen.left = dialog.left + originX;
        run.screen.top = dialog.top + originY;
    }
    // A queued script for this title takes precedence over the default, and each run consumes one.
    // The default is copied, so it stays for later runs.
    std::vector<DialogStep> steps = script_;
    if (auto it = titled_.find(dialog.title); it != titled_.end() && !it->second.empty()) {
        steps = std::move(it->second.front());
        it->second.pop_front();
    }
    // Pushed before any item is added, so the Sync calls from AddItem mirror this run.
    running_.push_back(&run);
    ScriptedWindow window(*this, run, clock_);
    for (const auto& item : dialog.items) window.AddItem(item);
    Mirror(run);
    procedure(window, DialogMessage::Init, 0, 0);
    // Each step moves the clock and runs the hook. It is then skipped if its timer is stopped, or
    // dropped and recorded in `dropped` if it is a command to a known disabled or hidden control.
    // Commands to unknown ids still pass. The act runs only for steps that get this far.
    for (const DialogStep& step : steps) {
        // Ending the dialog from the procedure, a hook or an act stops the script, and the
        // remaining steps are ignored.
        if (run.ended) break;
        clock_ += step.advanceMs;
        if (step.before) step.before();
        if (step.message == DialogMessage::Timer && run.timers.count(step.control) == 0) continue;
        if (step.message == DialogMessage::Command && step.control != -1 && run.items.count(step.control) != 0 &&
            (!run.items[step.control].enabled || !run.items[step.control].shown)) {
            run.dropped.push_back(step.control);
            continue;
        }
        if (step.act) step.act(window);
        if (step.control == -1) continue;
        procedure(window, step.message, step.control, step.param);
        Mirror(run);
    }
    // Destroy is always sent; Close only when nothing ended the dialog, as if the close box were
    // pressed.
    if (!run.ended) procedure(window, DialogMessage::Close, 0, 0);
    procedure(window, DialogMessage::Destroy, 0, 0);
    running_.pop_back();
    // Forced mirror after popping, so the flat fields show this run even while an outer dialog is
    // still running.
    Mirror(run, true);
    // A dialog closed without End returns 0.
    return run.ended ? run.result : 0;
}

void ScriptedDialogHost::ScreenSize(int& width, int& height) const {
    width = screenWidth;
    height = screenHeight;
}

// Running dialogs are searched first, then otherWindows; an ended dialog's handle is not found.
bool ScriptedDialogHost::WindowRect(platform::WindowHandle window, platform::DialogRect& rect) const {
    for (const DialogRun* run : running_)
        if (run->handle == window) {
            rect = run->screen;
            return true;
        }
    if (auto it = otherWindows.find(window); it != otherWindows.end()) {
        rect = it->second;
        return true;
    }
    return false;
}

bool ScriptedDialogHost::ClientOrigin(platform::WindowHandle window, int& left, int& top) const {
    platform::DialogRect rect;
    if (!WindowRect(window, rect)) return false;
    left = rect.left;
    top = rect.top;
    return true;
}

// Records the box before calling onBox, so the hook sees it as boxes.back(). Queued answers are
// used in order. With none left, an Ok box answers OK and every other button set answers No.
int ScriptedDialogHost::MessageBox(platform::WindowHandle owner, const std::string& text, const std::string& title,
                                   platform::MessageIcon icon, platform::MessageButtons buttons) {
    boxes.push_back({owner, text, title, icon, buttons});
    if (onBox) onBox(boxes.back());
    if (!boxAnswers.empty()) {
        const int answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    return buttons == platform::MessageButtons::Ok ? platform::kMessageOk : platform::kMessageNo;
}

// `chosen` is cleared first, so a cancel leaves it empty. An empty queue and a nullopt answer both
// mean cancelled.
bool ScriptedDialogHost::BrowseFolder(platform::WindowHandle owner, const std::string& title,
                                      const std::string& startFolder, std::string& chosen) {
    browses.push_back({owner, title, startFolder});
    chosen.clear();
    if (folderAnswers.empty()) return false;
    const std::optional<std::string> answer = folderAnswers.front();
    folderAnswers.pop_front();
    if (!answer) return false;
    chosen = *answer;
    return true;
}

}  // namespace mardotel::testing
