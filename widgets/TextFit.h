#pragma once
// Texts that may not fit their place. Lists size their columns to what they hold, and follow
// the window when it grows; a text that still does not fit is cut at its end with an
// ellipsis and carried whole by a tooltip, and the selected row says itself in the window's
// status bar.

#include <QLabel>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QListView;

namespace textfit {

struct Columns {
    std::vector<int> minimums;  // per column, in pixels (the designed widths)
    int stretch = -1;           // takes the room left over; -1: the last column
    int yield = 0;              // gives way first when the view is too narrow (it is cut, with a tooltip)
};

// Keeps the view's columns fitted: at resizes and whenever its rows change.
void fitColumns(QAbstractItemView* view, Columns columns);

// Cells cut by their column show their whole text as a tooltip (a cell's own tooltip wins),
// and the current row goes to the status bar of the view's main window: the row's own
// tooltip when it has one (why it reads as it does), else its texts.
void carryCutCells(QAbstractItemView* view);

// A list whose entries are no wider than the list: a long entry is cut at the list's edge
// (with carryCutCells, its tooltip carries it) rather than scrolled to.
void keepEntriesInView(QListView* view);

// Whether a cell's text is cut by its column (or by the view's edge).
bool cellCut(const QAbstractItemView* view, const QModelIndex& index);

// The width a header section needs to show its text whole.
int headerNeed(const QHeaderView* header, int section);

// The view's horizontal header (tree and table views), or nullptr.
QHeaderView* headerOf(const QAbstractItemView* view);

}  // namespace textfit

// A label that shows as much of its text as its width allows, cut with an ellipsis, and the
// whole text as its tooltip while it is cut.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_full; }
    // A tooltip of the label's own, shown always (after the whole text while that is cut).
    void setOwnTip(const QString& tip);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void elide();
    QString m_full;
    QString m_tip;
};
