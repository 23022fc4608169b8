#include "widgets/CPropertyViewPage.h"

CPropertyViewPage::CPropertyViewPage(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}
