#pragma once
// A sliding caption container: a stack of caption buttons, each owning one view; choosing
// a caption slides its view open and the others shut. With one view it is simply a
// titled frame.

#include <QList>
#include <QPushButton>
#include <QWidget>

class CWndSliderView : public QWidget {
    Q_OBJECT
public:
    explicit CWndSliderView(QWidget* parent = nullptr);

    // Takes ownership of the view. Returns its index.
    int addView(const QString& title, QWidget* view);
    int count() const { return static_cast<int>(m_views.size()); }
    QWidget* view(int index) const;
    int current() const { return m_current; }
    void setCurrent(int index);

signals:
    void currentChanged(int index);

private:
    struct Entry {
        QPushButton* caption;
        QWidget* view;
    };
    QList<Entry> m_views;
    int m_current = -1;
};
