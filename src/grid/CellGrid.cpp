#include "grid/CellGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "grid/CellEdit.h"
#include "grid/CellTip.h"

namespace plakon::grid {

namespace {

constexpr int kTipRestMs = 400;

Rgb FromQColor(const QColor& c) {
    return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue())};
}

Qt::Alignment AlignmentOf(unsigned format) {
    Qt::Alignment a;
    if (format & kFormatRight)
        a |= Qt::AlignRight;
    else if (format & kFormatCenter)
        a |= Qt::AlignHCenter;
    else
        a |= Qt::AlignLeft;
    a |= (format & kFormatVCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

QRect ToQRect(const Rect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

}  // namespace

KeyEvent KeyEventFromQt(const QKeyEvent* e) {
    KeyEvent k;
    const auto mods = e->modifiers();
    k.shift = mods & Qt::ShiftModifier;
    k.ctrl = mods & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            k.key = Key::Enter;
            return k;
        case Qt::Key_Tab:
            k.key = Key::Tab;
            return k;
        case Qt::Key_Backtab:
            k.key = Key::Tab;
            k.shift = true;
            return k;
        case Qt::Key_Backspace:
            k.key = Key::Backspace;
            return k;
        case Qt::Key_Escape:
            k.key = Key::Escape;
            return k;
        case Qt::Key_Delete:
            k.key = Key::Delete;
            return k;
        case Qt::Key_Left:
            k.key = Key::Left;
            return k;
        case Qt::Key_Right:
            k.key = Key::Right;
            return k;
        case Qt::Key_Up:
            k.key = Key::Up;
            return k;
        case Qt::Key_Down:
            k.key = Key::Down;
            return k;
        case Qt::Key_PageUp:
            k.key = Key::PageUp;
            return k;
        case Qt::Key_PageDown:
            k.key = Key::PageDown;
            return k;
        case Qt::Key_Home:
            k.key = Key::Home;
            return k;
        case Qt::Key_End:
            k.key = Key::End;
            return k;
        default:
            break;
    }
    if (k.ctrl && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        k.key = Key::Char;
        k.text = std::string(1, static_cast<char>('a' + (e->key() - Qt::Key_A)));
        return k;
    }
    const QString text = e->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
        k.key = Key::Char;
        k.text = text.toStdString();
    }
    return k;
}

QFont ToQFont(const GridFont& font) {
    QFont f = font.face.empty() ? QApplication::font() : QFont(QString::fromStdString(font.face));
    if (font.height != 0)
        f.setPixelSize(font.height < 0 ? -font.height : font.height);
    f.setWeight(static_cast<QFont::Weight>(font.weight));
    f.setItalic(font.italic);
    return f;
}

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

CellGrid::CellGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("CellGrid"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    model_.SetSystemColours(PaletteColours());
    model_.SetWheelRowsPerNotch(QApplication::wheelScrollLines());
    model_.SetView(this);

    edit_ = new CellEdit(model_, viewport());
    tip_ = new CellTip(this);

    autoScroll_.setInterval(CellGridModel::kAutoScrollIntervalMs);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { model_.AutoScrollTick(); });
    tipRest_.setSingleShot(true);
    tipRest_.setInterval(kTipRestMs);
    connect(&tipRest_, &QTimer::timeout, this, &CellGrid::ShowTipAtRest);
}

CellGrid::~CellGrid() {
    model_.SetView(nullptr);
}

QWidget* CellGrid::OpenMenu() const {
    return menu_;
}

SystemColours CellGrid::PaletteColours() const {
    const QPalette pal = palette();
    SystemColours s;
    s.windowText = FromQColor(pal.color(QPalette::Active, QPalette::Text));
    s.window = FromQColor(pal.color(QPalette::Active, QPalette::Base));
    s.buttonFace = FromQColor(pal.color(QPalette::Active, QPalette::Button));
    s.buttonShadow = FromQColor(pal.color(QPalette::Active, QPalette::Dark));
    s.highlight = FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    s.highlightText = FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    return s;
}

// ---- CellGridView -------------------------------------------------------------------------

