#pragma once
// A caption bar above one content widget: the right-hand pane's frame for whatever the
// tree has selected.

#include <QWidget>

#include "widgets/TextFit.h"

class CCaptionView : public QWidget {
    Q_OBJECT
public:
    explicit CCaptionView(const QString& caption, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const;
    // Takes ownership; replaces (and deletes) the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    CElidedLabel* captionBar() const { return m_caption; }

signals:
    // A click on the caption bar (the adapter views open the NIC Details with it).
    void captionClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CElidedLabel* m_caption;
    QWidget* m_content = nullptr;
};
