/*
 * Makes the page's title its accessible name.
 */
#include "widgets/CPropertyViewPage.h"

#include "widgets/AccessibleWidgets.h"

CPropertyViewPage::CPropertyViewPage(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setAccessibleName(title);
    installAccessibleWidgets();  // the pages' lamps and charts
}
