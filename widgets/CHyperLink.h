#pragma once
// A label that opens a web address with the desktop's handler, drawn in link colours
// given as "r,g,b" texts (normal, visited, hover).

#include <QColor>
#include <QLabel>

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    CHyperLink(const QString& text, const QString& url, QWidget* parent = nullptr);

    void setColours(const QString& link, const QString& visited, const QString& hover);
    QString url() const { return m_url; }
    bool visited() const { return m_visited; }
    // Parses "r,g,b"; an invalid colour when the text does not hold three numbers 0-255.
    static QColor parseColour(const QString& rgb);

signals:
    void opened(const QString& url);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void applyColour(const QColor& c);
    QString m_url;
    QColor m_link{0, 0, 238}, m_visitedColour{85, 26, 139}, m_hover{0, 150, 240};
    bool m_visited = false;
};
