#pragma once
// The Link Analysis and Cable Analysis pages and the Analysis Summary dialog: thin widget
// classes over LinkAnalysisCore and CableAnalysisCore.

#include <QDialog>
#include <QWidget>
#include <memory>

#include "adapter/NicRecord.h"
#include "cable/CableAnalysisCore.h"
#include "cable/LinkAnalysisCore.h"
#include "platform/UserInteraction.h"
#include "widgets/CPropertyViewPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qora {
struct AppServices;
// Registers the two analysis pages with the property views, and the cable libraries'
// reference that each Diagnostics page holds.
void installCablePages(AppServices& services);
}  // namespace qora

// What both pages do for their logic: boxes, the wait box, the summary dialog.
class CAnalysisPageBase : public CPropertyViewPage, public qora::cable::IAnalysisHost {
    Q_OBJECT
public:
    CAnalysisPageBase(const QString& title, QWidget* parent);
    ~CAnalysisPageBase() override;
    void message(const std::string& text, qora::MbIcon icon) override;
    void openWaitBox(const std::string& text) override;
    void closeWaitBox() override;
    void showSummary() override;

private:
    std::unique_ptr<qora::IProgressWindow> m_wait;
};

class CNICPageCableLink : public CAnalysisPageBase {
    Q_OBJECT
public:
    CNICPageCableLink(qora::NicRecord& record, QWidget* parent = nullptr);
    ~CNICPageCableLink() override;
    qora::cable::LinkAnalysisCore& core() { return m_core; }

    void pageChanged() override;
    void focusBytesPerFrame() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qora::NicRecord& m_record;
    qora::cable::LinkAnalysisCore m_core;
    QLabel* m_lamps[3];
    QTreeWidget* m_quality;
    QTreeWidget* m_channels;
    QLineEdit* m_bytesPerFrame;
    QLineEdit* m_estimated;
    QWidget* m_wireMap;
    bool m_firstPaintQueued = false;
};

class CCableAnalysisPage : public CAnalysisPageBase {
    Q_OBJECT
public:
    CCableAnalysisPage(qora::NicRecord& record, QWidget* parent = nullptr);
    ~CCableAnalysisPage() override;
    qora::cable::CableAnalysisCore& core() { return m_core; }

    void pageChanged() override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qora::NicRecord& m_record;
    qora::cable::CableAnalysisCore m_core;
    QComboBox* m_kind;
    QComboBox* m_pair;
    QTreeWidget* m_list;
    QLabel* m_status;  // why the page was cleared
    QWidget* m_chart;
    int m_shownKind = -1;
    bool m_firstPaintQueued = false;
    bool m_filling = false;
};

class CAnalysisSummaryDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAnalysisSummaryDlg(QWidget* parent = nullptr);
};
