#pragma once
// The right pane for My Computer: a caption over the computer page.

#include "shell/ui/CComputerPage.h"
#include "widgets/CCaptionView.h"

class CCaptionComputerView : public CCaptionView {
    Q_OBJECT
public:
    explicit CCaptionComputerView(QWidget* parent = nullptr);
    CComputerPage* page() const { return m_page; }
    void onUpdate() { m_page->onUpdate(); }

private:
    CComputerPage* m_page;
};
