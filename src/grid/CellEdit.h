#pragma once
// CellEdit: the edit window laid over a cell while it is edited in place. It shows the
// session's text and selection, leaves typing to QLineEdit and hands the keys that end
// the edit (and the loss of the focus) to the model.

#include <QLineEdit>

#include "grid/CellGridModel.h"

namespace plakon::grid {

class CellEdit : public QLineEdit {
    Q_OBJECT
  public:
    CellEdit(CellGridModel& model, QWidget* parent);

    // Shows the edit over cellRect (viewport coordinates); maxRight is the right edge it
    // may grow to while the text gets longer.
    void Open(const EditSession& session, const QRect& cellRect, const QFont& font, unsigned format,
              int maxRight);
    void MoveTo(const QRect& cellRect, int maxRight);
    void Close();

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void Widen();

    CellGridModel& model_;
    QRect cellRect_;
    int maxRight_ = 0;
    bool open_ = false;
};

}  // namespace plakon::grid