void CellGrid::Invalidate() {
    viewport()->update();
    if (model_.IsEditing())
        PlaceEditWindow();
}

void CellGrid::LayoutChanged() {
    UpdateScrollBars();
    viewport()->update();
    if (model_.IsEditing())
        PlaceEditWindow();
}

void CellGrid::EditOpened() {
    tip_->hide();
    const EditSession* s = model_.Edit();
    auto rect = model_.CellRect(s->row, s->col);
    const GridCell* cell = model_.Cell(s->row, s->col);
    edit_->Open(*s, ToQRect(*rect), ToQFont(model_.Font()), cell->format, viewport()->width());
}

void CellGrid::EditClosed() {
    // The grid takes the keyboard back before the edit disappears, so the next key
    // reaches it. The window need not be active for that: after a modal message box some
    // platforms hand the keys back to the window without activating it, and then the edit
    // is only the window's focus widget. Left there, a hidden edit would swallow every key.
    if (edit_->hasFocus() || window()->focusWidget() == edit_)
        setFocus(Qt::OtherFocusReason);
    edit_->Close();
}

void CellGrid::AutoScrollTimer(bool run) {
    if (run)
        autoScroll_.start();
    else
        autoScroll_.stop();
}

void CellGrid::SetClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> CellGrid::ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

TextSize CellGrid::MeasureText(const std::string& text, const GridFont& font) const {
    const QFontMetrics fm(ToQFont(font));
    return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

// ---- layout -------------------------------------------------------------------------------

void CellGrid::UpdateScrollBars() {
    updatingBars_ = true;
    const int fixedRows = model_.FixedRowCount();
    const int fixedCols = model_.FixedColumnCount();
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, model_.MaxTopRow() - fixedRows));
    v->setPageStep(model_.VisibleRowCount());
    v->setSingleStep(1);
    v->setValue(model_.TopRow() - fixedRows);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, model_.MaxLeftColumn() - fixedCols));
    h->setPageStep(model_.VisibleColumnCount());
    h->setSingleStep(1);
    h->setValue(model_.LeftColumn() - fixedCols);
    updatingBars_ = false;
}

void CellGrid::scrollContentsBy(int, int) {
    if (updatingBars_)
        return;
    tip_->hide();
    model_.SetScrollPosition(verticalScrollBar()->value() + model_.FixedRowCount(),
                             horizontalScrollBar()->value() + model_.FixedColumnCount());
}

void CellGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    model_.SetViewportSize(viewport()->width(), viewport()->height());
}

void CellGrid::PlaceEditWindow() {
    const EditSession* s = model_.Edit();
    if (!s)
        return;
    if (auto rect = model_.CellRect(s->row, s->col))
        edit_->MoveTo(ToQRect(*rect), viewport()->width());
}

// ---- painting -----------------------------------------------------------------------------

void CellGrid::PaintCell(QPainter& p, int row, int col, const Rect& r) {
    const GridCell* cell = model_.Cell(row, col);
    const QRect rect = ToQRect(r);
    const bool fixed = model_.IsFixed(row, col);
    const SystemColours& sys = model_.System();
    QColor bk;
    QColor fg;
    if (fixed) {
        bk = ToQColor(cell->bkColour.value_or(model_.FixedBkColour()));
        // The headers of the focus cell's row and column show where the focus is.
        const CellId focus = model_.FocusCell();
        if (focus != CellId{} && ((row < model_.FixedRowCount() && col == focus.col) ||
                                  (col < model_.FixedColumnCount() && row == focus.row)))
            bk = bk.darker(112);
        fg = ToQColor(cell->fgColour.value_or(model_.FixedTextColour()));
    } else if (cell->state & kStateSelected) {
        bk = ToQColor(sys.highlight);
        fg = ToQColor(cell->fgColour.value_or(sys.highlightText));
    } else {
        bk = ToQColor(cell->bkColour.value_or(model_.TextBkColour()));
        fg = ToQColor(cell->fgColour.value_or(model_.TextColour()));
    }
    p.fillRect(rect, bk);

    if (fixed) {
        p.setPen(bk.lighter(130));
        p.drawLine(rect.topLeft(), rect.topRight());
        p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(ToQColor(sys.buttonShadow));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
    } else {
        p.setPen(ToQColor(model_.GridLineColour()));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
    }

    if (!cell->text.empty()) {
        const QRect textRect =
            rect.adjusted(CellGridModel::kTextMargin, 1, -CellGridModel::kTextMargin, -1);
        int flags = AlignmentOf(cell->format);
        if (cell->format & kFormatWordBreak)
            flags |= Qt::TextWordWrap;
        if (cell->format & kFormatSingleLine)
            flags |= Qt::TextSingleLine;
        p.setFont(ToQFont(model_.Font()));
        p.setPen(fg);
        p.save();
        p.setClipRect(rect.adjusted(0, 0, -1, -1));
        p.drawText(textRect, flags, QString::fromStdString(cell->text));
        p.restore();
    }
}

void CellGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    p.fillRect(QRect(0, 0, width, height), ToQColor(model_.OutsideColour()));

    const int fixedRows = model_.FixedRowCount();
    const int fixedCols = model_.FixedColumnCount();
    std::vector<int> rows;
    for (int r = 0; r < fixedRows; ++r)
        rows.push_back(r);
    {
        int y = model_.FixedRowsHeight();
        for (int r = model_.TopRow(); r < model_.RowCount() && y < height; ++r) {
            rows.push_back(r);
            y += model_.RowHeight(r);
        }
    }
    std::vector<int> cols;
    for (int c = 0; c < fixedCols; ++c)
        cols.push_back(c);
    {
        int x = model_.FixedColumnsWidth();
        for (int c = model_.LeftColumn(); c < model_.ColumnCount() && x < width; ++c) {
            cols.push_back(c);
            x += model_.ColumnWidth(c);
        }
    }
    // Scrolling cells first, then the fixed ones over them.
    for (int pass = 0; pass < 2; ++pass)
        for (int r : rows)
            for (int c : cols) {
                const bool fixed = model_.IsFixed(r, c);
                if (fixed != (pass == 1))
                    continue;
                auto rect = model_.CellRect(r, c);
                if (rect && rect->width > 0 && rect->height > 0)
                    PaintCell(p, r, c, *rect);
            }

    const CellId focus = model_.FocusCell();
    if (focus != CellId{} && !model_.IsEditing() && model_.IsCellVisible(focus.row, focus.col)) {
        const QRect r = ToQRect(*model_.CellRect(focus.row, focus.col));
        p.save();
        p.setClipRect(QRect(model_.FixedColumnsWidth(), model_.FixedRowsHeight(), width, height));
        p.setPen(QPen(ToQColor(model_.TextColour()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(1, 1, -1, -1));
        p.restore();
    }

    if (auto guide = model_.Sizing()) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        if (guide->vertical)
            p.drawLine(guide->pos, 0, guide->pos, height);
        else
            p.drawLine(0, guide->pos, width, guide->pos);
    }
}

// ---- input --------------------------------------------------------------------------------

MouseEvent CellGrid::ToMouseEvent(const QPoint& pos, Qt::KeyboardModifiers mods) const {
    return MouseEvent{pos.x(), pos.y(), (mods & Qt::ShiftModifier) != 0,
                      (mods & Qt::ControlModifier) != 0};
}

void CellGrid::UpdateCursor() {
    switch (model_.Cursor()) {
        case CursorShape::SizeColumn:
            viewport()->setCursor(Qt::SizeHorCursor);
            break;
        case CursorShape::SizeRow:
            viewport()->setCursor(Qt::SizeVerCursor);
            break;
        default:
            viewport()->unsetCursor();
            break;
    }
}

