/*
 * Installs a Qt accessibility factory that gives strip charts and lamp-like widgets their own
 * accessible interfaces. A chart's value text is the newest sample of each series, scaled to its
 * full-scale caption. A widget with a "lit" property reports as a checkable indicator that is
 * checked while lit. installAccessibleWidgets installs the factory at most once per process.
 */
#include "widgets/AccessibleWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "resources/StringTable.h"
#include "widgets/CStripChart.h"
#include "widgets/UiText.h"

using qora::qs;

namespace {

class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        auto* chart = static_cast<CStripChart*>(widget());
        if (t == QAccessible::Value) {
            // The top of the range stands for the full-scale caption, in the unit caption.
            bool ok = false;
            // When the caption is not a number, ok stays false and the raw sample is shown
            // instead.
            const double fullScale = chart->fullScaleCaption().toDouble(&ok);
            const double span = chart->rangeHigh() - chart->rangeLow();
            QStringList parts;
            for (int i = 0; i < chart->seriesCount(); ++i) {
                const double sample = chart->series(i).isEmpty() ? 0.0 : chart->series(i).back();
                parts << QString("%1 %2 %3")
                             .arg(chart->seriesName(i))
                             .arg(ok ? (sample - chart->rangeLow()) * fullScale / span : sample, 0, 'g', 4)
                             .arg(chart->unitCaption());
            }
            // trimmed drops the outer spaces left when a name or the unit caption is empty.
            return parts.join(", ").trimmed();
        }
        return QAccessibleWidget::text(t);
    }
};

class LampAccessible : public QAccessibleWidget {
public:
    explicit LampAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Indicator) {}
    bool lit() const { return widget()->property("lit").toBool(); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = lit();
        return s;
    }
    // "Yes" while lit, "No" while dark; the tooltip says what it stands for.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return qs(lit() ? 61204 : 61205);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    // The chart is matched by its class name and confirmed with a cast before it is treated as a
    // CStripChart.
    if (className == QLatin1String("CStripChart") && qobject_cast<CStripChart*>(object)) return new ChartAccessible(w);
    // Asked once per class up the hierarchy: answer for the most derived one only.
    if (className == QLatin1String(object->metaObject()->className()) &&
        object->metaObject()->indexOfProperty("lit") >= 0)
        return new LampAccessible(w);
    return nullptr;
}

}  // namespace

void installAccessibleWidgets() {
    // A function-local static runs its initializer once, even when called from several threads, so
    // the factory is never installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}
