#include "grid/CellEdit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

#include "grid/CellGrid.h"

namespace plakon::grid {

CellEdit::CellEdit(CellGridModel& model, QWidget* parent) : QLineEdit(parent), model_(model) {
    setFrame(true);
    hide();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!open_)
            return;
        model_.SetEditText(text.toStdString());
        Widen();
    });
}

void CellEdit::Open(const EditSession& session, const QRect& cellRect, const QFont& font,
                    unsigned format, int maxRight) {
    open_ = false;
    setFont(font);
    Qt::Alignment align = Qt::AlignVCenter;
    if (format & kFormatRight)
        align |= Qt::AlignRight;
    else if (format & kFormatCenter)
        align |= Qt::AlignHCenter;
    else
        align |= Qt::AlignLeft;
    setAlignment(align);
    const QString text = QString::fromStdString(session.text);
    setText(text);
    // The session counts bytes of UTF-8; the line edit counts UTF-16 units.
    const int start =
        QString::fromUtf8(session.text.data(), static_cast<qsizetype>(session.selStart)).size();
    const int end =
        QString::fromUtf8(session.text.data(), static_cast<qsizetype>(session.selEnd)).size();
    if (start == end)
        setCursorPosition(end);
    else
        setSelection(start, end - start);
    open_ = true;
    MoveTo(cellRect, maxRight);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void CellEdit::MoveTo(const QRect& cellRect, int maxRight) {
    cellRect_ = cellRect;
    maxRight_ = maxRight;
    setGeometry(cellRect_);
    Widen();
}

void CellEdit::Close() {
    open_ = false;
    hide();
}

// Typing widens the window to the text plus two spaces, up to the grid's right edge.
void CellEdit::Widen() {
    if (!open_)
        return;
    const QFontMetrics fm(font());
    const int wanted = fm.horizontalAdvance(text() + QStringLiteral("  ")) + 6;
    const int width = std::max(cellRect_.width(), std::min(wanted, maxRight_ - cellRect_.x()));
    if (width != this->width())
        resize(width, cellRect_.height());
}

bool CellEdit::event(QEvent* e) {
    // Tab and Shift+Tab end the edit instead of moving the focus along the dialog.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            keyPressEvent(ke);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CellEdit::keyPressEvent(QKeyEvent* e) {
    const KeyEvent key = KeyEventFromQt(e);
    if (model_.IsEditing() && model_.EditKey(key)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
    if (key.key == Key::Enter || key.key == Key::Escape)
        e->accept();
}

void CellEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A pop-up (the edit's own context menu) takes the focus only for a moment.
    if (e->reason() == Qt::PopupFocusReason)
        return;
    if (open_ && model_.IsEditing())
        model_.EndEdit(KeyEvent{});
}

}  // namespace plakon::grid
