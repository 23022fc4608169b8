/*
 * Renders every kind's loss chart into one PNG, with the charts stacked vertically, and creates an
 * offscreen GUI application first when the process has none. It returns false with a reason only
 * when the file cannot be saved.
 */
#include "cable/ui/LossChartImage.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "cable/ui/LossChart.h"

namespace qora::cable {

bool renderLossChartsPng(const CablePageState& state, const std::string& path, std::string& error) {
    // Text needs a GUI application; a command-line caller has none, so one is made offscreen.
    static int argc = 1;
    static char name[] = "qoractl";
    static char* argv[] = {name, nullptr};
    // With overwrite set to 0, an existing QT_QPA_PLATFORM is kept. The application object is
    // static, so it is made once and lives on for later calls; argc and argv are static as well,
    // because Qt requires them to stay valid for as long as the application exists.
    if (!QGuiApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
    const int width = 900, height = 300;
    // Each chart gets a 300 px band and leaves 4 px of it blank below, so three kinds make a 900 ×
    // 900 image.
    QImage image(width, height * kKinds, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own scope so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        for (int k = 0; k < kKinds; ++k)
            paintLossChart(p, QRectF(0, k * height, width, height - 4), chartAxesOf(k), kindLines(state, k),
                           kindWorstMark(state, k));
    }
    if (!image.save(QString::fromStdString(path), "PNG")) {
        error = "the file cannot be written";
        return false;
    }
    return true;
}

}  // namespace qora::cable
