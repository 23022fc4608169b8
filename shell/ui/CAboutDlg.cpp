/*
 * Builds the About dialog on a grid. A painted logo spans three rows on the left, with the
 * caller's first line and the version label beside it; below them sit three hyperlinks in a row
 * and an OK button that accepts the dialog. All texts, link targets and colours come from the
 * string table through tr_, and the logo opens the company web address on a left-button release.
 */
#include "shell/ui/CAboutDlg.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "resources/StringTable.h"
#include "shell/FrameIds.h"
#include "widgets/CHyperLink.h"

namespace {

// Converts a string-table entry to a QString.
QString tr_(unsigned id) {
    return QString::fromStdString(qora::str(id));
}

// The logo: a picture that opens the maker's site like the first link.
class LogoLabel : public QLabel {
public:
    explicit LogoLabel(QWidget* parent) : QLabel(parent) {
        // The logo is drawn at run time as an antialiased, rounded dark-blue square with the maker
        // name centred in bold 20-pixel white text.
        QPixmap pm(64, 64);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(10, 36, 106));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(2, 2, 60, 60, 10, 10);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(20);
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, tr_(qora::sid::MakerName));
        p.end();
        setPixmap(pm);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Only the left button opens the address; other buttons do nothing.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) QDesktopServices::openUrl(QUrl(tr_(qora::sid::WebCompany)));
    }
};

}  // namespace

CAboutDlg::CAboutDlg(const QString& firstLine, QWidget* parent) : QDialog(parent), m_first(new QLabel(firstLine)) {
    using namespace qora;
    setObjectName("CAboutDlg");
    // The %s in the About title is replaced by the frame title.
    setWindowTitle(tr_(sid::AboutTitle).replace("%s", tr_(sid::FrameTitle)));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new LogoLabel(this), 0, 0, 3, 1);
    m_first->setObjectName("aboutFirstLine");
    grid->addWidget(m_first, 0, 1, 1, 3);
    auto* version = new QLabel(tr_(sid::VersionLabel));
    grid->addWidget(version, 1, 1, 1, 3);
    // The two arrays are paired by index, giving each link's label id and its address id; the
    // label id also names the link object as "link" followed by that number.
    const unsigned labels[] = {ids::IDC_LINK_WEBSITE, ids::IDC_LINK_PRODUCTS, ids::IDC_LINK_DRIVER};
    const unsigned urls[] = {sid::WebCompany, sid::WebProducts, sid::WebDriver};
    for (int i = 0; i < 3; ++i) {
        auto* link = new CHyperLink(tr_(labels[i]), tr_(urls[i]), this);
        link->setObjectName(QString("link%1").arg(labels[i]));
        link->setColours(tr_(sid::LinkColour), tr_(sid::VisitedColour), tr_(sid::HoverColour));
        grid->addWidget(link, 2, 1 + i);
    }
    auto* ok = new QPushButton(tr_(sid::ButtonOk));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // OK sits in row 3, column 3, below the last link.
    grid->addWidget(ok, 3, 3);
}
