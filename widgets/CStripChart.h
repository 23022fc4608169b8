#pragma once
// A scrolling strip chart: a fixed number of samples per series on a fixed value range,
// newest at the right, with a unit caption, a full-scale caption and an axis caption.

#include <QColor>
#include <QString>
#include <QVector>
#include <QWidget>

class CStripChart : public QWidget {
    Q_OBJECT
public:
    explicit CStripChart(int samples = 100, QWidget* parent = nullptr);

    void setRange(double low, double high);
    // Adds a series; returns its index.
    int addSeries(const QString& name, const QColor& colour);
    void setCaptions(const QString& unit, const QString& fullScale, const QString& axis);
    void setBackground(const QColor& c);
    // One value per series; older samples scroll left.
    void pushSample(const QVector<double>& values);

    const QVector<double>& series(int index) const { return m_series[index].values; }
    double rangeLow() const { return m_low; }
    double rangeHigh() const { return m_high; }
    int seriesCount() const { return static_cast<int>(m_series.size()); }
    QString seriesName(int index) const { return m_series[index].name; }
    QString unitCaption() const { return m_unit; }
    QString fullScaleCaption() const { return m_fullScale; }

    QSize sizeHint() const override { return {320, 140}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Series {
        QString name;
        QColor colour;
        QVector<double> values;
    };
    int m_samples;
    double m_low = 0, m_high = 100;
    QVector<Series> m_series;
    QString m_unit, m_fullScale, m_axis;
    QColor m_background = Qt::white;
};
