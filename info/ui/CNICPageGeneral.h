#pragma once
// The General page: information tree, link/send/receive lamps and the traffic chart, wired
// to the page logic (info/GeneralPage).

#include <QLabel>
#include <functional>

#include "adapter/NicRecord.h"
#include "info/GeneralPage.h"
#include "info/ui/UiTimers.h"
#include "shell/ui/AppServices.h"
#include "widgets/CPropertyViewPage.h"

class CStripChart;
class QTreeWidget;
class QTreeWidgetItem;

// A two-state indicator drawn as a lit or dark lamp.
class CIndicatorLamp : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool lit READ isLit)  // read by the screen-reader interface
public:
    CIndicatorLamp(const QColor& litColour, QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return m_lit; }

private:
    QColor m_colour;
    bool m_lit = false;
};

class CNICPageGeneral : public CPropertyViewPage, public qora::info::IGeneralHost {
    Q_OBJECT
public:
    // services: the NIC Details opener (the adapter picture's frame) and the main frame's
    // commands (the hidden key combinations).
    CNICPageGeneral(qora::NicRecord& record, const qora::AppServices& services, QWidget* parent = nullptr);

    void onSetActive() override;
    void onUpdate() override;

    qora::info::GeneralPage& logic() { return m_logic; }
    CIndicatorLamp* lamp(qora::info::Lamp which) const;
    CStripChart* chart() const { return m_chart; }
    QTreeWidget* infoTree() const { return m_tree; }
    bool timerRunning() const { return m_timers.active(qora::info::GeneralTimerId); }

    // IGeneralHost
    void setInfoItems(const std::string& root, bool vlan, const std::vector<std::string>& lines) override;
    void setLinkLamp(bool lit, const std::string& tooltip) override;
    void lightLamp(qora::info::Lamp lamp, unsigned ms) override;
    void setChartCaptions(const std::string& unit, const std::string& fullScale) override;
    void pushSample(double sent, double received) override;
    void startTimer(unsigned id, unsigned ms) override;
    void raiseCommand(unsigned command) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void onTimer(unsigned id);

    qora::NicRecord& m_record;
    const qora::AppServices& m_services;
    qora::info::GeneralPage m_logic;
    qora::infoui::PageTimers m_timers;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_root = nullptr;
    QLabel* m_picture;
    QWidget* m_frame;
    CIndicatorLamp* m_link;
    CIndicatorLamp* m_send;
    CIndicatorLamp* m_receive;
    CStripChart* m_chart;
};
