// Writes the programs' icons, which they draw in code, as PNG files for the desktop entries
// of an installed suite: export-icons OUTDIR
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "monitor/ui/MonitorArt.h"
#include "widgets/CMenuIcons.h"

namespace {

// The drawings are small pixel pictures; they are enlarged without smoothing so they stay crisp.
bool writeIcon(const QIcon& icon, int drawnSize, const QString& path) {
    QPixmap pm = icon.pixmap(drawnSize, drawnSize).scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation);
    return !pm.isNull() && pm.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: export-icons OUTDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "export-icons: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = writeIcon(CMenuIcons::icon(CMenuIcons::Glyph::Nic), 16, out.filePath("qoradiag.png")) &&
                    writeIcon(qora::mon::trayIcon(), 48, out.filePath("qoramon.png"));
    if (!ok) std::fprintf(stderr, "export-icons: cannot write the icons to %s\n", argv[1]);
    return ok ? 0 : 1;
}
