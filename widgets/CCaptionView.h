#pragma once
// A caption bar above one content widget: the right-hand pane's frame for whatever the
// tree has selected.

#include <QLabel>
#include <QWidget>

class CCaptionView : public QWidget {
    Q_OBJECT
public:
    explicit CCaptionView(const QString& caption, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const;
    // Takes ownership; replaces (and deletes) the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

private:
    QLabel* m_caption;
    QWidget* m_content = nullptr;
};
