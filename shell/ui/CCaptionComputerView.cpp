/*
 * Places a computer page under a caption titled with the My Computer string, and fills the page
 * once when the view is constructed.
 */
#include "shell/ui/CCaptionComputerView.h"

#include "resources/StringTable.h"
#include "shell/FrameIds.h"

CCaptionComputerView::CCaptionComputerView(QWidget* parent)
    : CCaptionView(QString::fromStdString(qora::str(qora::sid::MyComputer)), parent), m_page(new CComputerPage) {
    setObjectName("CCaptionComputerView");
    setContent(m_page);
    m_page->onUpdate();
}
