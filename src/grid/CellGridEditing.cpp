// In-place editing: starting an edit as the key or the mouse would, the keys that
// end it, and storing what was typed.

#include <utility>

#include "grid/CellGridModel.h"
#include "platform/Text.h"

namespace plakon::grid {

// ---- in-place editing ---------------------------------------------------------------------

bool CellGridModel::StartEdit(int row, int col, const KeyEvent& key) {
    if (edit_)
        return false;
    if (IsPointEditLocked()) {
        // A key typed into a cell the user may change once unlocked: the user is told why
        // nothing happens.
        if (key.key != Key::None && (userEditColumn_ < 0 || col == userEditColumn_) &&
            IsCellEditable(row, col))
            Notify(kNotifyEditLocked, row, col, "");
        return false;
    }
    if (userEditColumn_ >= 0 && col != userEditColumn_)
        return false;
    if (!IsCellEditable(row, col))
        return false;
    EnsureVisible(row, col);
    if (!IsCellVisible(row, col))
        return false;
    Notify(kNotifyBeginEdit, row, col, GetItemText(row, col));
    if (edit_ || !IsCellEditable(row, col))
        return false;  // the handler changed the grid

    EditSession s;
    s.row = row;
    s.col = col;
    s.oldText = GetItemText(row, col);
    s.text = s.oldText;
    s.startedByKey = key.key != Key::None;
    switch (key.key) {
        case Key::Backspace:
            s.text.resize(Utf8WithoutLastCharacter(s.text));
            s.selStart = s.selEnd = s.text.size();
            break;
        case Key::Char:
            if (key.text == " ") {
                s.selStart = 0;
                s.selEnd = s.text.size();
            } else {
                s.text = key.text;
                s.selStart = s.selEnd = s.text.size();
            }
            break;
        default:
            // Tab or a navigation key that went on into this cell selects all of it; the
            // mouse and Enter put the caret at the end.
            s.selStart = key.key == Key::Tab || IsNavigationKey(key.key) ? 0 : s.text.size();
            s.selEnd = s.text.size();
            break;
    }
    edit_ = std::move(s);
    if (view_)
        view_->EditOpened();
    Changed();
    return true;
}

void CellGridModel::SetEditText(std::string text) {
    if (!edit_)
        return;
    edit_->text = std::move(text);
    edit_->selStart = edit_->selEnd = edit_->text.size();
}

EditKeyAction CellGridModel::ClassifyEditKey(const KeyEvent& key) const {
    switch (key.key) {
        case Key::Enter:
        case Key::Tab:
            return EditKeyAction::End;
        case Key::Escape:
            return EditKeyAction::Cancel;
        case Key::Home:
        case Key::End:
            return EditKeyAction::PassToEdit;  // within the text, however the edit began
        default:
            // The arrows and Page keys end an edit that a key began (the user is entering
            // values one after the other); in an edit opened by the mouse they move the caret.
            if (IsNavigationKey(key.key) && ((edit_ && edit_->startedByKey) || key.ctrl))
                return EditKeyAction::End;
            return EditKeyAction::PassToEdit;
    }
}

bool CellGridModel::EditKey(const KeyEvent& key) {
    if (!edit_)
        return false;
    switch (ClassifyEditKey(key)) {
        case EditKeyAction::End:
        case EditKeyAction::Cancel:
            EndEdit(key);
            return true;
        default:
            return false;
    }
}

void CellGridModel::EndEdit(const KeyEvent& key) {
    if (!edit_)
        return;
    EditSession s = std::move(*edit_);
    edit_.reset();
    if (view_)
        view_->EditClosed();

    const std::string& text = key.key == Key::Escape ? s.oldText : s.text;
    if (GridCell* cell = MutableCell(s.row, s.col)) {
        if (cell->text != text)
            cell->state |= kStateModified;
        cell->text = text;
    }
    Changed();
    Notify(kNotifyEndEdit, s.row, s.col, text);

    // Tab and the navigation keys go on into the next cell, so values can be typed one
    // after the other.
    if (key.key != Key::Tab && !IsNavigationKey(key.key))
        return;
    const CellId before = FocusCell();
    CellId target;
    if (!NavigationTarget(key, target))
        return;
    if (target == before)
        return;
    MoveFocusByKey(target, key.shift);
    const CellId now = FocusCell();
    if (now != before && now != CellId{})
        StartEdit(now.row, now.col, key);
}

}  // namespace plakon::grid
