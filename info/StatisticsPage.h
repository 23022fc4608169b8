#pragma once
// The Statistics page's behaviour without its widgets: the header, the three tab lists
// (created on first selection), their timers 258-260 that run only while the list is
// visible, and the refresh that walks each list and deletes the rows the driver lacks.

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "adapter/NicRecord.h"
#include "info/AdapterQuery.h"
#include "info/InfoIds.h"
#include "info/OidCatalogue.h"

namespace qora::info {

static_assert(std::size(StatisticsTimerId) == TabCount, "one timer per tab");

struct StatRow {
    unsigned labelId = 0;
    const OidEntry* entry = nullptr;
    std::string text;       // second column
    bool hasValue = false;  // value holds the last counter read
    std::uint64_t value = 0;
    std::string reason;  // why the second column is empty, when the driver said (not measured)
};

class IStatisticsHost {
public:
    virtual ~IStatisticsHost() = default;
    virtual void headerChanged() = 0;
    virtual void createList(Tab tab) = 0;
    virtual void showList(Tab tab, bool shown) = 0;
    // The tab's rows were inserted, deleted or given new values.
    virtual void rowsChanged(Tab tab) = 0;
    virtual void startTimer(unsigned id, unsigned ms) = 0;
    virtual void killTimer(unsigned id) = 0;
    // Whether the Statistics page is the property view's current page.
    virtual bool isCurrentPage() const = 0;
};

// A host without lists or timers, for callers that read the rows themselves (the command line).
class HeadlessStatisticsHost : public IStatisticsHost {
public:
    void headerChanged() override {}
    void createList(Tab) override {}
    void showList(Tab, bool) override {}
    void rowsChanged(Tab) override {}
    void startTimer(unsigned, unsigned) override {}
    void killTimer(unsigned) override {}
    bool isCurrentPage() const override { return true; }
};

class StatisticsPage {
public:
    enum class Mode { Full, Periodic };

    StatisticsPage(IStatisticsHost& host, IAdapterQuery& query = sessionQuery());

    // The page became the visible page of the property view.
    void activate(const NicRecord* record);
    // Another page became visible: the visible list's timer stops until the page is back.
    void deactivate();
    void selectTab(Tab tab);
    void onTimer(unsigned id);
    // Walks a tab's rows (also qoractl stats); the list must exist.
    void refresh(Tab tab, Mode mode);

    bool listExists(Tab tab) const { return m_lists[index(tab)].created; }
    const std::vector<StatRow>& rows(Tab tab) const { return m_lists[index(tab)].rows; }
    bool visibleTab(Tab& tab) const;
    // Tooltip of a row's first column: the OID's name while the option is on, else empty.
    std::string tooltip(Tab tab, std::size_t row) const;

    const std::string& adapterName() const { return m_adapterName; }
    const std::string& driverName() const { return m_driverName; }
    const std::string& driverVersion() const { return m_driverVersion; }
    bool tenMegabit() const { return m_tenMegabit; }
    bool halfDuplexSeen() const { return m_halfDuplexSeen; }

    // Creates a tab's list and rows without a host list (qoractl).
    void buildList(Tab tab);

private:
    struct List {
        bool created = false;
        std::vector<StatRow> rows;
    };
    static int index(Tab t) { return static_cast<int>(t); }
    void readHeader();
    // Reads one entry; status and formatted text.
    std::uint32_t read(const OidEntry& e, std::string& text, std::uint64_t& value);
    bool walkSqeRow(List& list, std::size_t& at, const OidEntry& e);

    IStatisticsHost& m_host;
    IAdapterQuery& m_query;
    std::array<List, TabCount> m_lists;
    int m_visible = -1;
    bool m_firstActivation = true;
    bool m_pendingGeneral = false;
    bool m_active = false;
    bool m_tenMegabit = false;
    bool m_halfDuplexSeen = false;
    std::string m_adapterName, m_driverName, m_driverVersion;
};

}  // namespace qora::info
