#pragma once
// The report bar on the page "经理分析" of the main window's left panel:
// one section per report group (S_Rep.iClass), one item per query report,
// each item carrying the report's tag; a click opens the report through
// ModuleDispatch::OpenReport. The rows of S_Rep stay open afterwards in
// ClientDataSetClient, where OpenReport looks a report up.
//
// Icons are numbered by one counter over sections and items: a section takes
// the counter, each of its reports the next value, and the counter moves on
// by one after each section (groups of two and one reports: 0, 1, 2, 3, 4).
#include "ClientDataSet.h"
#include "ModuleRegistry.h"

#include <QObject>
#include <QStringList>
#include <optional>

class TFrmMain;
class QToolBox;
class QListWidget;

class TReportBar : public QObject {
    Q_OBJECT
public:
    // Item data roles of the report entries.
    static constexpr int TagRole = Qt::UserRole;
    static constexpr int IconRole = Qt::UserRole + 1;
    // Property of a section page with its icon number.
    static constexpr const char* SectionIconProperty = "iconIndex";

    // The bar object of a main window (made on first use, owned by the window).
    static TReportBar& of(TFrmMain& main);

    explicit TReportBar(TFrmMain& main);

    // BuildReportBar. A report whose iTag is not a number, or repeats the tag
    // of a report listed before it, is left out of the bar (listed in
    // skippedReports()) instead of stopping the start-up.
    void Build();
    const QStringList& skippedReports() const { return m_skipped; }

    // Closes and reopens ClientDataSetClient (after the report designer).
    void Reopen();
    // Double click on the connection panel: the report designer modally,
    // then ClientDataSetClient again so that OpenReport sees the edited rows
    // (the bar itself is rebuilt at the next start).
    void OpenDesigner();
    // The one S_Rep row with the tag; nothing when none or several match.
    std::optional<ReportDef> Lookup(int tag);

    ClientDataSet ClientDataSetClient;

private:
    QListWidget* addSection(QToolBox* bar, const QString& title, int icon);

    TFrmMain& m_main;
    QStringList m_skipped;
};
