#pragma once
// The hidden Internal Setting dialog: two options that last for one run.

#include <QCheckBox>
#include <QDialog>

class CInternalSettingDlg : public QDialog {
    Q_OBJECT
public:
    CInternalSettingDlg(bool oidTooltips, bool showAllNics, QWidget* parent = nullptr);
    bool oidTooltips() const { return m_oidTooltips->isChecked(); }
    bool showAllNics() const { return m_showAll->isChecked(); }
    bool showAnalysisPages() const { return m_analysisPages->isChecked(); }

private:
    QCheckBox* m_oidTooltips;
    QCheckBox* m_showAll;
    QCheckBox* m_analysisPages;
};
