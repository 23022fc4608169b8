/*
 * A placeholder widget that only sets its object name.
 */
#include "shell/ui/CTempView.h"

CTempView::CTempView(QWidget* parent) : QWidget(parent) {
    setObjectName("CTempView");
}