bool CellGrid::event(QEvent* e) {
    // The grid keeps Tab for moving between cells while it handles Tab and Ctrl is up.
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) && model_.HandlesTabKey() &&
            !(ke->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(ke);
            // Past the last cell, or before the first, Tab goes on along the window. The key
            // is then used up: left ignored, it would travel on to the window, which would
            // move the focus a second time.
            if (!ke->isAccepted()) {
                focusNextPrevChild(ke->key() == Qt::Key_Tab &&
                                   !(ke->modifiers() & Qt::ShiftModifier));
                ke->accept();
            }
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void CellGrid::mousePressEvent(QMouseEvent* e) {
    tip_->hide();
    tipRest_.stop();
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        model_.LeftButtonDown(ToMouseEvent(pos, e->modifiers()));
        UpdateCursor();
    } else if (e->button() == Qt::RightButton) {
        OpenContextMenu(pos, e->globalPosition().toPoint());
    }
}

void CellGrid::OpenContextMenu(const QPoint& viewportPos, const QPoint& globalPos) {
    auto items = model_.RightButtonDown(ToMouseEvent(viewportPos, Qt::NoModifier));
    if (!items)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : *items) {
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setEnabled(item.enabled);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { model_.ContextMenuCommand(id); });
    }
    menu_ = menu;
    menu->popup(globalPos);
}

void CellGrid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    lastMousePos_ = pos;
    const bool left = e->buttons() & Qt::LeftButton;
    model_.MouseMove(ToMouseEvent(pos, e->modifiers()), left);
    UpdateCursor();
    if (!left && !tip_->isVisible())
        tipRest_.start();
}

void CellGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (viewport() == QWidget::mouseGrabber())
        viewport()->releaseMouse();
    model_.LeftButtonUp(ToMouseEvent(e->position().toPoint(), e->modifiers()));
    UpdateCursor();
}

void CellGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    tip_->hide();
    model_.LeftDoubleClick(ToMouseEvent(e->position().toPoint(), e->modifiers()));
}

void CellGrid::wheelEvent(QWheelEvent* e) {
    tip_->hide();
    model_.Wheel(e->angleDelta().y());
    e->accept();
}

void CellGrid::keyPressEvent(QKeyEvent* e) {
    tip_->hide();
    if (model_.KeyPress(KeyEventFromQt(e)))
        e->accept();
    else
        e->ignore();
}

void CellGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // Tabbing in shows where the keys will act; a click chooses its own cell.
    if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
        e->reason() == Qt::ShortcutFocusReason)
        model_.KeyboardFocusArrived();
}

void CellGrid::leaveEvent(QEvent* e) {
    tipRest_.stop();
    QAbstractScrollArea::leaveEvent(e);
}

void CellGrid::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange)
        model_.SetSystemColours(PaletteColours());
    QAbstractScrollArea::changeEvent(e);
}

void CellGrid::ShowTipAtRest() {
    if (QApplication::mouseButtons() != Qt::NoButton || model_.Mode() != MouseMode::Nothing)
        return;
    const QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    const QPoint at = viewport()->rect().contains(pos) ? pos : lastMousePos_;
    auto tip = model_.TitleTipAt(at.x(), at.y());
    if (!tip)
        return;
    QRect global(viewport()->mapToGlobal(QPoint(tip->rect.x, tip->rect.y)),
                 QSize(tip->rect.width, tip->rect.height));
    tip_->Show(QString::fromStdString(tip->text), global, ToQFont(model_.Font()));
}

void CellGrid::PassMousePress(const QPoint& globalPos, Qt::MouseButton button,
                              Qt::KeyboardModifiers mods, bool doubleClick) {
    const QPoint pos = viewport()->mapFromGlobal(globalPos);
    if (button == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        if (doubleClick) {
            model_.LeftDoubleClick(ToMouseEvent(pos, mods));
        } else {
            model_.LeftButtonDown(ToMouseEvent(pos, mods));
            // The tip had the press; the release must come back here.
            viewport()->grabMouse();
        }
        UpdateCursor();
    } else if (button == Qt::RightButton) {
        OpenContextMenu(pos, globalPos);
    }
}

void CellGrid::PassMouseMove(const QPoint& globalPos) {
    const QPoint pos = viewport()->mapFromGlobal(globalPos);
    if (!viewport()->rect().contains(pos))
        return;
    lastMousePos_ = pos;
    model_.MouseMove(ToMouseEvent(pos, QApplication::keyboardModifiers()), false);
    UpdateCursor();
}

}  // namespace plakon::grid
