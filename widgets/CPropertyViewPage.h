#pragma once
// One page of a CPropertyView. Pages are created by their view, live as long as it does,
// and are told when they become the visible one, stop being it, and when the view asks
// them to refresh what they show.

#include <QString>
#include <QWidget>

class CPropertyView;

class CPropertyViewPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyViewPage(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    CPropertyView* view() const { return m_view; }

    // The page became the visible one (first time included).
    virtual void onSetActive() {}
    // Another page is about to become visible. Return false to refuse the switch.
    virtual bool onKillActive() { return true; }
    // The view's content changed (selection, refresh, restart): reread and redraw.
    virtual void onUpdate() {}

private:
    friend class CPropertyView;
    QString m_title;
    CPropertyView* m_view = nullptr;
};
